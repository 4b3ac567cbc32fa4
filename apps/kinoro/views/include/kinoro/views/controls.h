#pragma once
// Custom-painted controls over the rules in rules.h. Colours come from Theme::current()
// when painting; values come through bindings (getter, setter) so a control never holds a
// copy of the model's state beyond its gesture.

#include "kinoro/views/glyphs.h"
#include "kinoro/views/rules.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QVariantAnimation;

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views {

template <class T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;
};
using EditingChanged = std::function<void(bool)>;

// Type designs: the interface sans (Inter, real medium and semibold weights), a sans whose
// digits all have one width for changing numbers (Roboto), and a monospaced one.
enum class Design { standard, evenDigits, monospaced };
// The font of a size in points (1 pt = 1 logical pixel), weight, letter tracking and design.
QFont uiFont(double size, QFont::Weight weight, double tracking = 0,
             Design design = Design::standard);
// Raised or sunken edges in a bevelled palette; nothing in a flat one.
void drawBevel(QPainter& p, const QRectF& rect, bool raised);
// Corner radius r in a flat palette, 0 in a bevelled one.
double cornerRadius(double r);

// Gives native widgets (text fields, menus) the Fusion style with a dark palette for a flat
// theme and a light one for a bevelled theme, from Theme::current(); disabled text is faint.
void applyNativeStyle();

// Gives the keyboard focus to the window of `widget` itself, so no text field or control
// holds it and the window's own keys (play, step, compare, zoom) reach it. Where the window
// is not active, the focus rests there once it is. Used when the window opens, when a
// sheet closes and when typing in a field ends.
void restFocusOnWindow(QWidget* widget);

// Whether `widget` shows that it has the keyboard focus: it has it, and it came there
// from the keyboard (Tab, Shift+Tab), as the platform's own controls show it.
bool showsKeyboardFocus(const QWidget* widget);
// The ring a painted control draws inside `rect`, with the control's own corner radius,
// while it shows the keyboard focus.
void drawFocusRing(QPainter& p, const QRectF& rect, double radius);

// Keeps a sheet (a dialog over the window it belongs to) inside that window, so its title
// and buttons stay within reach however small the window is: the sheet is at most the
// window's size less the frame the window system draws around it and a margin on every
// side, and follows the window when it is resized. The sheet's own maximum still holds.
// Sheets lay out their content to scroll when they are kept shorter than it
// (panels::SheetFrame); the platform's file panels shrink their lists.
void keepInsideWindow(QWidget* sheet);

// The lines of `text` wrapped to `width`, at most `maxLines`, the last one elided with "…"
// when the text goes on.
QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines);

// A text wrapped to the widget's width on at most `maxLines` lines (wrappedLines), laid
// from the top; its height is that of the lines it shows.
class LinesLabel : public QWidget {
 public:
  LinesLabel(QFont font, QColor colour, int maxLines, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  const QFont& textFont() const { return font_; }
  // The lines shown at the present width.
  QStringList lines() const { return wrappedLines(text_, font_, width(), maxLines_); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font_;
  QColor colour_;
  int maxLines_;
  QString text_;
};

// ---- Motion ----------------------------------------------------------------------------
// The interface's transitions: ease-out curves of fixed durations, all set here.
// setInstant(true) makes every duration zero, so each change shows its end state at once
// (test programs and picture tools set it).
struct Motion {
  static constexpr int switchMs = 140;      // the on/off switch's knob and colour
  static constexpr int cardMs = 160;        // a section card opening or closing
  static constexpr int disclosureMs = 150;  // an ADVANCED block opening or closing
  static void setInstant(bool instant);
  static bool instant();
  // `ms`, or 0 while instant.
  static int duration(int ms);
  // The platform's ease-out timing: the cubic Bézier with control points (0, 0), (0.58, 1).
  static QEasingCurve easeOut();
};

// One number moving to a target along Motion::easeOut() through a QVariantAnimation owned
// by `owner`. `step` runs with every new value, `done` once the target is reached; with a
// zero duration both run at once, inside to(). Retargeting mid-way starts from where the
// number stands.
class Tween {
 public:
  Tween(QObject* owner, int durationMs, double start, std::function<void(double)> step,
        std::function<void()> done = {});
  ~Tween();
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;
  void to(double target);
  double value() const { return value_; }
  double target() const { return target_; }
  bool running() const;
  QVariantAnimation* animation() const { return anim_; }

 private:
  QVariantAnimation* anim_;
  int durationMs_;
  double value_;
  double target_;
  std::function<void(double)> step_;
  std::function<void()> done_;
};

// A clip box for one block of rows: the block always gets its own full height, laid from
// the top, and whatever this box is shorter than that is cut off. Its size hint is the
// block's, its minimum height 0, so a transition that pins this box's (or its owner's)
// height unrolls and rolls up the rows without squeezing them.
class Unroll : public QWidget {
 public:
  explicit Unroll(QWidget* parent = nullptr);
  // Shows `content` (taking it over); the block shown before is hidden and deleted.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // The block's full height at this box's width.
  int fullHeight() const { return fullHeight(width()); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int fullHeight(int width) const;
  void place();
  QWidget* content_ = nullptr;
};

// ---- Hooks to the model's settings ----
// Runs `retranslate` after every change of the model's language, for as long as `widget`
// lives. The widget keeps its local state (typed text, hover, gesture); only texts change.
void followLanguage(QWidget* widget, const app::AppModel& model,
                    std::function<void()> retranslate);
class ScanlineOverlay;
// A scan-line overlay over the whole of `parent` that draws while the model's
// "uiScanlines" setting is on and repaints when it changes.
ScanlineOverlay* addScanlines(QWidget* parent, const app::AppModel& model,
                              double opacity = 0.045);

// Darkens every other 1-pt row; passes the mouse through to the widget below. Whether it
// draws follows the stored setting "uiScanlines" through `source` (read at each paint;
// call refresh() when the setting changes), or setEnabledLines() without a source.
class ScanlineOverlay : public QWidget {
 public:
  ScanlineOverlay(double opacity, QWidget* parent, std::function<bool()> source = {});
  void setEnabledLines(bool on);
  bool enabledLines() const { return source_ ? source_() : enabled_; }
  void refresh() { update(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  double opacity_;
  bool enabled_ = true;
  std::function<bool()> source_;
};

class ObvaraMark : public QWidget {
 public:
  explicit ObvaraMark(double size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Base of the buttons with a hover flag and a click action.
class HoverButton : public QAbstractButton {
 public:
  explicit HoverButton(std::function<void()> action, QWidget* parent);
  bool hovering() const { return hovering_; }

 protected:
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool hovering_ = false;
};

class IconButton : public HoverButton {
 public:
  IconButton(QString systemName, bool active, QString help, std::function<void()> action,
             QWidget* parent = nullptr);
  void setActive(bool a) { active_ = a; update(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  bool active_;
};

class BarButton : public HoverButton {
 public:
  BarButton(QString title, std::optional<QString> systemName, bool active, QString help,
            std::function<void()> action, QWidget* parent = nullptr);
  void setActive(bool a) { active_ = a; update(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
  std::optional<QString> name_;
  bool active_;
};

class PrimaryButton : public HoverButton {
 public:
  PrimaryButton(QString title, QString systemName, bool enabled, std::function<void()> action,
                QWidget* parent = nullptr);
  void setOn(bool enabled);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString title_;
  QString name_;
  bool enabled_;
};

// Any change of the bound flag, by a click or from elsewhere, slides the knob and blends
// the capsule's colour over Motion::switchMs.
class SectionToggle : public QAbstractButton {
 public:
  SectionToggle(Binding<bool> isOn, QString help, QWidget* parent = nullptr);
  // Starts the transition when the bound flag differs from what the switch shows.
  void follow();
  // The bound flag the switch moves to.
  bool on() const { return isOn_.get(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Binding<bool> isOn_;
  Tween knob_;  // 0 off, 1 on
};

class ResetButton : public HoverButton {
 public:
  ResetButton(QString help, std::function<void()> action, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A segmented picker over option indices; the caller maps indices to its values.
class Segmented : public QWidget {
 public:
  Segmented(Binding<int> selection, QStringList titles, QColor tint, QWidget* parent = nullptr);
  static QFont titleFont();
  const QStringList& titles() const { return titles_; }
  // Segment i's rectangle.
  QRectF segment(int i) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;

 private:
  Binding<int> selection_;
  QStringList titles_;
  QColor tint_;
};

struct SliderSpec {
  QString title;
  double lo = 0;
  double hi = 1;
  double defaultValue = 0;
  SliderFormat format;
  QString help;
  double labelWidth = 92;
  // Every unit the row shows in some language; the value column fits the widest text with
  // any of them. Empty: format.unit alone.
  std::vector<std::string> units;
};

// The width of a slider row's value column: 46 points, or the widest text the row shows
// for either end of its range or its default, with any of its units, so that no value is
// cut and the column keeps its width when the value or the language changes.
double valueColumnWidth(const SliderSpec& row);

class ParamSlider : public QWidget {
 public:
  ParamSlider(SliderSpec setup, Binding<double> value, EditingChanged onEditingChanged,
              QWidget* parent = nullptr);
  void setClock(ClickTimer::Clock clock);
  // Whether the Alt (Option) key counts as held; by default the keyboard's state.
  void setFineProbe(std::function<bool()> probe) { fine_ = std::move(probe); }
  QString displayedText() const;
  // The type of the value text and of the typed-entry field.
  static QFont valueFont();
  bool isTyping() const { return field_ != nullptr; }
  QLineEdit* field() const { return field_; }
  void startEditing();
  void commitText();
  void retranslate();
  QRectF trackRect() const;
  QRectF valueRect() const;
  QRectF titleRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void dragTo(QPointF pos);
  void reset();
  SliderSpec spec_;
  double valueWidth_;
  Binding<double> value_;
  EditingChanged onEditingChanged_;
  std::function<bool()> fine_;
  ClickTimer trackClicks_;
  ClickTimer textClicks_;
  bool isDragging_ = false;
  bool pressedTrack_ = false;
  bool hovering_ = false;
  double dragStartValue_ = 0;
  double dragStartX_ = 0;
  QPointF pressPos_;
  QLineEdit* field_ = nullptr;
  class QTimer* singleClick_ = nullptr;
};

class MasterSlider : public QWidget {
 public:
  MasterSlider(Binding<double> value, EditingChanged onEditingChanged, std::vector<double> ticks,
               QWidget* parent = nullptr);
  QRectF barRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void dragTo(QPointF pos);
  Binding<double> value_;
  EditingChanged onEditingChanged_;
  std::vector<double> ticks_;
  bool pressed_ = false;
};

class LuminanceStrip : public QWidget {
 public:
  LuminanceStrip(Binding<double> position, std::function<double(double)> weight,
                 EditingChanged onEditingChanged, QWidget* parent = nullptr);
  QRectF stripRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void dragTo(QPointF pos);
  Binding<double> position_;
  std::function<double(double)> weight_;
  EditingChanged onEditingChanged_;
  bool dragging_ = false;
};

class ColorWheel : public QWidget {
 public:
  ColorWheel(QString title, Binding<std::vector<double>> tint, EditingChanged onEditingChanged,
             QWidget* parent = nullptr);
  void setClock(ClickTimer::Clock clock);
  void retranslate();
  // The handle's centre in widget coordinates.
  QPointF handleCentre() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  void dragTo(QPointF pos);
  const QImage& background(qreal ratio);
  QString title_;
  Binding<std::vector<double>> tint_;
  EditingChanged onEditingChanged_;
  ClickTimer clicks_;
  bool dragging_ = false;
  QPointF pressPos_;
  QImage background_;  // drawn once per pixel ratio and border colour
  QRgb backgroundStroke_ = 0;
};

// A collapsible card. `enabled` and `onReset` are optional; the body is built by `content`
// only while expanded. Opening builds the body at once and unrolls it over Motion::cardMs
// while the chevron turns; closing drops body() at once, and the rows, inert, roll up and
// are deleted at the end.
class SectionCard : public QWidget {
 public:
  SectionCard(QString title, Binding<bool> expanded, std::optional<Binding<bool>> enabled,
              std::function<void()> onReset, bool modified,
              std::function<QWidget*()> content, QWidget* parent = nullptr);
  void rebuild();
  // The modified dot; repaints only when it changes.
  void setModified(bool modified);
  bool modified() const { return modified_; }
  QWidget* body() const { return body_; }
  SectionToggle* toggle() const { return toggle_; }
  QRectF disclosureRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fitHeight();
  QString title_;
  Binding<bool> expanded_;
  std::optional<Binding<bool>> enabled_;
  std::function<void()> onReset_;
  bool modified_;
  std::function<QWidget*()> content_;
  SectionToggle* toggle_ = nullptr;
  ResetButton* reset_ = nullptr;
  QWidget* body_ = nullptr;
  Unroll* sheet_ = nullptr;  // holds the body, or a closed body while it rolls up
  Tween reveal_;             // 0 closed, 1 open
};

}  // namespace kinoro::views
