/*
 * Provides the widgets that panels and sheets share: a choice row with a round mark, coloured
 * labels, push buttons, and a sheet whose title and buttons stay put around a scrolling middle.
 * The row measures and paints through the same helpers, so the height it reports for a width fits
 * the text it later draws. It reads the theme's colours at each paint, while labels and filled
 * panels copy them into a palette when they are made. A sheet is stacked from top to bottom: the
 * constructor places title and scroll area, and the buttons are appended afterwards.
 */
#include "kinoro/views/panels/panel_widgets.h"

#include "kinoro/app/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kinoro::views::panels {
namespace {

const app::Palette& pal() { return app::Theme::current(); }

}  // namespace

// ---- ChoiceRow ----------------------------------------------------------------------------

namespace {
QFont choiceTitleFont() { return uiFont(12, QFont::Medium); }
QFont choiceNoteFont() { return uiFont(10, QFont::Normal); }
constexpr double kSpacing = 10;
}  // namespace

ChoiceRow::ChoiceRow(QString title, QString note, bool on, ChoiceStyle style,
                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      title_(std::move(title)),
      note_(std::move(note)),
      on_(on),
      style_(style) {
  setCursor(Qt::ArrowCursor);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The note wraps, so the height depends on the width; without this flag a layout would not ask
  // heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    // Calling an empty std::function throws, so a row made without an action just ignores the
    // click. The click does not touch on_ either; the mark keeps the state given at construction.
    if (action) action();
  });
}

double ChoiceRow::padH() const { return style_.horizontalPadding.value_or(style_.padding); }

// With a padding of 12 and a mark of 16 the text starts at 12 + 16 + 10 = 38.
double ChoiceRow::textLeft() const { return padH() + style_.markSize + kSpacing; }

double ChoiceRow::noteLeft() const {
  if (style_.stacked) return textLeft();
  // A fixed titleWidth lets the notes of several rows start at the same x; otherwise each note
  // follows its own measured title.
  const double title = style_.titleWidth.value_or(
      QFontMetricsF(choiceTitleFont()).horizontalAdvance(title_));
  return textLeft() + title + kSpacing;
}

double ChoiceRow::noteWidth(double width) const {
  // A row narrower than its title and margins would give a negative width; the floor of 1 keeps
  // the wrapping and the drawing rectangle valid.
  return std::max(1.0, width - noteLeft() - padH());
}

QStringList ChoiceRow::noteLines(double width) const {
  // The line limit is the largest int, so a long note makes the row taller instead of being cut.
  return wrappedLines(note_, choiceNoteFont(), noteWidth(width), std::numeric_limits<int>::max());
}

double ChoiceRow::noteHeight(double width) const {
  const QFontMetricsF note(choiceNoteFont());
  // An empty note still counts as one line. Three lines take two line spacings plus one font
  // height, as no leading follows the last.
  const qsizetype lines = std::max<qsizetype>(1, noteLines(width).size());
  return static_cast<double>(lines - 1) * note.lineSpacing() + note.height();
}

int ChoiceRow::heightForWidth(int width) const {
  const double title = QFontMetricsF(choiceTitleFont()).height();
  const double note = noteHeight(width);
  // The 1 is the gap between title and note; paintEvent() uses the same number, and the two must
  // change together.
  const double content = style_.stacked ? title + 1 + note : std::max(title, note);
  // Rounded up so that a fraction is not clipped: 30.2 of content with a padding of 8 gives 46.2,
  // hence 47.
  return static_cast<int>(std::ceil(content + 2 * style_.padding));
}

QSize ChoiceRow::sizeHint() const { return QSize(360, heightForWidth(360)); }
QSize ChoiceRow::minimumSizeHint() const { return QSize(120, heightForWidth(360)); }

void ChoiceRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const QRectF r = rect();
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? c.accentSoft : c.cardFill);
  p.drawRoundedRect(r, 8, 8);
  if (showsKeyboardFocus(this)) drawFocusRing(p, r, 8);
  drawGlyph(p, on_ ? "largecircle.fill.circle" : "circle",
            QRectF(padH(), r.center().y() - style_.markSize / 2, style_.markSize, style_.markSize),
            style_.markSize, on_ ? c.accent : c.textTertiary);
  const double titleHeight = QFontMetricsF(choiceTitleFont()).height();
  const QFontMetricsF noteMetrics(choiceNoteFont());
  const QStringList lines = noteLines(r.width());
  const double noteBlock = noteHeight(r.width());
  // The title and the note's block are centred in the row: stacked one over the other, or
  // side by side.
  const double titleTop = style_.stacked ? (r.height() - (titleHeight + 1 + noteBlock)) / 2
                                         : (r.height() - titleHeight) / 2;
  double noteTop = style_.stacked ? titleTop + titleHeight + 1 : (r.height() - noteBlock) / 2;
  const double left = textLeft();
  // Side by side, this takes noteLeft() back to the title's own width, fixed or measured.
  const double titleWidth =
      style_.stacked ? std::max(1.0, r.width() - left - padH()) : noteLeft() - kSpacing - left;
  p.setFont(choiceTitleFont());
  p.setPen(c.textPrimary);
  p.drawText(QRectF(left, titleTop, titleWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             title_);
  p.setFont(choiceNoteFont());
  p.setPen(c.textTertiary);
  for (const QString& line : lines) {
    p.drawText(QRectF(noteLeft(), noteTop, noteWidth(r.width()), noteMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, line);
    // Steps by the same line spacing that noteHeight() counted, so the block ends where the row
    // was measured to end.
    noteTop += noteMetrics.lineSpacing();
  }
}

// ---- Labels and frame -----------------------------------------------------------------

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap,
                  QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  label->setPalette(palette);
  label->setWordWrap(wrap);
  // Text that looks like markup, such as a typed name with angle brackets, is shown as it stands.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* sheetTitle(const QString& text) {
  return makeLabel(text, uiFont(15, QFont::DemiBold), pal().textPrimary);
}

QLabel* sectionHeader(const QString& text) {
  return makeLabel(text, uiFont(10.5, QFont::DemiBold, 0.9), pal().textTertiary);
}

QPushButton* pushButton(const QString& text, bool isDefault, std::function<void()> action) {
  auto* button = new QPushButton(text);
  button->setDefault(isDefault);
  // Buttons in a dialog are auto-default unless told otherwise, and one that has the focus would
  // then take Return from the default button.
  button->setAutoDefault(isDefault);
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

QBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  // The stretch comes first and pushes the buttons to the right, in the order given.
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

void fillWithPanel(QWidget* widget) {
  // A child widget does not paint its own background unless asked, so the palette colour alone
  // would show nothing.
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, pal().panel);
  widget->setPalette(palette);
}

// ---- SheetFrame ---------------------------------------------------------------------------

namespace {

constexpr int kSheetPadding = 20;

// Asks for the content's whole height at the sheet's width, so that a sheet with room
// scrolls nothing; the toolkit's own hint stops at a few dozen lines.
class SheetScroll : public QScrollArea {
 public:
  explicit SheetScroll(int width) : width_(width) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Tab goes from control to control; the area scrolls to the one that takes the keys.
    setFocusPolicy(Qt::NoFocus);
  }

  QSize sizeHint() const override {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    // Wrapped content has its true height only for a given width, so it is asked at the sheet's
    // width; other content gives its plain hint.
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width_)
                                                    : content->sizeHint().height();
    return QSize(width_, height + 2 * frameWidth());
  }

 private:
  int width_;
};

}  // namespace

SheetFrame::SheetFrame(QLabel* title, int width, int spacing, QWidget* parent)
    : QWidget(parent), title_(title), spacing_(spacing) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  auto* top = new QVBoxLayout;
  // The bottom margin equals the spacing, so the title stands as far from the content as the
  // content's items from each other.
  top->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, spacing);
  top->addWidget(title);
  column_->addLayout(top);

  scroll_ = new SheetScroll(width);
  auto* inner = new QWidget;
  fillWithPanel(inner);
  content_ = new QVBoxLayout(inner);
  content_->setContentsMargins(kSheetPadding, 0, kSheetPadding, 0);
  content_->setSpacing(spacing);
  // The inner widget has its layout before it is handed over, as QScrollArea expects; the scroll
  // area owns it from here on.
  scroll_->setWidget(inner);
  // Only the scroll area stretches, so spare height goes to the content and a lack of it is met by
  // scrolling.
  column_->addWidget(scroll_, 1);
}

void SheetFrame::setButtons(QBoxLayout* row) {
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(kSheetPadding, spacing_, kSheetPadding, kSheetPadding);
  bottom->addLayout(row);
  column_->addLayout(bottom);
}

}  // namespace kinoro::views::panels
