// Text wrapped to a width on a limited number of lines.

#include "kinoro/views/controls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kinoro::views {

QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList lines;
  if (text.isEmpty() || maxLines < 1) return lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width must be set before the line's length is read, as it decides where the line breaks.
    line.setLineWidth(width);
    // The last allowed line takes all the remaining text, not just what the layout put on it, so
    // the ellipsis appears when something is left over. With maxLines 3 this happens once two
    // lines are stored.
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

void LinesLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  // New text may wrap to a different number of lines, so the layout has to ask for the height
  // again.
  updateGeometry();
  update();
}

int LinesLabel::heightForWidth(int width) const {
  // Counts at least one line, so an empty label keeps its height.
  const qsizetype n = std::max<qsizetype>(1, wrappedLines(text_, font_, width, maxLines_).size());
  return static_cast<int>(std::ceil(static_cast<double>(n) * QFontMetricsF(font_).lineSpacing()));
}

QSize LinesLabel::sizeHint() const {
  const int w = static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_)));
  // Before the widget has a width, the text's full unwrapped width stands in.
  return QSize(w, heightForWidth(width() > 0 ? width() : w));
}

QSize LinesLabel::minimumSizeHint() const {
  return QSize(0, static_cast<int>(std::ceil(QFontMetricsF(font_).lineSpacing())));
}

void LinesLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  p.setPen(colour_);
  // The same spacing as in heightForWidth, so the lines fill the height it asked for.
  const double step = QFontMetricsF(font_).lineSpacing();
  double y = 0;
  for (const QString& line : lines()) {
    p.drawText(QRectF(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += step;
  }
}

}  // namespace kinoro::views
