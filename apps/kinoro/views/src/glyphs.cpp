// The symbols the controls draw, as paths in a unit box.

#include "kinoro/views/controls.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>

#include <cmath>

namespace kinoro::views {

QStringList glyphNames() {
  return {"arrow.counterclockwise", "chevron.down", "play.fill", "pause.fill", "star",
          "star.fill", "square.and.arrow.up", "slider.horizontal.3", "gearshape",
          // the main window's bars and preview
          "folder", "arrow.uturn.backward", "arrow.uturn.forward", "rectangle.split.2x1",
          "shuffle", "photo.on.rectangle.angled", "chevron.left", "chevron.right"};
}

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
    p = stroke(QTransform().translate(0.61, 0.39).rotate(-8).translate(-0.61, -0.39).map(back),
               0.05);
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
    for (int i = 0; i < 3; ++i) p.addEllipse(QPointF(0.3 + 0.2 * i, 0.2 + 0.3 * i), 0.1, 0.1);
  } else if (name == "gearshape") {
    QPolygonF teeth;
    for (int i = 0; i < 32; ++i) {
      const double a = i * M_PI / 16;
      const double r = (i / 2) % 2 ? 0.36 : 0.48;
      teeth << QPointF(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    p.addPolygon(teeth);
    p.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
    p = p.subtracted(hole);
  }
  return p;
}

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
  if (unit.isEmpty()) p.drawEllipse(square.adjusted(size * .3, size * .3, -size * .3, -size * .3));
  else p.drawPath(t.map(unit));
  p.restore();
}

}  // namespace kinoro::views
