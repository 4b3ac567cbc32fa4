#include "kinoro/views/panels/panel_widgets.h"

#include "kinoro/app/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>

namespace kinoro::views::panels {
namespace {

const app::Palette& pal() { return app::Theme::current(); }

QPainterPath stroked(const QPainterPath& line, double width) {
  QPainterPathStroker s;
  s.setWidth(width);
  s.setCapStyle(Qt::RoundCap);
  s.setJoinStyle(Qt::RoundJoin);
  return s.createStroke(line);
}

QPainterPath ring(QPointF centre, double radius, double width) {
  QPainterPath c;
  c.addEllipse(centre, radius, radius);
  return stroked(c, width);
}

QPainterPath speakerBody() {
  QPainterPath p;
  p.addPolygon(QPolygonF(
      {{0.06, 0.36}, {0.24, 0.36}, {0.46, 0.14}, {0.46, 0.86}, {0.24, 0.64}, {0.06, 0.64}}));
  p.closeSubpath();
  return p;
}

QPainterPath wave(double radius) {
  QPainterPath arc;
  const QRectF box(0.46 - radius, 0.5 - radius, 2 * radius, 2 * radius);
  arc.arcMoveTo(box, -50);
  arc.arcTo(box, -50, 100);
  return stroked(arc, 0.08);
}

// The panels' symbols in a unit box; empty for names they do not draw.
QPainterPath panelGlyph(const QString& name) {
  QPainterPath p;
  p.setFillRule(Qt::WindingFill);
  if (name == "circle") {
    p = ring({0.5, 0.5}, 0.42, 0.09);
  } else if (name == "largecircle.fill.circle") {
    p = ring({0.5, 0.5}, 0.42, 0.09);
    p.addEllipse(QPointF(0.5, 0.5), 0.22, 0.22);
  } else if (name == "magnifyingglass") {
    p = ring({0.42, 0.42}, 0.28, 0.1);
    QPainterPath handle;
    handle.moveTo(0.63, 0.63);
    handle.lineTo(0.9, 0.9);
    p.addPath(stroked(handle, 0.13));
  } else if (name == "xmark.circle.fill") {
    p.addEllipse(QPointF(0.5, 0.5), 0.48, 0.48);
    QPainterPath cross;
    cross.moveTo(0.33, 0.33);
    cross.lineTo(0.67, 0.67);
    cross.moveTo(0.67, 0.33);
    cross.lineTo(0.33, 0.67);
    p = p.subtracted(stroked(cross, 0.11));
  } else if (name == "photo") {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.06, 0.16, 0.88, 0.68), 0.1, 0.1);
    p = stroked(frame, 0.07);
    p.addPolygon(QPolygonF({{0.14, 0.76}, {0.4, 0.44}, {0.58, 0.64}, {0.68, 0.54}, {0.86, 0.76}}));
    p.closeSubpath();
    p.addEllipse(QPointF(0.7, 0.34), 0.07, 0.07);
  } else if (name == "plus") {
    QPainterPath cross;
    cross.moveTo(0.5, 0.12);
    cross.lineTo(0.5, 0.88);
    cross.moveTo(0.12, 0.5);
    cross.lineTo(0.88, 0.5);
    p = stroked(cross, 0.14);
  } else if (name == "backward.frame.fill") {
    p.addRect(0.1, 0.14, 0.14, 0.72);
    p.addPolygon(QPolygonF({{0.9, 0.14}, {0.9, 0.86}, {0.3, 0.5}}));
    p.closeSubpath();
  } else if (name == "forward.frame.fill") {
    p.addRect(0.76, 0.14, 0.14, 0.72);
    p.addPolygon(QPolygonF({{0.1, 0.14}, {0.1, 0.86}, {0.7, 0.5}}));
    p.closeSubpath();
  } else if (name == "speaker.wave.1.fill") {
    p = speakerBody();
    p.addPath(wave(0.2));
  } else if (name == "speaker.wave.2.fill") {
    p = speakerBody();
    p.addPath(wave(0.2));
    p.addPath(wave(0.38));
  } else if (name == "speaker.slash.fill") {
    p = speakerBody();
    QPainterPath slash;
    slash.moveTo(0.1, 0.08);
    slash.lineTo(0.92, 0.92);
    p.addPath(stroked(slash, 0.08));
  }
  return p;
}

}  // namespace

QStringList panelGlyphNames() {
  return {"magnifyingglass",     "xmark.circle.fill",  "photo",
          "plus",                "circle",             "largecircle.fill.circle",
          "backward.frame.fill", "forward.frame.fill", "speaker.wave.1.fill",
          "speaker.wave.2.fill", "speaker.slash.fill"};
}

void drawPanelGlyph(QPainter& p, const QString& name, const QRectF& box, double size,
                    const QColor& colour) {
  const QPainterPath unit = panelGlyph(name);
  if (unit.isEmpty()) {
    drawGlyph(p, name, box, size, colour);
    return;
  }
  const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  QTransform t;
  t.translate(square.left(), square.top());
  t.scale(size, size);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(t.map(unit));
  p.restore();
}

// ---- PanelIconButton --------------------------------------------------------------------

PanelIconButton::PanelIconButton(QString systemName, QString help, std::function<void()> action,
                                 QWidget* parent)
    : HoverButton(std::move(action), parent), name_(std::move(systemName)) {
  setToolTip(help);
  setFixedSize(30, 28);
}

void PanelIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  p.setPen(Qt::NoPen);
  p.setBrush(app::Theme::buttonFill(false, hovering_));
  const double radius = cornerRadius(7);
  p.drawRoundedRect(r, radius, radius);
  drawPanelGlyph(p, name_, r, 13, pal().textSecondary);
  drawBevel(p, r, true);
}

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
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

double ChoiceRow::padH() const { return style_.horizontalPadding.value_or(style_.padding); }

double ChoiceRow::textLeft() const { return padH() + style_.markSize + kSpacing; }

QRectF ChoiceRow::noteRect(double width) const {
  const QFontMetricsF title(choiceTitleFont());
  const double left = textLeft();
  if (style_.stacked) {
    const double w = std::max(1.0, width - left - padH());
    const QRectF bound = QFontMetricsF(choiceNoteFont())
                             .boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, note_);
    return QRectF(left, style_.padding + title.height() + 1, w, bound.height());
  }
  const double x = left + style_.titleWidth.value_or(title.horizontalAdvance(title_)) + kSpacing;
  return QRectF(x, 0, std::max(1.0, width - x - padH()), 0);
}

int ChoiceRow::heightForWidth(int width) const {
  const QFontMetricsF title(choiceTitleFont());
  if (style_.stacked) {
    const QRectF n = noteRect(width);
    return static_cast<int>(std::ceil(n.bottom() + style_.padding));
  }
  const double line = std::max(title.height(), QFontMetricsF(choiceNoteFont()).height());
  return static_cast<int>(std::ceil(line + 2 * style_.padding));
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
  const double markCentreY = style_.stacked ? r.center().y() : r.center().y();
  drawPanelGlyph(p, on_ ? "largecircle.fill.circle" : "circle",
                 QRectF(padH(), markCentreY - style_.markSize / 2, style_.markSize,
                        style_.markSize),
                 style_.markSize, on_ ? c.accent : c.textTertiary);
  const QFontMetricsF titleMetrics(choiceTitleFont());
  const double left = textLeft();
  p.setFont(choiceTitleFont());
  p.setPen(c.textPrimary);
  if (style_.stacked) {
    const QRectF n = noteRect(r.width());
    const double block = n.bottom() - style_.padding;
    const double top = (r.height() - block) / 2;
    p.drawText(QRectF(left, top, n.width(), titleMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(choiceNoteFont());
    p.setPen(c.textTertiary);
    p.drawText(n.translated(0, top - style_.padding), Qt::TextWordWrap | Qt::AlignLeft, note_);
    return;
  }
  const double titleWidth = style_.titleWidth.value_or(titleMetrics.horizontalAdvance(title_));
  p.drawText(QRectF(left, 0, titleWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
  const QRectF n = noteRect(r.width());
  p.setFont(choiceNoteFont());
  p.setPen(c.textTertiary);
  p.drawText(QRectF(n.left(), 0, n.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(choiceNoteFont()).elidedText(note_, Qt::ElideRight, n.width()));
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
  button->setAutoDefault(isDefault);
  QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

QBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

void fillWithPanel(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, pal().panel);
  widget->setPalette(palette);
}

}  // namespace kinoro::views::panels
