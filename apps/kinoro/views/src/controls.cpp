/*
 * Implements the hand-painted controls of the interface (buttons, a switch, sliders, a luminance
 * strip, a colour wheel and collapsible cards) together with the motion, font, glyph and
 * text-wrapping helpers they share. A control that edits a value holds a Binding: painting reads
 * it through get, mouse handlers write through set and then call update. The sliders, the strip
 * and the wheel announce an edit with onEditingChanged(true) before writing and
 * onEditingChanged(false) once it is over, so a listener can treat what lies between as one
 * change. Animated state runs through Tween, whose callbacks repaint or resize the owner. Nothing
 * here locks, and everything expects to run on the GUI thread.
 */
#include "kinoro/views/controls.h"

#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"

#include <QApplication>
#include <QConicalGradient>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace kinoro::views {
namespace {

const app::Palette& pal() { return app::Theme::current(); }

QColor withOpacity(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(static_cast<double>(c.alphaF()) * opacity));
  return c;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(r, radius, radius);
}

// Asks the platform for the keys held at this moment, not for the state stored with the last
// delivered event, so Alt pressed in the middle of a drag is noticed.
bool altHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }

// One flag for the whole process. Tween reads it when a run starts, so switching it leaves a run
// already in progress at its old duration.
bool instantMotion = false;

// Blends channel by channel, alpha included: t = 0 gives a, t = 1 gives b. The callers' t comes
// from an eased animation and is expected to stay within 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
  auto lerp = [t](float x, float y) {
    return static_cast<float>(static_cast<double>(x) + static_cast<double>(y - x) * t);
  };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                          lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

}  // namespace

// ---- Motion ---------------------------------------------------------------------------

void Motion::setInstant(bool instant) { instantMotion = instant; }
bool Motion::instant() { return instantMotion; }
int Motion::duration(int ms) { return instantMotion ? 0 : ms; }

// The first control point lies on the start, so motion sets off towards (0.58, 1), about 1.7 times
// the average speed. The second lies at full height, so it arrives with no speed left and does not
// overshoot the target.
QEasingCurve Motion::easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

// Neither step nor done is called during construction, so an owner may pass callbacks that use
// members it has not set up yet. The connected lambdas capture this, so a Tween has to stay at the
// address where it was built.
Tween::Tween(QObject* owner, int durationMs, double start, std::function<void(double)> step,
             std::function<void()> done)
    : anim_(new QVariantAnimation(owner)),
      durationMs_(durationMs),
      value_(start),
      target_(start),
      step_(std::move(step)),
      done_(std::move(done)) {
  anim_->setEasingCurve(Motion::easeOut());
  QObject::connect(anim_, &QVariantAnimation::valueChanged, anim_, [this](const QVariant& v) {
    value_ = v.toDouble();
    if (step_) step_(value_);
  });
  QObject::connect(anim_, &QAbstractAnimation::finished, anim_, [this] {
    // Snaps to the exact target so that the equality tests in to() hold after a run. Stopping a
    // run halfway does not emit finished, so done_ is not called for a target that was replaced on
    // the way.
    value_ = target_;
    if (done_) done_();
  });
}

// The animation belongs to the owner, which outlives this member; it must not call back.
Tween::~Tween() { delete anim_; }

bool Tween::running() const { return anim_->state() == QAbstractAnimation::Running; }

// Heads for a new target from wherever the value is now. A run reversed at 0.4 goes from 0.4 back
// to 0 without a jump, and takes the full duration for the shorter distance.
void Tween::to(double target) {
  // Asking again for the current target must not restart the run: SectionToggle calls this from
  // its paintEvent, and a restart at each frame would keep the animation from finishing. When the
  // value is already there, no callback runs either.
  if (target == target_ && (running() || value_ == target)) return;
  anim_->stop();
  target_ = target;
  const int ms = Motion::duration(durationMs_);
  // With no duration, or nothing left to cover, both callbacks run before to() returns. Callers
  // must therefore have their own state in order before they call it.
  if (ms == 0 || value_ == target) {
    value_ = target;
    if (step_) step_(value_);
    if (done_) done_();
    return;
  }
  anim_->setDuration(ms);
  anim_->setStartValue(value_);
  anim_->setEndValue(target);
  anim_->start();
}

// Sizes are rounded to whole pixels, halves upwards, so 11.5 and 12 both give a 12 pixel font and
// 9.5 gives 10. The lower bound of 1 is there because Qt rejects a pixel size of zero or less.
QFont uiFont(double size, QFont::Weight weight, double tracking, Design design) {
  const bool monospaced = design == Design::monospaced;
  QFont f(monospaced                        ? QStringLiteral("DejaVu Sans Mono")
          : design == Design::evenDigits ? QStringLiteral("Roboto")
                                            : QStringLiteral("Inter"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  f.setWeight(weight);
  if (tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  if (monospaced) f.setStyleHint(QFont::Monospace);
  return f;
}

// Bevelled themes get square corners, since drawBevel draws straight edges that would not follow a
// rounded fill.
double cornerRadius(double r) { return pal().bevelled ? 0 : r; }

// Draws a one pixel edge that makes a rectangle look raised or sunken. It does nothing in a theme
// without bevels, so callers need no check of their own.
void drawBevel(QPainter& p, const QRectF& rect, bool raised) {
  const app::Palette& c = pal();
  if (!c.bevelled) return;
  p.save();
  p.setBrush(Qt::NoBrush);
  // A one pixel pen centred on a half coordinate covers exactly one row or column of pixels. A
  // rectangle from 0 to 30 gets its lines at 0.5 and 29.5, both inside it.
  const double l = rect.left() + 0.5, t = rect.top() + 0.5;
  const double r = rect.right() - 0.5, b = rect.bottom() - 0.5;
  // Light falls from the top left: a raised shape has its light edge there and its dark edge at
  // the bottom right, and a sunken one has the two swapped.
  QPen pen(raised ? c.bevelLight : c.bevelDark, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  p.setPen(pen);
  p.drawPolyline(QPolygonF({{l, b}, {l, t}, {r, t}}));
  pen.setColor(raised ? c.bevelDark : c.bevelLight);
  p.setPen(pen);
  p.drawPolyline(QPolygonF({{r, t}, {r, b}, {l, b}}));
  p.restore();
}

// Each name listed here has a branch in glyphPath. A name added without one still draws, but as
// the plain dot that drawGlyph falls back to.
QStringList glyphNames() {
  return {"arrow.counterclockwise", "chevron.down", "play.fill", "pause.fill", "star",
          "star.fill", "square.and.arrow.up", "slider.horizontal.3", "gearshape",
          // the main window's bars and preview
          "folder", "arrow.uturn.backward", "arrow.uturn.forward", "rectangle.split.2x1",
          "shuffle", "photo.on.rectangle.angled", "chevron.left", "chevron.right"};
}

// Builds a glyph inside a unit square with y pointing down; an unknown name yields an empty path.
// Lines are turned into filled outlines, so the result needs a brush and no pen, and line
// thickness scales with the glyph: a width of 0.16 drawn at size 10 is 1.6 pixels.
QPainterPath glyphPath(const QString& name) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  auto stroke = [](const QPainterPath& line, double width) {
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(Qt::RoundCap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(line);
  };
  // Ten points 36 degrees apart alternate between radius 0.5 and 0.2, starting at the top: i = 0
  // gives (0.5, 0.02). The centre sits at 0.52 because the lower tips reach less far down than the
  // top tip reaches up.
  auto star = [] {
    QPolygonF poly;
    for (int i = 0; i < 10; ++i) {
      const double a = -M_PI / 2 + i * M_PI / 5;
      const double r = i % 2 ? 0.2 : 0.5;
      poly << QPointF(0.5 + r * std::cos(a), 0.52 + r * std::sin(a));
    }
    QPainterPath s;
    s.addPolygon(poly);
    s.closeSubpath();
    return s;
  };
  if (name == "arrow.counterclockwise") {
    QPainterPath arc;
    // Angles run counter-clockwise from three o'clock. The arc starts at 100 degrees, just left of
    // the top, and sweeps 290 degrees to end at 30, which leaves a gap of 70 degrees at the upper
    // right.
    arc.arcMoveTo(0.12, 0.12, 0.76, 0.76, 100);
    arc.arcTo(0.12, 0.12, 0.76, 0.76, 100, 290);
    p = stroke(arc, 0.12);
    QPolygonF head({{0.22, 0.04}, {0.46, 0.2}, {0.2, 0.36}});
    p.addPolygon(head);
    p.closeSubpath();
  } else if (name == "chevron.down") {
    QPainterPath v;
    v.moveTo(0.15, 0.32);
    v.lineTo(0.5, 0.68);
    v.lineTo(0.85, 0.32);
    p = stroke(v, 0.16);
  } else if (name == "chevron.left" || name == "chevron.right") {
    QPainterPath v;
    const bool left = name == "chevron.left";
    v.moveTo(left ? 0.66 : 0.34, 0.15);
    v.lineTo(left ? 0.3 : 0.7, 0.5);
    v.lineTo(left ? 0.66 : 0.34, 0.85);
    p = stroke(v, 0.16);
  } else if (name == "folder") {
    QPainterPath f;
    f.moveTo(0.08, 0.82);
    f.lineTo(0.08, 0.2);
    f.lineTo(0.38, 0.2);
    f.lineTo(0.46, 0.3);
    f.lineTo(0.92, 0.3);
    f.lineTo(0.92, 0.82);
    f.closeSubpath();
    f.moveTo(0.08, 0.42);
    f.lineTo(0.92, 0.42);
    p = stroke(f, 0.09);
  } else if (name == "arrow.uturn.backward" || name == "arrow.uturn.forward") {
    QPainterPath u;
    u.moveTo(0.22, 0.34);
    u.lineTo(0.62, 0.34);
    u.cubicTo(0.95, 0.34, 0.95, 0.84, 0.62, 0.84);
    u.lineTo(0.4, 0.84);
    p = stroke(u, 0.1);
    p.addPolygon(QPolygonF({{0.06, 0.34}, {0.3, 0.14}, {0.3, 0.54}}));
    p.closeSubpath();
    // The forward arrow is the backward one mirrored by x' = 1 - x, so the tip at 0.06 moves to
    // 0.94. A change to the shape above therefore applies to both.
    if (name == "arrow.uturn.forward") p = QTransform(-1, 0, 0, 1, 1, 0).map(p);
  } else if (name == "rectangle.split.2x1") {
    QPainterPath r;
    r.addRoundedRect(QRectF(0.06, 0.18, 0.88, 0.64), 0.1, 0.1);
    r.moveTo(0.5, 0.18);
    r.lineTo(0.5, 0.82);
    p = stroke(r, 0.09);
  } else if (name == "shuffle") {
    QPainterPath s1;
    s1.moveTo(0.06, 0.28);
    s1.cubicTo(0.45, 0.28, 0.45, 0.72, 0.8, 0.72);
    s1.moveTo(0.06, 0.72);
    s1.cubicTo(0.45, 0.72, 0.45, 0.28, 0.8, 0.28);
    p = stroke(s1, 0.09);
    p.addPolygon(QPolygonF({{0.76, 0.12}, {0.96, 0.28}, {0.76, 0.44}}));
    p.closeSubpath();
    p.addPolygon(QPolygonF({{0.76, 0.56}, {0.96, 0.72}, {0.76, 0.88}}));
    p.closeSubpath();
  } else if (name == "photo.on.rectangle.angled") {
    QPainterPath back;
    back.addRect(QRectF(0.3, 0.14, 0.62, 0.5));
    QPainterPath front;
    front.addRoundedRect(QRectF(0.08, 0.3, 0.66, 0.52), 0.05, 0.05);
    // The transforms apply from last to first: the centre of the back frame, (0.61, 0.39), moves
    // to the origin, the frame turns by 8 degrees and then moves back. Changing the rectangle
    // means changing these two numbers with it.
    p = stroke(QTransform().translate(0.61, 0.39).rotate(-8).translate(-0.61, -0.39).map(back),
               0.05);
    // The whole area of the front frame is cut out before its outline is added, otherwise the
    // lines of the back frame would show through it.
    p = p.subtracted(front);
    p.addPath(stroke(front, 0.05));
    QPainterPath hills;
    hills.moveTo(0.12, 0.78);
    hills.lineTo(0.32, 0.56);
    hills.lineTo(0.46, 0.7);
    hills.lineTo(0.56, 0.6);
    hills.lineTo(0.7, 0.78);
    hills.closeSubpath();
    p.addPath(hills);
    p.addEllipse(QPointF(0.58, 0.43), 0.05, 0.05);
  } else if (name == "play.fill") {
    p.addPolygon(QPolygonF({{0.2, 0.1}, {0.88, 0.5}, {0.2, 0.9}}));
    p.closeSubpath();
  } else if (name == "pause.fill") {
    p.addRect(0.22, 0.12, 0.2, 0.76);
    p.addRect(0.58, 0.12, 0.2, 0.76);
  } else if (name == "star.fill") {
    p = star();
  } else if (name == "star") {
    p = stroke(star(), 0.08);
  } else if (name == "square.and.arrow.up") {
    QPainterPath box;
    box.moveTo(0.32, 0.4);
    box.lineTo(0.18, 0.4);
    box.lineTo(0.18, 0.92);
    box.lineTo(0.82, 0.92);
    box.lineTo(0.82, 0.4);
    box.lineTo(0.68, 0.4);
    box.moveTo(0.5, 0.66);
    box.lineTo(0.5, 0.08);
    box.moveTo(0.33, 0.24);
    box.lineTo(0.5, 0.08);
    box.lineTo(0.67, 0.24);
    p = stroke(box, 0.09);
  } else if (name == "slider.horizontal.3") {
    QPainterPath lines;
    for (int i = 0; i < 3; ++i) {
      const double y = 0.2 + 0.3 * i;
      lines.moveTo(0.08, y);
      lines.lineTo(0.92, y);
    }
    p = stroke(lines, 0.08);
    // The knobs step to the right line by line, at (0.3, 0.2), (0.5, 0.5) and (0.7, 0.8), each
    // centred on its own line.
    for (int i = 0; i < 3; ++i) p.addEllipse(QPointF(0.3 + 0.2 * i, 0.2 + 0.3 * i), 0.1, 0.1);
  } else if (name == "gearshape") {
    QPolygonF teeth;
    // The 32 points come in pairs, two at the outer radius and then two at the inner one, which
    // makes eight flat-topped teeth: i = 0 and 1 use 0.48, i = 2 and 3 use 0.36.
    for (int i = 0; i < 32; ++i) {
      const double a = i * M_PI / 16;
      const double r = (i / 2) % 2 ? 0.36 : 0.48;
      teeth << QPointF(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    p.addPolygon(teeth);
    p.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
    // The hole is subtracted because the path uses winding fill, where an ellipse merely added on
    // top could be filled like the rest.
    p = p.subtracted(hole);
  }
  return p;
}

// Scales the unit glyph to size and centres it in box; the box gives only the position and does
// not clip or shrink the glyph.
void drawGlyph(QPainter& p, const QString& name, const QRectF& box, double size,
               const QColor& colour) {
  const QPainterPath unit = glyphPath(name);
  const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  QTransform t;
  t.translate(square.left(), square.top());
  t.scale(size, size);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // A name without a path shows as a dot two fifths of the size across, 4 pixels at size 10, so a
  // missing glyph is visible and leaves no empty button.
  if (unit.isEmpty()) p.drawEllipse(square.adjusted(size * .3, size * .3, -size * .3, -size * .3));
  else p.drawPath(t.map(unit));
  p.restore();
}

// Copies the current theme into the application palette, for widgets that Qt draws itself. The
// copy does not follow the theme, so this has to run again after a theme change.
void applyNativeStyle() {
  // QApplication takes ownership of the style. If Fusion cannot be created, the present style
  // stays and only the palette changes.
  if (auto* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  const app::Palette& c = pal();
  QPalette p;
  p.setColor(QPalette::Window, c.panel);
  p.setColor(QPalette::Base, c.cardInset);
  p.setColor(QPalette::AlternateBase, c.cardFill);
  p.setColor(QPalette::Button, c.cardFill);
  p.setColor(QPalette::WindowText, c.textPrimary);
  p.setColor(QPalette::Text, c.textPrimary);
  p.setColor(QPalette::ButtonText, c.textPrimary);
  p.setColor(QPalette::PlaceholderText, c.textTertiary);
  p.setColor(QPalette::ToolTipBase, c.cardFill);
  p.setColor(QPalette::ToolTipText, c.textPrimary);
  p.setColor(QPalette::Highlight, c.accent);
  p.setColor(QPalette::HighlightedText, c.onFill);
  QApplication::setPalette(p);
}

// Splits text into at most maxLines lines for the given width. Empty text or a limit below one
// gives an empty list, so a caller that needs room for one line must provide for that itself.
QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || maxLines < 1) return lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width decides where the line breaks, so it must be set before textLength is read and
    // before the next line is created.
    line.setLineWidth(width);
    // The last permitted line takes all the remaining text, not just what fits, and lets
    // elidedText shorten it. With a limit of 1 this happens on the first pass; a remainder that
    // fits comes back unchanged.
    if (lines.size() == maxLines - 1) {
      lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

LinesLabel::LinesLabel(QFont font, QColor colour, int maxLines, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), colour_(colour), maxLines_(maxLines) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The text may now wrap to another number of lines, so the layout is told as well as the painter.
// The accessible name is needed because the text is only painted and no child widget carries it.
void LinesLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

// Counts at least one line, so an empty label keeps its height and the layout does not jump when
// text arrives. Rounding up happens once, after multiplying: two lines of 15.2 give 31.
int LinesLabel::heightForWidth(int width) const {
  const qsizetype n = std::max<qsizetype>(1, wrappedLines(text_, font_, width, maxLines_).size());
  return static_cast<int>(std::ceil(static_cast<double>(n) * QFontMetricsF(font_).lineSpacing()));
}

// Before the first layout there is no width to wrap to, so the height is computed for the
// unwrapped text; afterwards the actual width is used.
QSize LinesLabel::sizeHint() const {
  const int w = static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_)));
  return QSize(w, heightForWidth(width() > 0 ? width() : w));
}

// A minimum width of zero lets a layout squeeze the label, which then wraps or elides instead of
// widening its parent.
QSize LinesLabel::minimumSizeHint() const {
  return QSize(0, static_cast<int>(std::ceil(QFontMetricsF(font_).lineSpacing())));
}

void LinesLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  p.setPen(colour_);
  const double step = QFontMetricsF(font_).lineSpacing();
  double y = 0;
  for (const QString& line : lines()) {
    p.drawText(QRectF(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += step;
  }
}

// Takes the focus away from whichever child holds it. An open ParamSlider field commits its text
// as a result, through its FocusOut filter. A null widget is accepted and does nothing.
void restFocusOnWindow(QWidget* widget) {
  if (QWidget* window = widget ? widget->window() : nullptr) window->setFocus(Qt::OtherFocusReason);
}

// ---- Unroll ---------------------------------------------------------------------------

Unroll::Unroll(QWidget* parent) : QWidget(parent) {}

// Takes over the content as its child and disposes of the previous one; null empties the sheet.
// The old widget is hidden at once so the two never overlap, while its deletion waits for the
// event loop in case one of its own handlers is still running.
void Unroll::setContent(QWidget* content) {
  if (content == content_) return;
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    content_->setParent(this);
    // Placed before it is shown, so it does not appear for a moment with a stale geometry.
    // Changing the parent hides a widget, which is why show is called explicitly afterwards.
    place();
    content_->show();
  }
  updateGeometry();
}

// A width of zero or less means the width is not known yet, as when sizeHint passes -1. The
// content's own hint is then used, kept within its minimum and maximum height.
int Unroll::fullHeight(int width) const {
  if (!content_) return 0;
  if (content_->hasHeightForWidth() && width > 0) return content_->heightForWidth(width);
  return std::clamp(std::max(content_->sizeHint().height(), 0), content_->minimumHeight(),
                    content_->maximumHeight());
}

QSize Unroll::sizeHint() const {
  if (!content_) return QSize(0, 0);
  return QSize(std::max(content_->sizeHint().width(), 0), fullHeight(-1));
}

// The minimum height is zero, so the sheet can be made shorter than its content while a card rolls
// up or down.
QSize Unroll::minimumSizeHint() const {
  return QSize(content_ ? std::max(content_->minimumSizeHint().width(), 0) : 0, 0);
}

bool Unroll::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }
int Unroll::heightForWidth(int width) const { return fullHeight(width); }

// The content gets its full height even when the sheet is shorter, and the sheet clips the rest.
// Its rows are thus uncovered from the top during an animation and are not squashed.
void Unroll::place() {
  if (content_) content_->setGeometry(0, 0, width(), fullHeight(width()));
}

void Unroll::resizeEvent(QResizeEvent*) { place(); }

// The block's rows changed: lay it out again and tell the owner's layout.
bool Unroll::event(QEvent* event) {
  // The sheet positions its content itself and not through a QLayout, so the request posted when a
  // child's size hint changes has to be answered here.
  if (event->type() == QEvent::LayoutRequest) {
    place();
    updateGeometry();
    return true;
  }
  return QWidget::event(event);
}

// ---- ScanlineOverlay ------------------------------------------------------------------

ScanlineOverlay::ScanlineOverlay(double opacity, QWidget* parent, std::function<bool()> source)
    : QWidget(parent), opacity_(opacity), source_(std::move(source)) {
  // Clicks must reach the controls underneath, since the overlay covers its whole parent.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  if (parent) {
    setGeometry(parent->rect());
    // The overlay is not part of a layout, so it watches the parent's resize events to keep
    // covering it.
    parent->installEventFilter(this);
  }
  raise();
}

// Setting the state by hand also drops the callback given to the constructor.
void ScanlineOverlay::setEnabledLines(bool on) {
  enabled_ = on;
  source_ = nullptr;
  update();
}

// Raises the overlay again on a resize, because siblings created later are stacked above it.
// Returning false lets the parent handle the event as usual.
bool ScanlineOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    raise();
  }
  return false;
}

void ScanlineOverlay::paintEvent(QPaintEvent*) {
  if (!enabledLines()) return;
  QPainter p(this);
  const QColor black = withOpacity(Qt::black, opacity_);
  // Darkens every second row, beginning with the first: a height of 5 gives rows 0, 2 and 4.
  for (int y = 0; y < height(); y += 2) p.fillRect(QRectF(0, y, width(), 1), black);
}

// ---- ObvaraMark -----------------------------------------------------------------------

ObvaraMark::ObvaraMark(double size, QWidget* parent) : QWidget(parent) {
  const int s = static_cast<int>(std::ceil(size));
  setFixedSize(s, s);
}

void ObvaraMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  const MarkGeometry g = markGeometry(w, h);
  fillRounded(p, QRectF(0, 0, w, h), g.cornerRadius, QColor::fromRgbF(0.043f, 0.216f, 0.937f));
  const double s = std::min(w, h);
  QPainterPath cross;
  // Both bars are wound in the same direction, so with winding fill the area where they cross
  // stays solid. Odd-even fill would punch it out.
  cross.setFillRule(Qt::WindingFill);
  cross.addPolygon(QPolygonF({{0.163 * s, 0.137 * s}, {0.395 * s, 0.137 * s},
                              {0.837 * s, 0.863 * s}, {0.605 * s, 0.863 * s}}));
  cross.closeSubpath();
  cross.addPolygon(QPolygonF({{0.605 * s, 0.137 * s}, {0.837 * s, 0.137 * s},
                              {0.395 * s, 0.863 * s}, {0.163 * s, 0.863 * s}}));
  cross.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0.965f, 0.949f, 0.914f));
  p.drawPath(cross);
  // Limits the black cuts to the cross, so they do not run over the coloured ground beside it. The
  // clip must be set after the cross itself is drawn.
  p.setClipPath(cross);
  for (double y : g.cutY) p.fillRect(QRectF(0, y, s, g.barHeight), Qt::black);
}

// ---- Buttons --------------------------------------------------------------------------

HoverButton::HoverButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::ArrowCursor);
  // The action is moved into the connection and lives as long as the button. An empty action is
  // allowed and makes a click do nothing.
  QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void HoverButton::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void HoverButton::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

IconButton::IconButton(QString systemName, bool active, QString help,
                       std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent), name_(std::move(systemName)), active_(active) {
  setToolTip(help);
  setFixedSize(30, 28);
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  fillRounded(p, r, cornerRadius(7), app::Theme::buttonFill(active_, hovering_));
  drawGlyph(p, name_, r, 13, active_ ? pal().accent : pal().textSecondary);
  // The bevel shows the state: an active button looks pressed in, an inactive one raised.
  // BarButton does the same.
  drawBevel(p, r, !active_);
}

BarButton::BarButton(QString title, std::optional<QString> systemName, bool active, QString help,
                     std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent),
      title_(std::move(title)),
      name_(std::move(systemName)),
      active_(active) {
  setToolTip(help);
  setFixedHeight(28);
  // The width is fixed here from the title and the optional glyph, both already stored by the
  // initialiser list.
  setFixedWidth(sizeHint().width());
}

// Adds 10 pixels on either side to the title and, with a glyph, 12 for it and 6 for the gap: a
// title of 50.3 with a glyph needs 88.3 and gets 89. The font and these distances must match
// paintEvent, or the title is cut off.
QSize BarButton::sizeHint() const {
  const QFontMetricsF m(uiFont(11.5, QFont::DemiBold, 0.6));
  double w = 20 + m.horizontalAdvance(title_);
  if (name_) w += 12 + 6;
  return QSize(static_cast<int>(std::ceil(w)), 28);
}

void BarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  fillRounded(p, r, cornerRadius(7), app::Theme::buttonFill(active_, hovering_));
  const QColor c = active_ ? pal().accent : pal().textSecondary;
  double x = 10;
  if (name_) {
    drawGlyph(p, *name_, QRectF(x, 0, 12, 28), 12, c);
    x += 18;
  }
  p.setFont(uiFont(11.5, QFont::DemiBold, 0.6));
  p.setPen(c);
  p.drawText(QRectF(x, 0, width() - x, 28), Qt::AlignLeft | Qt::AlignVCenter, title_);
  drawBevel(p, r, !active_);
}

PrimaryButton::PrimaryButton(QString title, QString systemName, bool enabled,
                             std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent),
      title_(std::move(title)),
      name_(std::move(systemName)),
      enabled_(enabled) {
  setFixedHeight(34);
  setFixedWidth(sizeHint().width());
}

void PrimaryButton::setOn(bool enabled) {
  enabled_ = enabled;
  update();
}

// The parts are 16 pixels at each side, 12 for the glyph and 7 for the gap, so the title starts at
// 16 + 12 + 7 = 35, the number used in paintEvent. A title of 60.2 gives 111.2 and so a width of
// 112.
QSize PrimaryButton::sizeHint() const {
  const QFontMetricsF m(uiFont(12, QFont::Bold, 0.8));
  return QSize(static_cast<int>(std::ceil(32 + 12 + 7 + m.horizontalAdvance(title_))), 34);
}

// A switched-off button takes no clicks but stays a normal widget, so it is never drawn
// with the platform's disabled colours.
void PrimaryButton::mousePressEvent(QMouseEvent* e) {
  // Accepting the event while switched off keeps the press from passing on to the widget
  // underneath.
  if (enabled_) HoverButton::mousePressEvent(e);
  else e->accept();
}

void PrimaryButton::mouseReleaseEvent(QMouseEvent* e) {
  if (enabled_) HoverButton::mouseReleaseEvent(e);
  else e->accept();
}

void PrimaryButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(enabled_ ? 1 : 0.35);
  const QRectF r = rect();
  fillRounded(p, r, cornerRadius(9), withOpacity(pal().plate, hovering_ ? 1 : 0.9));
  drawGlyph(p, name_, QRectF(16, 0, 12, 34), 12, pal().onFill);
  p.setFont(uiFont(12, QFont::Bold, 0.8));
  p.setPen(pal().onFill);
  p.drawText(QRectF(35, 0, width() - 35, 34), Qt::AlignLeft | Qt::AlignVCenter, title_);
  drawBevel(p, r, true);
}

// The knob starts at the position the binding reports, so a new switch does not animate into
// place. This reads isOn_ while knob_ is being built, so isOn_ must be declared before it.
SectionToggle::SectionToggle(Binding<bool> isOn, QString help, QWidget* parent)
    : QAbstractButton(parent),
      isOn_(std::move(isOn)),
      knob_(this, Motion::switchMs, isOn_.get() ? 1 : 0, [this](double) { update(); }) {
  setToolTip(help);
  setFixedSize(30, 17);
  QObject::connect(this, &QAbstractButton::clicked, this, [this] {
    // The knob then follows what the binding reports afterwards, not the value just written. If
    // the setter refuses the change, the knob stays where it was.
    isOn_.set(!isOn_.get());
    follow();
  });
}

void SectionToggle::follow() { knob_.to(isOn_.get() ? 1 : 0); }

// With instant motion, follow() may call update() from inside this paint. That leads to one
// further pass, in which the target is already reached and nothing more is scheduled.
void SectionToggle::paintEvent(QPaintEvent*) {
  // A flag changed elsewhere (undo, another view) animates as a click does.
  follow();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = knob_.value();
  fillRounded(p, QRectF(0, 0, 30, 17), 8.5, mix(pal().trackEmpty, pal().green, t));
  // The knob travels from x = 2 to x = 15; at the far end 15 + 13 leaves the same 2 pixels free of
  // the 30.
  const QRectF knob(2 + 13 * t, 2, 13, 13);
  p.setBrush(withOpacity(Qt::black, 0.3));
  p.drawEllipse(knob.translated(0, 0.5));
  p.setBrush(Qt::white);
  p.drawEllipse(knob);
}

ResetButton::ResetButton(QString help, std::function<void()> action, QWidget* parent)
    : HoverButton(std::move(action), parent) {
  setToolTip(help);
  setFixedSize(20, 20);
}

void ResetButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawGlyph(p, "arrow.counterclockwise", rect(), 10,
            hovering_ ? pal().textPrimary : pal().textTertiary);
}

Segmented::Segmented(Binding<int> selection, QStringList titles, QColor tint, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), titles_(std::move(titles)), tint_(tint) {
  setFixedHeight(30);
}

QFont Segmented::titleFont() { return uiFont(11, QFont::DemiBold, 0.5); }

// Computes the rectangle of segment i from scratch at each call, for painting and hit testing
// alike, so the two cannot disagree. The index must belong to an existing title, as it is not
// checked. With width 200 and three titles, 200 - 6 - 6 = 188 pixels are shared out; with equal
// shares the second segment starts at 3 + 62.67 + 3 = 68.67.
QRectF Segmented::segment(int i) const {
  // Equal segments, unless a title needs more than an equal share (segmentWidths).
  const QFontMetricsF metrics(titleFont());
  std::vector<double> needs;
  // The extra 8 pixels keep the title off the edges of its segment.
  for (const QString& title : titles_) needs.push_back(metrics.horizontalAdvance(title) + 8);
  const qsizetype n = titles_.size();
  const std::vector<double> widths =
      segmentWidths(needs, width() - 6 - 3.0 * static_cast<double>(std::max<qsizetype>(n - 1, 0)));
  double x = 3;
  for (int k = 0; k < i; ++k) x += widths[static_cast<std::size_t>(k)] + 3;
  return QRectF(x, 3, widths[static_cast<std::size_t>(i)], 24);
}

void Segmented::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  fillRounded(p, rect(), cornerRadius(8), pal().cardInset);
  drawBevel(p, rect(), false);
  p.setFont(titleFont());
  for (int i = 0; i < titles_.size(); ++i) {
    const QRectF r = segment(i);
    const bool selected = selection_.get() == i;
    if (selected) fillRounded(p, r, cornerRadius(6), withOpacity(tint_, 0.13));
    else if (pal().bevelled) fillRounded(p, r, 0, pal().cardFill);
    if (selected) {
      p.setPen(QPen(withOpacity(tint_, 0.55), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    p.setPen(selected ? tint_ : pal().textSecondary);
    p.drawText(r, Qt::AlignCenter, titles_[i]);
    drawBevel(p, r, !selected);
  }
}

// A press in the margin or in a gap between segments hits nothing and changes nothing. A press on
// the segment already selected still calls the setter, with the same index.
void Segmented::mousePressEvent(QMouseEvent* e) {
  for (int i = 0; i < titles_.size(); ++i) {
    if (segment(i).contains(e->position())) {
      selection_.set(i);
      update();
      return;
    }
  }
}

// ---- ParamSlider ----------------------------------------------------------------------

ParamSlider::ParamSlider(SliderSpec setup, Binding<double> value, EditingChanged onEditingChanged,
                         QWidget* parent)
    : QWidget(parent),
      spec_(std::move(setup)),
      valueWidth_(valueColumnWidth(spec_)),
      value_(std::move(value)),
      onEditingChanged_(std::move(onEditingChanged)),
      fine_(altHeld) {
  setFixedHeight(22);
  setMouseTracking(true);
  setAccessibleName(spec_.title);
  singleClick_ = new QTimer(this);
  singleClick_->setSingleShot(true);
  // The timer is started by a single click on the value text and stopped if a second click
  // follows, so the field opens only when no double click came.
  QObject::connect(singleClick_, &QTimer::timeout, this, [this] { startEditing(); });
  retranslate();
}

// The track and the texts count their clicks separately, so one click on each does not add up to a
// double click. The clock is copied for the first timer and moved into the second, and that order
// has to stay.
void ParamSlider::setClock(ClickTimer::Clock clock) {
  trackClicks_ = ClickTimer(clock);
  textClicks_ = ClickTimer(std::move(clock));
}

// The tooltip is translated only when the spec brings no help text of its own. It is stored as
// text, so this must be called again after a language change.
void ParamSlider::retranslate() {
  setToolTip(spec_.help.isEmpty() ? qs(tr2("Двойной клик — сброс", "Double-click to reset"))
                                  : spec_.help);
}

QString ParamSlider::displayedText() const { return qs(displayText(value_.get(), spec_.format)); }

QFont ParamSlider::valueFont() { return uiFont(12, QFont::Medium, 0, Design::evenDigits); }

// Measures the column once so that the track does not change length as the value changes. An empty
// unit list means the format's own unit. The result is at least 46: a widest text of 51.3 gives
// 52, one of 30 gives 46. ParamSlider calls this on spec_ in its initialiser list, so spec_ must
// be declared before valueWidth_.
double valueColumnWidth(const SliderSpec& spec) {
  const QFontMetricsF metrics(ParamSlider::valueFont());
  const std::vector<std::string> units =
      spec.units.empty() ? std::vector<std::string>{spec.format.unit} : spec.units;
  double widest = 0;
  SliderFormat format = spec.format;
  for (const std::string& unit : units) {
    format.unit = unit;
    // No value between the ends has more digits than the wider end, and digits share one
    // width.
    for (double v : {spec.lo, spec.hi, spec.defaultValue}) {
      widest = std::max(widest, metrics.horizontalAdvance(qs(displayText(v, format))));
    }
  }
  return std::max(46.0, std::ceil(widest));
}

QRectF ParamSlider::titleRect() const { return QRectF(0, 0, spec_.labelWidth, 22); }
QRectF ParamSlider::valueRect() const { return QRectF(width() - valueWidth_, 0, valueWidth_, 22); }
// The track takes what the title and the value leave, with 10 pixels between them. Width 300,
// label 90 and value 46 give a track from 100 that is 144 long. In a widget too narrow for all
// three the length stops at zero.
QRectF ParamSlider::trackRect() const {
  const double x = spec_.labelWidth + 10;
  return QRectF(x, 0, std::max(0.0, width() - valueWidth_ - 10 - x), 22);
}

void ParamSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double v = value_.get();
  const bool modified = isModified(v, spec_.defaultValue);
  p.setFont(uiFont(12, QFont::Normal));
  p.setPen(modified ? c.textPrimary : c.textSecondary);
  p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(spec_.title, Qt::ElideRight,
                                        static_cast<int>(spec_.labelWidth)));
  const QRectF t = trackRect();
  const double f = fraction(v, spec_.lo, spec_.hi);
  const double cy = t.center().y();
  fillRounded(p, QRectF(t.left(), cy - 1.5, t.width(), 3), 1.5, c.trackEmpty);
  fillRounded(p, QRectF(t.left(), cy - 1.5, std::max(t.width() * f, 0.0), 3), 1.5,
              isDragging_ ? c.data : c.trackFill);
  const double d = isDragging_ ? 12 : 10;
  // The knob is centred on the end of the filled part, so at either end of the range half of it
  // reaches beyond the track into the 10 pixel gap.
  const QRectF knob(t.left() + t.width() * f - d / 2, cy - d / 2, d, d);
  p.setBrush(withOpacity(Qt::black, 0.4));
  p.drawEllipse(knob.translated(0, 1));
  p.setBrush(isDragging_ ? c.accent : (hovering_ ? QColor(Qt::white) : c.knob));
  p.drawEllipse(knob);
  // The editing field has a transparent background and covers this same area, so the painted value
  // must be left out while it is open or both texts would show.
  if (!field_) {
    p.setFont(valueFont());
    p.setPen(modified ? c.textPrimary : c.textSecondary);
    // A value set elsewhere beyond the range may still be wider: it shows elided.
    p.drawText(valueRect(), Qt::AlignRight | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(displayedText(), Qt::ElideRight, valueWidth_));
  }
}

void ParamSlider::resizeEvent(QResizeEvent*) {
  if (field_) field_->setGeometry(valueRect().toRect());
}

void ParamSlider::enterEvent(QEnterEvent*) {
  hovering_ = true;
  update();
}

void ParamSlider::leaveEvent(QEvent*) {
  hovering_ = false;
  update();
}

// Serves the press and each move after it. The first call records where the drag began and
// announces the edit before the value is written, so a listener can still read the old value.
void ParamSlider::dragTo(QPointF pos) {
  const QRectF t = trackRect();
  const double x = pos.x() - t.left();
  if (!isDragging_) {
    isDragging_ = true;
    dragStartValue_ = value_.get();
    // Measured from the left end of the track, like x, because dragValue receives both.
    dragStartX_ = pressPos_.x() - t.left();
    if (onEditingChanged_) onEditingChanged_(true);
  }
  // The fine setting is asked for again at each move, so the key may be pressed or released during
  // a drag. An empty fine_ counts as normal speed.
  value_.set(dragValue(x, t.width(), spec_.lo, spec_.hi, fine_ && fine_(), dragStartValue_,
                       dragStartX_));
  update();
}

// Writes the default as a complete edit with its own start and end notice. It must therefore not
// be called while another edit is open.
void ParamSlider::reset() {
  if (onEditingChanged_) onEditingChanged_(true);
  value_.set(spec_.defaultValue);
  if (onEditingChanged_) onEditingChanged_(false);
  update();
}

void ParamSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPointF pos = e->position();
  // Stored before dragTo, which takes the start of the drag from it; mouseReleaseEvent later
  // measures the movement against it.
  pressPos_ = pos;
  const QRectF band = trackRect().adjusted(0, -6, 0, 6);
  // A press on the track moves the value at once, without waiting for a movement. While the text
  // field is open, its area is left out.
  if (band.contains(pos) && !(field_ && valueRect().contains(pos))) {
    pressedTrack_ = true;
    dragTo(pos);
  }
}

void ParamSlider::mouseMoveEvent(QMouseEvent* e) {
  if (pressedTrack_ && (e->buttons() & Qt::LeftButton)) dragTo(e->position());
}

void ParamSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPointF pos = e->position();
  // Horizontal and vertical movement are added up: 2 to the right and 1 down make 3, which no
  // longer counts as a click on the title or the value.
  const double moved = std::abs(pos.x() - pressPos_.x()) + std::abs(pos.y() - pressPos_.y());
  if (pressedTrack_) {
    pressedTrack_ = false;
    if (isDragging_) {
      isDragging_ = false;
      // The drag's edit is closed before a possible reset(), which opens one of its own, so the
      // notices come in separate pairs and are not nested.
      if (onEditingChanged_) onEditingChanged_(false);
    }
    if (trackClicks_.release(moved)) reset();
    update();
    return;
  }
  if (moved >= 3) return;
  // Title and value text: a double click resets; a single click on the value text opens
  // the field once the double-click interval has passed without a second click.
  const bool onTitle = titleRect().contains(pos);
  const bool onValue = !field_ && valueRect().contains(pos);
  if (!onTitle && !onValue) return;
  if (textClicks_.release(moved)) {
    // The first click of the pair may have started the timer. Without this stop the text field
    // would open shortly after the reset.
    singleClick_->stop();
    reset();
  } else if (onValue) {
    singleClick_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  }
}

// Qt's own double-click event is replaced by the clock rule above.
void ParamSlider::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

namespace {
// Commits the field's text when it loses focus or Return is pressed.
class EntryFilter : public QObject {
 public:
  EntryFilter(ParamSlider* owner) : QObject(owner), owner_(owner) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusOut) {
      // The commit waits for the next pass of the event loop, because it hides and discards the
      // very field that is now handling its loss of focus. With owner_ as context the call is
      // dropped if the slider is destroyed first.
      QTimer::singleShot(0, owner_, [o = owner_] { o->commitText(); });
    }
    return false;
  }
  ParamSlider* owner_;
};
}  // namespace

// Opens a text field over the painted value; if one is open already, nothing happens. It ends
// through commitText, reached by Return or by the loss of focus.
void ParamSlider::startEditing() {
  if (field_) return;
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  field_->setFont(valueFont());
  QPalette fp = field_->palette();
  fp.setColor(QPalette::Text, pal().textPrimary);
  fp.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(fp);
  field_->setText(qs(editingText(value_.get(), spec_.format)));
  field_->setGeometry(valueRect().toRect());
  field_->installEventFilter(new EntryFilter(this));
  QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { commitText(); });
  field_->show();
  // The focus is given on the next pass of the event loop. Using the field as context drops the
  // call if it has been deleted by then.
  QTimer::singleShot(0, field_, [f = field_] { f->setFocus(Qt::OtherFocusReason); });
  update();
}

// May well be called twice for one field, since Return commits and hiding the field then takes its
// focus, which asks for another commit. The second call finds no field and returns.
void ParamSlider::commitText() {
  if (!field_) return;
  QLineEdit* f = field_;
  // Cleared before the field is hidden, so a commit caused by hiding it finds nothing to do, and
  // the repaint below shows the painted value again.
  field_ = nullptr;
  const std::string text = f->text().toStdString();
  f->hide();
  f->deleteLater();
  // When typedValue gives no result, the value stays as it was and no edit is announced; the field
  // closes all the same.
  if (const auto v = typedValue(text, spec_.format.percent, spec_.lo, spec_.hi)) {
    if (onEditingChanged_) onEditingChanged_(true);
    value_.set(*v);
    if (onEditingChanged_) onEditingChanged_(false);
  }
  update();
}

// ---- MasterSlider ---------------------------------------------------------------------

MasterSlider::MasterSlider(Binding<double> value, EditingChanged onEditingChanged,
                           std::vector<double> ticks, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      onEditingChanged_(std::move(onEditingChanged)),
      ticks_(std::move(ticks)) {
  // From top to bottom: readout 28, gap 5, bar 22, gap 5, ticks 16, in total 76. barRect starts at
  // 28 + 5 = 33, and the tick labels end at 65 + 11 = 76.
  setMinimumHeight(28 + 5 + 22 + 5 + 16);
}

QRectF MasterSlider::barRect() const { return QRectF(0, 33, width(), 22); }

void MasterSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double v = value_.get();
  const QRectF readout(0, 0, width(), 28);
  p.fillRect(readout, c.cardInset);
  drawBevel(p, readout, false);
  p.setFont(uiFont(22, QFont::Bold, 0, Design::evenDigits));
  p.setPen(c.textPrimary);
  p.drawText(QRectF(8, 0, 44, 28), Qt::AlignRight | Qt::AlignVCenter, qs(masterNumber(v)));
  p.setFont(uiFont(11, QFont::DemiBold));
  p.setPen(c.textTertiary);
  p.drawText(QRectF(58, 0, 20, 28), Qt::AlignLeft | Qt::AlignVCenter, "%");
  p.setFont(uiFont(9.5, QFont::DemiBold, 0.6));
  p.drawText(QRectF(86, 0, width() - 94, 28), Qt::AlignLeft | Qt::AlignVCenter,
             qs(masterMeaning(v)));
  const QRectF bar = barRect();
  const double W = bar.width();
  // NaN is caught separately because it would pass through both std::min and std::max unchanged
  // and reach the geometry. A value of 1.2 fills the bar completely, while the readout still
  // receives 1.2.
  const double cl = std::isnan(v) ? 0 : std::min(std::max(v, 0.0), 1.0);
  const QRectF groove(0, bar.center().y() - 5, W, 10);
  p.fillRect(groove, c.trackEmpty);
  drawBevel(p, groove, false);
  p.fillRect(QRectF(0, groove.top(), std::max(W * cl, 0.0), 10), c.trackFill);
  const QRectF knob(masterKnobOffset(v, W), bar.center().y() - 10, 11, 20);
  p.fillRect(knob, c.knob);
  drawBevel(p, knob, true);
  const double ty = bar.bottom() + 5;
  p.setFont(uiFont(8, QFont::Medium));
  for (double t : ticks_) {
    p.fillRect(QRectF(tickMarkOffset(t, W), ty, 1, 4), c.stroke);
    p.setPen(c.textTertiary);
    p.drawText(QRectF(tickLabelOffset(t, W), ty + 5, 30, 11), Qt::AlignLeft | Qt::AlignTop,
               qs(formatFixed(t * 100, 0)));
  }
}

// The start notice goes out with each position and not just the first, so a listener gets several
// true calls before the single false at release and must not count them as pairs.
void MasterSlider::dragTo(QPointF pos) {
  if (onEditingChanged_) onEditingChanged_(true);
  value_.set(barFraction(pos.x(), barRect().width()));
  update();
}

void MasterSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !barRect().contains(e->position())) return;
  pressed_ = true;
  dragTo(e->position());
}

// Once a press on the bar has begun, the position no longer has to be inside it, so the drag goes
// on when the pointer strays above or below.
void MasterSlider::mouseMoveEvent(QMouseEvent* e) {
  if (pressed_) dragTo(e->position());
}

void MasterSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (onEditingChanged_) onEditingChanged_(false);
}

// ---- LuminanceStrip -------------------------------------------------------------------

LuminanceStrip::LuminanceStrip(Binding<double> position, std::function<double(double)> weight,
                               EditingChanged onEditingChanged, QWidget* parent)
    : QWidget(parent),
      position_(std::move(position)),
      weight_(std::move(weight)),
      onEditingChanged_(std::move(onEditingChanged)) {
  // From top to bottom: 7 for the pointer, 14 for the strip, 5 for the gap and 12 for the labels.
  setMinimumHeight(7 + 14 + 5 + 12);
}

QRectF LuminanceStrip::stripRect() const { return QRectF(0, 7, width(), 14); }

void LuminanceStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF s = stripRect();
  const double W = s.width();
  QPainterPath clip;
  clip.addRoundedRect(s, 4, 4);
  // The rounded clip applies to the ramp and the columns only. It must be lifted before the
  // pointer and the labels are drawn, as both lie outside the strip.
  p.save();
  p.setClipPath(clip);
  QLinearGradient ramp(s.topLeft(), s.topRight());
  ramp.setColorAt(0, QColor(14, 14, 16));
  ramp.setColorAt(1, QColor(242, 242, 244));
  p.fillRect(s, ramp);
  for (int i = 0; i < stripColumns; ++i) {
    // Lays the accent colour over the ramp in columns, stronger or weaker according to the weight
    // at that column's luminance. Without a weight function the weight counts as 0.
    const double o = columnOpacity(weight_ ? weight_(columnLuminance(i)) : 0);
    if (o > 0)
      p.fillRect(QRectF(s.left() + i * W / stripColumns, s.top(), W / stripColumns, s.height()),
                 withOpacity(pal().accent, o));
  }
  p.restore();
  const double x = W * position_.get();
  // A position that is NaN or infinite gives no usable coordinate, so the pointer is left out and
  // the strip is drawn without it.
  if (std::isfinite(x)) {
    // The tip touches the top of the strip at y = 7 and the base lies 6 pixels higher at y = 1,
    // inside the margin kept free above the strip.
    const QPolygonF tri({{x, s.top()}, {x - 4.5, s.top() - 6}, {x + 4.5, s.top() - 6}});
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Qt::black, 0.5));
    p.drawPolygon(tri.translated(0, 0.5));
    p.setBrush(Qt::white);
    p.drawPolygon(tri);
  }
  p.setFont(uiFont(8.5, QFont::DemiBold, 0.5));
  p.setPen(pal().textTertiary);
  const QRectF labels(0, s.bottom() + 5, W, 12);
  p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, "SHADOWS");
  p.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter, "MID");
  p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, "HIGHLIGHTS");
}

// Called for the press and for the moves. The start notice goes out once, before the first write,
// and mouseReleaseEvent sends the matching end.
void LuminanceStrip::dragTo(QPointF pos) {
  if (!dragging_) {
    dragging_ = true;
    if (onEditingChanged_) onEditingChanged_(true);
  }
  position_.set(barFraction(pos.x(), stripRect().width()));
  update();
}

void LuminanceStrip::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && stripRect().contains(e->position())) dragTo(e->position());
}

void LuminanceStrip::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) dragTo(e->position());
}

void LuminanceStrip::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (onEditingChanged_) onEditingChanged_(false);
}

// ---- ColorWheel -----------------------------------------------------------------------

ColorWheel::ColorWheel(QString title, Binding<std::vector<double>> tint,
                       EditingChanged onEditingChanged, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      tint_(std::move(tint)),
      onEditingChanged_(std::move(onEditingChanged)) {
  setFixedSize(66, 66 + 5 + 13);
  retranslate();
}

void ColorWheel::setClock(ClickTimer::Clock clock) { clicks_ = ClickTimer(std::move(clock)); }

void ColorWheel::retranslate() {
  setToolTip(qs(tr2("Тяни от центра: направление — оттенок, расстояние — сила. Двойной щелчок — сброс.",
                    "Drag from the centre: direction is hue, distance is strength. Double-click resets.")));
}

// The wheel's centre is at 33 and a distance of 1 is 27 pixels, so the point (1, 0) lands at (60,
// 33). The handle, 5 pixels in radius with its shadow, then still ends inside the circle of radius
// 33. dragTo applies the inverse and has to use the same numbers.
QPointF ColorWheel::handleCentre() const {
  const WheelPoint pt = pointFrom(tint_.get());
  return QPointF(33 + 27 * pt.x, 33 + 27 * pt.y);
}

// The wheel without its handle, rendered at the painter's pixel ratio and passed through
// the saturation matrix as a whole: ring, grey centre and border alike.
const QImage& ColorWheel::background(qreal ratio) {
  // The border colour is part of the cache key because it is painted into the image: a theme that
  // changes it forces a new image, as does another pixel ratio. Otherwise moving the handle reuses
  // the stored one.
  const QRgb stroke = pal().strokeSoft.rgba();
  if (!background_.isNull() && background_.devicePixelRatio() == ratio &&
      backgroundStroke_ == stroke)
    return background_;
  // Rounded up so a fractional ratio does not cut off the edge: 1.25 gives 82.5 and so 83 pixels.
  // With the ratio set on the image, the painting below works in the same 66 units as the widget.
  const int side = static_cast<int>(std::ceil(66 * ratio));
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(Qt::transparent);
  {
    // The painter lives in a block of its own so that it has finished before the pixels are edited
    // directly and the image is moved into the cache.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 66, 66);
    // QConicalGradient runs counter-clockwise on screen; the stops are given in reverse so
    // the hues run clockwise from red at the right.
    QConicalGradient hue(circle.center(), 0);
    // Position 1 - i / 6 reverses the direction: i = 1, a hue of 60 degrees, sits at 0.833, which
    // is 60 degrees clockwise. The remainder makes i = 6 red again, so the two ends of the
    // gradient meet without a seam.
    for (int i = 0; i <= 6; ++i) hue.setColorAt(1 - i / 6.0, QColor::fromHsvF((i % 6) / 6.f, 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(hue);
    p.drawEllipse(circle);
    // Grey covers the centre fully and fades out towards the rim, so colour grows with the
    // distance from the centre.
    QRadialGradient grey(circle.center(), 33);
    grey.setColorAt(0, QColor::fromRgbF(0.55f, 0.55f, 0.55f, 1));
    grey.setColorAt(1, QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0));
    p.setBrush(grey);
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal().strokeSoft, 1));
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  // Premultiplied pixels filter as they are: the matrix has no offsets and, below full
  // saturation, no negative coefficients, so a result never exceeds its alpha.
  const ColourMatrix m = saturationMatrix(wheelSaturation);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = row[x];
      const int a = qAlpha(px);
      // Fully transparent pixels outside the circle hold no colour to convert.
      if (a == 0) continue;
      const auto out = applyMatrix(m, {qRed(px) / 255.0, qGreen(px) / 255.0, qBlue(px) / 255.0},
                                   a / 255.0);
      auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
      row[x] = qRgba(byte(out[0]), byte(out[1]), byte(out[2]), a);
    }
  }
  // The reference returned points at this member, so it is valid until the next call that rebuilds
  // the image.
  background_ = std::move(img);
  backgroundStroke_ = stroke;
  return background_;
}

void ColorWheel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn for the surface actually painted (an image of another pixel ratio when the
  // widget is rendered into one).
  const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : p.device();
  p.drawImage(QRectF(0, 0, 66, 66), background(target->devicePixelRatioF()));
  const QPointF h = handleCentre();
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(Qt::black, 0.4));
  p.drawEllipse(h, 5, 5);
  p.setBrush(Qt::white);
  p.setPen(QPen(withOpacity(Qt::black, 0.65), 1));
  p.drawEllipse(h, 4, 4);
  p.setFont(uiFont(9.5, QFont::DemiBold, 0.6));
  p.setPen(isNeutral(tint_.get()) ? pal().textTertiary : pal().textPrimary);
  // The rectangle is wider than the widget but shares its centre, -20 + 53 = 33, so a title that
  // is too long loses the same amount on both sides.
  p.drawText(QRectF(-20, 71, 106, 13), Qt::AlignCenter, title_);
}

// Turns the position into an offset from the centre, in units of 27 pixels, and lets tintFrom make
// the tint from it. The start notice is sent once for each drag, before the first write.
void ColorWheel::dragTo(QPointF pos) {
  if (!dragging_) {
    dragging_ = true;
    if (onEditingChanged_) onEditingChanged_(true);
  }
  tint_.set(tintFrom((pos.x() - 33) / 27, (pos.y() - 33) / 27));
  update();
}

void ColorWheel::mousePressEvent(QMouseEvent* e) {
  const QPointF d = e->position() - QPointF(33, 33);
  // Compares squared distances, so the corners of the square do not react: a press at (5, 5) gives
  // 28 * 28 * 2 = 1568, more than 33 * 33 = 1089.
  if (e->button() != Qt::LeftButton || d.x() * d.x() + d.y() * d.y() > 33 * 33) return;
  pressPos_ = e->position();
  dragTo(e->position());
}

void ColorWheel::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) dragTo(e->position());
}

void ColorWheel::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (onEditingChanged_) onEditingChanged_(false);
  const QPointF pos = e->position();
  const double moved = std::abs(pos.x() - pressPos_.x()) + std::abs(pos.y() - pressPos_.y());
  // The drag's edit has been closed above, so the reset is announced as a second edit. The presses
  // of a double click have already moved the tint by then, and the reset overwrites that.
  if (clicks_.release(moved)) {
    if (onEditingChanged_) onEditingChanged_(true);
    tint_.set({1, 1, 1});
    if (onEditingChanged_) onEditingChanged_(false);
    update();
  }
}

// ---- SectionCard ----------------------------------------------------------------------

SectionCard::SectionCard(QString title, Binding<bool> expanded,
                         std::optional<Binding<bool>> enabled, std::function<void()> onReset,
                         bool modified, std::function<QWidget*()> content, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      expanded_(std::move(expanded)),
      enabled_(std::move(enabled)),
      onReset_(std::move(onReset)),
      modified_(modified),
      content_(std::move(content)),
      reveal_(
          this, Motion::cardMs, expanded_.get() ? 1 : 0,
          [this](double) {
            fitHeight();
            update();
          },
          [this] {
            // Runs when the card has finished rolling up or down. If body_ is null the card is
            // closed and the rows kept for the animation can go; if it was reopened on the way,
            // the sheet holds the new body and keeps it.
            if (!body_) sheet_->setContent(nullptr);
            fitHeight();
          }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(13, 39, 13, 12);
  layout->setSpacing(0);
  // The callbacks of reveal_ use sheet_. Tween's constructor calls neither of them, so creating
  // the sheet here is early enough, as long as it comes before rebuild().
  sheet_ = new Unroll(this);
  layout->addWidget(sheet_);
  if (enabled_) {
    // The switch gets a wrapped setter, so that a click also rebuilds the card and dims or revives
    // the body at once.
    toggle_ = new SectionToggle(
        {enabled_->get, [this](bool on) {
           enabled_->set(on);
           rebuild();
         }},
        QString(), this);
  }
  if (onReset_) reset_ = new ResetButton(QString(), onReset_, this);
  rebuild();
}

void SectionCard::setModified(bool modified) {
  if (modified == modified_) return;
  modified_ = modified;
  update();
}

// The clickable part of the header, which is also the area paintEvent draws in: chevron 9, gap 7,
// title, and with the mark another 7 + 4. A title 60 wide gives 76, or 87 when modified. The font
// must be the one used in paintEvent.
QRectF SectionCard::disclosureRect() const {
  const QFontMetricsF m(uiFont(10.5, QFont::DemiBold, 0.9));
  double w = 9 + 7 + m.horizontalAdvance(title_);
  if (modified_) w += 7 + 4;
  return QRectF(12, 11, w, 17);
}

// Brings the card in line with its bindings: builds or drops the body, sets its dimming and starts
// the animation. It can be called at any time after a binding changed, since a card already in the
// right state keeps its body.
void SectionCard::rebuild() {
  const bool open = expanded_.get();
  if (toggle_) {
    toggle_->setToolTip(qs(tr2("Включить секцию", "Enable section")));
    // Counted from the right edge: margin 12, switch 30, and 28 for the reset button of 20 with a
    // gap of 8. At width 300 that is 258, or 230 with the button. resizeEvent uses the same
    // numbers.
    toggle_->move(width() - 12 - 30 - (reset_ ? 28 : 0), 11);
  }
  if (reset_) {
    reset_->setToolTip(qs(tr2("Сбросить", "Reset")));
    reset_->move(width() - 12 - 20, 9);
  }
  if (toggle_) toggle_->follow();
  if (open && !body_ && content_) {
    // The body is built anew at each opening, so state held only in its widgets does not outlast a
    // collapse.
    body_ = content_();
    sheet_->setContent(body_);  // a body still rolling up goes at once
  } else if (!open && body_) {
    // Collapsing discards the rows and their local state; they take no input while they
    // roll up and are deleted when the card is closed.
    QWidget* leaving = body_;
    // From here on body_ is null while the sheet still shows the old widget. Code that means the
    // open state must test body_, and code that means what is visible must ask sheet_.
    body_ = nullptr;
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    for (QWidget* w : leaving->findChildren<QWidget*>())
      w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  if (body_) {
    const bool live = !enabled_ || enabled_->get();
    body_->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    for (QWidget* w : body_->findChildren<QWidget*>())
      w->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    // An opaque body carries no effect: an effect repaints the body through an offscreen
    // pixmap at every change and misplaces children when the card is rendered to an image.
    if (live) {
      // Qt deletes the effect that is being replaced, so passing null also frees the dimming.
      body_->setGraphicsEffect(nullptr);
    } else {
      auto* effect = new QGraphicsOpacityEffect(body_);
      effect->setOpacity(0.4);
      body_->setGraphicsEffect(effect);
    }
    body_->show();
  }
  // The lower margin exists only while open, so that a closed card can shrink to its 39 pixel
  // header.
  layout()->setContentsMargins(13, 39, 13, body_ ? 12 : 0);
  // Must come after the body and the margins are settled: with instant motion the callbacks run
  // inside this call, and they measure the card and may drop the old content.
  reveal_.to(open ? 1 : 0);
  // Needed in addition to the callbacks, because to() calls none when the target is already
  // reached, as on the first rebuild or when only the enabled state changed.
  fitHeight();
  update();
}

// The card's height: the header plus the shown part of the body while it unrolls or rolls
// up; the header and the whole body at rest.
void SectionCard::fitHeight() {
  // An empty sheet is hidden so the layout leaves it out.
  sheet_->setVisible(sheet_->content() != nullptr);
  const int open = sheet_->content() ? 39 + sheet_->sizeHint().height() + 12 : 39;
  if (reveal_.running()) {
    // Equal minimum and maximum pin the height for this frame. A body 100 high makes the full card
    // 39 + 100 + 12 = 151; halfway through it is 39 + 0.5 * 112 = 95.
    const int h = static_cast<int>(std::lround(39 + reveal_.value() * (open - 39)));
    setMinimumHeight(h);
    setMaximumHeight(h);
  } else {
    // At rest an open card has only a lower bound, so its parent's layout may stretch it, while a
    // closed one is fixed at the header's 39.
    setMinimumHeight(body_ ? open : 39);
    setMaximumHeight(body_ ? QWIDGETSIZE_MAX : 39);
  }
}

void SectionCard::resizeEvent(QResizeEvent*) {
  // The switch and the reset button sit at the right edge.
  if (toggle_) toggle_->move(width() - 12 - 30 - (reset_ ? 28 : 0), 11);
  if (reset_) reset_->move(width() - 12 - 20, 9);
}

bool SectionCard::eventFilter(QObject*, QEvent*) { return false; }

void SectionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double r = cornerRadius(12);
  fillRounded(p, rect(), r, c.cardFill);
  const QRectF d = disclosureRect();
  p.save();
  p.translate(d.left() + 4.5, d.center().y());
  // At 1 the chevron points down; at 0 it is turned a quarter counter-clockwise and points right.
  // It uses the same value as the height, so the two move together.
  p.rotate(-90 * (1 - reveal_.value()));
  drawGlyph(p, "chevron.down", QRectF(-4.5, -4.5, 9, 9), 9, c.textTertiary);
  p.restore();
  p.setFont(uiFont(10.5, QFont::DemiBold, 0.9));
  p.setPen(c.textPrimary);
  const QFontMetricsF m(p.font());
  p.drawText(QRectF(d.left() + 16, d.top(), m.horizontalAdvance(title_) + 2, d.height()),
             Qt::AlignLeft | Qt::AlignVCenter, title_);
  if (modified_) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.mark);
    p.drawEllipse(QRectF(d.right() - 4, d.center().y() - 2, 4, 4));
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c.strokeSoft, 1));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

// Only the chevron, title and mark react; the rest of the header does not toggle the card. The new
// state is read back in rebuild(), so a setter that refuses leaves the card as it is.
void SectionCard::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && disclosureRect().contains(e->position())) {
    expanded_.set(!expanded_.get());
    rebuild();
  }
}

}  // namespace kinoro::views
