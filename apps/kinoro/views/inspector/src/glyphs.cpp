/*
 * Paints small symbols as strokes or one filled path, with points given as fractions of a square
 * centred in the caller's box, so a single description serves at any size.
 */
#include "glyphs.h"

#include <QPainterPath>
#include <QPen>

namespace kinoro::inspector {

void drawSymbol(QPainter& p, Symbol symbol, const QRectF& box, double size, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  auto at = [&r](double x, double y) { return QPointF(r.left() + x * r.width(), r.top() + y * r.height()); };
  // The stroke grows with the symbol but is at least 1 wide: size 12 gives 1.32, while size 8.5
  // would give 0.935 and is raised to 1.
  QPen pen(colour, std::max(1.0, size * 0.11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF frame(at(0.08, 0.08), at(0.92, 0.92));
  switch (symbol) {
    case Symbol::square:
      p.drawRoundedRect(frame, size * 0.18, size * 0.18);
      break;
    case Symbol::checkmarkSquareFill: {
      QPainterPath outline;
      outline.addRoundedRect(frame, size * 0.18, size * 0.18);
      QPainterPath tick;
      tick.moveTo(at(0.27, 0.52));
      tick.lineTo(at(0.43, 0.68));
      tick.lineTo(at(0.73, 0.33));
      QPainterPathStroker stroker;
      stroker.setWidth(size * 0.13);
      stroker.setCapStyle(Qt::RoundCap);
      stroker.setJoinStyle(Qt::RoundJoin);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      // The tick is widened into an outline and cut out of the square, so whatever lies behind
      // shows through it and no second colour is needed.
      p.drawPath(outline.subtracted(stroker.createStroke(tick)));
      break;
    }
    case Symbol::arrowDownToLineCompact:
      p.drawLine(at(0.5, 0.1), at(0.5, 0.66));
      p.drawPolyline(QPolygonF({at(0.26, 0.44), at(0.5, 0.68), at(0.74, 0.44)}));
      p.drawLine(at(0.2, 0.9), at(0.8, 0.9));
      break;
    case Symbol::pencil:
      p.drawPolygon(QPolygonF({at(0.72, 0.1), at(0.9, 0.28), at(0.34, 0.84), at(0.1, 0.9),
                               at(0.16, 0.66)}));
      break;
    case Symbol::xmark:
      p.drawLine(at(0.2, 0.2), at(0.8, 0.8));
      p.drawLine(at(0.8, 0.2), at(0.2, 0.8));
      break;
  }
  p.restore();
}

}  // namespace kinoro::inspector
