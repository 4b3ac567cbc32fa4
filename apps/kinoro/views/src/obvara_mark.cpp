// The application's mark.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kinoro::views {

using namespace detail;

ObvaraMark::ObvaraMark(double size, QWidget* parent) : QWidget(parent) {
  // Rounds up so that a fractional size is not cut short: 33.2 gives a 34 by 34 widget.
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
  // The two strokes overlap in the middle and run in the same direction. Winding fill joins them,
  // where the odd-even rule would leave a hole at the crossing.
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
  // The clip confines the black bars to the strokes; without it they would run across the
  // background too.
  p.setClipPath(cross);
  for (double y : g.cutY) p.fillRect(QRectF(0, y, s, g.barHeight), Qt::black);
}

}  // namespace kinoro::views
