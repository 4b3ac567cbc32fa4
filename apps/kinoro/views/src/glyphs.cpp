// The one set of symbols every view draws: each a filled path in a unit box, listed once
// by name in a table. Lines become outlines (QPainterPathStroker) so a symbol is always
// one fill in one colour.

#include "kinoro/views/glyphs.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>

#include <cmath>

namespace kinoro::views {
namespace {

// The outline of a line of the given width, with round caps and joins.
QPainterPath stroked(const QPainterPath& line, double width) {
  // The outline lies half the width on either side of the line, so a line at 0.08 drawn 0.09 wide
  // has its outer edge at 0.035. Keep points at least half a width inside the unit box.
  QPainterPathStroker s;
  s.setWidth(width);
  s.setCapStyle(Qt::RoundCap);
  s.setJoinStyle(Qt::RoundJoin);
  return s.createStroke(line);
}

// The new path keeps Qt's default even-odd fill rule, so a shape later added on top of it cuts a
// hole where the two overlap.
QPainterPath filled(const QPolygonF& polygon) {
  QPainterPath p;
  p.addPolygon(polygon);
  p.closeSubpath();
  return p;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath p;
  bool first = true;
  for (const QPointF& pt : points) {
    // The first point has to be a move: a lineTo on an empty path would start from (0, 0) and add
    // a stray line from the corner.
    if (first) p.moveTo(pt);
    else p.lineTo(pt);
    first = false;
  }
  return p;
}

// The width straddles the radius: radius 0.28 with width 0.1 inks from 0.23 to 0.33 and leaves the
// middle open.
QPainterPath ring(QPointF centre, double radius, double width) {
  QPainterPath c;
  c.addEllipse(centre, radius, radius);
  return stroked(c, width);
}

// Ten corners 36 degrees apart alternate between radius 0.5 and 0.2. The angle starts at -90
// degrees, which is straight up because y grows downwards, so the first corner is (0.5, 0.02). The
// centre sits at 0.52 because the two lower points reach down only about 0.40, ending near 0.92.
QPainterPath star() {
  QPolygonF poly;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5;
    const double r = i % 2 ? 0.2 : 0.5;
    poly << QPointF(0.5 + r * std::cos(a), 0.52 + r * std::sin(a));
  }
  return filled(poly);
}

// The two directions mirror each other about x = 0.5: 0.66 and 0.3 become 0.34 and 0.7. Change
// both values of a pair together.
QPainterPath chevron(bool left) {
  return stroked(polyline({{left ? 0.66 : 0.34, 0.15}, {left ? 0.3 : 0.7, 0.5},
                           {left ? 0.66 : 0.34, 0.85}}),
                 0.16);
}

// Drawn pointing left. The line starts at 0.22, inside the arrowhead that spans 0.06 to 0.3, so no
// gap shows between them.
QPainterPath uturn(bool forward) {
  QPainterPath u;
  u.moveTo(0.22, 0.34);
  u.lineTo(0.62, 0.34);
  u.cubicTo(0.95, 0.34, 0.95, 0.84, 0.62, 0.84);
  u.lineTo(0.4, 0.84);
  QPainterPath p = stroked(u, 0.1);
  p.addPath(filled(QPolygonF({{0.06, 0.34}, {0.3, 0.14}, {0.3, 0.54}})));
  // The matrix maps x to 1 - x and leaves y alone, so the arrow's tip moves from 0.06 to 0.94.
  return forward ? QTransform(-1, 0, 0, 1, 1, 0).map(p) : p;
}

// Filled even-odd, so the slash drawn across it cuts it.
QPainterPath speakerBody() {
  return filled(QPolygonF(
      {{0.06, 0.36}, {0.24, 0.36}, {0.46, 0.14}, {0.46, 0.86}, {0.24, 0.64}, {0.06, 0.64}}));
}

// The arc is centred on (0.46, 0.5), the middle of the speaker's right edge. Qt measures angles in
// degrees anticlockwise from three o'clock, so starting at -50 and sweeping 100 opens evenly to
// the right. Without arcMoveTo, arcTo would first draw a line from the path's origin.
QPainterPath wave(double radius) {
  QPainterPath arc;
  const QRectF box(0.46 - radius, 0.5 - radius, 2 * radius, 2 * radius);
  arc.arcMoveTo(box, -50);
  arc.arcTo(box, -50, 100);
  return stroked(arc, 0.08);
}

// The checkbox's frame and the lines of the small line symbols: 0.11 of the symbol.
constexpr double kLine = 0.11;

// Shared by the empty and the ticked checkbox, so a change here alters both states.
QPainterPath checkFrame() {
  QPainterPath frame;
  frame.addRoundedRect(QRectF(0.08, 0.08, 0.84, 0.84), 0.18, 0.18);
  return frame;
}

// The name is the key that glyphPath compares. The builder is a plain function pointer, so a
// lambda in the table can't capture anything.
struct Glyph {
  const char* name;
  QPainterPath (*path)();
};

// Every symbol, in the order the pictures of the controls show them.
const Glyph kGlyphs[] = {
    {"arrow.counterclockwise",
     [] {
       QPainterPath arc;
       // The circle has radius 0.38 about the centre. The arc starts at 100 degrees, just left of
       // the top, and sweeps 290 anticlockwise to 30 degrees, leaving a 70 degree gap at the upper
       // right.
       arc.arcMoveTo(0.12, 0.12, 0.76, 0.76, 100);
       arc.arcTo(0.12, 0.12, 0.76, 0.76, 100, 290);
       QPainterPath p = stroked(arc, 0.12);
       p.addPath(filled(QPolygonF({{0.22, 0.04}, {0.46, 0.2}, {0.2, 0.36}})));
       return p;
     }},
    {"chevron.down",
     [] { return stroked(polyline({{0.15, 0.32}, {0.5, 0.68}, {0.85, 0.32}}), 0.16); }},
    {"play.fill", [] { return filled(QPolygonF({{0.2, 0.1}, {0.88, 0.5}, {0.2, 0.9}})); }},
    {"pause.fill",
     [] {
       QPainterPath p;
       p.addRect(0.22, 0.12, 0.2, 0.76);
       p.addRect(0.58, 0.12, 0.2, 0.76);
       return p;
     }},
    {"star", [] { return stroked(star(), 0.08); }},
    {"star.fill", star},
    {"square.and.arrow.up",
     [] {
       QPainterPath box = polyline(
           {{0.32, 0.4}, {0.18, 0.4}, {0.18, 0.92}, {0.82, 0.92}, {0.82, 0.4}, {0.68, 0.4}});
       // Each moveTo starts a separate line, so the tray, shaft and arrowhead share one stroke
       // without being joined up. The tray's top is open from 0.32 to 0.68 to let the shaft
       // through.
       box.moveTo(0.5, 0.66);
       box.lineTo(0.5, 0.08);
       box.moveTo(0.33, 0.24);
       box.lineTo(0.5, 0.08);
       box.lineTo(0.67, 0.24);
       return stroked(box, 0.09);
     }},
    {"slider.horizontal.3",
     [] {
       QPainterPath lines;
       for (int i = 0; i < 3; ++i) {
         const double y = 0.2 + 0.3 * i;
         lines.moveTo(0.08, y);
         lines.lineTo(0.92, y);
       }
       QPainterPath p = stroked(lines, 0.08);
       // The knobs step down the diagonal, at (0.3, 0.2), (0.5, 0.5) and (0.7, 0.8), each on its
       // own line.
       for (int i = 0; i < 3; ++i) p.addEllipse(QPointF(0.3 + 0.2 * i, 0.2 + 0.3 * i), 0.1, 0.1);
       return p;
     }},
    {"gearshape",
     [] {
       QPolygonF teeth;
       for (int i = 0; i < 32; ++i) {
         const double a = i * M_PI / 16;
         // Integer division pairs the points: 0 and 1 lie at 0.48, 2 and 3 at 0.36, and so on. The
         // 32 points thus make eight flat-topped teeth.
         const double r = (i / 2) % 2 ? 0.36 : 0.48;
         teeth << QPointF(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
       }
       QPainterPath hole;
       hole.addEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
       // Subtracting the hole leaves it unpainted, so whatever is behind the symbol shows through.
       return filled(teeth).subtracted(hole);
     }},
    // the main window's bars and preview
    {"folder",
     [] {
       QPainterPath f = polyline({{0.08, 0.82}, {0.08, 0.2}, {0.38, 0.2}, {0.46, 0.3},
                                  {0.92, 0.3}, {0.92, 0.82}});
       // Closing draws the bottom edge. It comes before the moveTo, which starts the separate line
       // across the folder.
       f.closeSubpath();
       f.moveTo(0.08, 0.42);
       f.lineTo(0.92, 0.42);
       return stroked(f, 0.09);
     }},
    {"arrow.uturn.backward", [] { return uturn(false); }},
    {"arrow.uturn.forward", [] { return uturn(true); }},
    {"rectangle.split.2x1",
     [] {
       QPainterPath r;
       r.addRoundedRect(QRectF(0.06, 0.18, 0.88, 0.64), 0.1, 0.1);
       r.moveTo(0.5, 0.18);
       r.lineTo(0.5, 0.82);
       return stroked(r, 0.09);
     }},
    {"shuffle",
     [] {
       QPainterPath s;
       s.moveTo(0.06, 0.28);
       s.cubicTo(0.45, 0.28, 0.45, 0.72, 0.8, 0.72);
       s.moveTo(0.06, 0.72);
       s.cubicTo(0.45, 0.72, 0.45, 0.28, 0.8, 0.28);
       QPainterPath p = stroked(s, 0.09);
       p.addPath(filled(QPolygonF({{0.76, 0.12}, {0.96, 0.28}, {0.76, 0.44}})));
       p.addPath(filled(QPolygonF({{0.76, 0.56}, {0.96, 0.72}, {0.76, 0.88}})));
       return p;
     }},
    {"photo.on.rectangle.angled",
     [] {
       QPainterPath back;
       back.addRect(QRectF(0.3, 0.14, 0.62, 0.5));
       QPainterPath front;
       front.addRoundedRect(QRectF(0.08, 0.3, 0.66, 0.52), 0.05, 0.05);
       // The calls on a QTransform take effect last to first: the back card's centre (0.61, 0.39)
       // goes to the origin, the card turns 8 degrees anticlockwise, then it moves back.
       QPainterPath p = stroked(
           QTransform().translate(0.61, 0.39).rotate(-8).translate(-0.61, -0.39).map(back), 0.05);
       // Cut away what the front card covers before adding the front's own outline; the other way
       // round, the inner half of that outline would be lost too.
       p = p.subtracted(front);
       p.addPath(stroked(front, 0.05));
       p.addPath(filled(
           QPolygonF({{0.12, 0.78}, {0.32, 0.56}, {0.46, 0.7}, {0.56, 0.6}, {0.7, 0.78}})));
       p.addEllipse(QPointF(0.58, 0.43), 0.05, 0.05);
       return p;
     }},
    {"chevron.left", [] { return chevron(true); }},
    {"chevron.right", [] { return chevron(false); }},
    // the preset browser, the sheets and the transport bar
    {"magnifyingglass",
     [] {
       QPainterPath p = ring({0.42, 0.42}, 0.28, 0.1);
       // The handle starts about 0.30 from the lens centre, within the ring's ink of 0.23 to 0.33,
       // so the two join.
       p.addPath(stroked(polyline({{0.63, 0.63}, {0.9, 0.9}}), 0.13));
       return p;
     }},
    {"xmark.circle.fill",
     [] {
       QPainterPath p;
       p.addEllipse(QPointF(0.5, 0.5), 0.48, 0.48);
       QPainterPath cross = polyline({{0.33, 0.33}, {0.67, 0.67}});
       cross.moveTo(0.67, 0.33);
       cross.lineTo(0.33, 0.67);
       // The cross is cut out of the disc, since a symbol has only one colour to draw with.
       return p.subtracted(stroked(cross, 0.11));
     }},
    {"photo",
     [] {
       QPainterPath frame;
       frame.addRoundedRect(QRectF(0.06, 0.16, 0.88, 0.68), 0.1, 0.1);
       QPainterPath p = stroked(frame, 0.07);
       p.addPath(filled(
           QPolygonF({{0.14, 0.76}, {0.4, 0.44}, {0.58, 0.64}, {0.68, 0.54}, {0.86, 0.76}})));
       p.addEllipse(QPointF(0.7, 0.34), 0.07, 0.07);
       return p;
     }},
    {"plus",
     [] {
       QPainterPath cross = polyline({{0.5, 0.12}, {0.5, 0.88}});
       cross.moveTo(0.12, 0.5);
       cross.lineTo(0.88, 0.5);
       return stroked(cross, 0.14);
     }},
    {"circle", [] { return ring({0.5, 0.5}, 0.42, 0.09); }},
    {"largecircle.fill.circle",
     [] {
       QPainterPath p = ring({0.5, 0.5}, 0.42, 0.09);
       p.addEllipse(QPointF(0.5, 0.5), 0.22, 0.22);
       return p;
     }},
    {"backward.frame.fill",
     [] {
       // The mirror image of forward.frame.fill under x to 1 - x: the bar at 0.1 to 0.24 matches
       // 0.76 to 0.9 there. Edit the two together.
       QPainterPath p;
       p.addRect(0.1, 0.14, 0.14, 0.72);
       p.addPath(filled(QPolygonF({{0.9, 0.14}, {0.9, 0.86}, {0.3, 0.5}})));
       return p;
     }},
    {"forward.frame.fill",
     [] {
       QPainterPath p;
       p.addRect(0.76, 0.14, 0.14, 0.72);
       p.addPath(filled(QPolygonF({{0.1, 0.14}, {0.1, 0.86}, {0.7, 0.5}})));
       return p;
     }},
    {"speaker.wave.1.fill",
     [] {
       QPainterPath p = speakerBody();
       p.addPath(wave(0.2));
       return p;
     }},
    {"speaker.wave.2.fill",
     [] {
       QPainterPath p = speakerBody();
       p.addPath(wave(0.2));
       // The bands cover radii 0.16 to 0.24 and 0.34 to 0.42, which leaves a clear gap of 0.1
       // between the waves.
       p.addPath(wave(0.38));
       return p;
     }},
    {"speaker.slash.fill",
     [] {
       // Start from the body, because addPath keeps the fill rule of the path it adds to. The
       // slash is then a gap across the speaker and solid outside it.
       QPainterPath p = speakerBody();
       p.addPath(stroked(polyline({{0.1, 0.08}, {0.92, 0.92}}), 0.08));
       return p;
     }},
    // the Inspector's checkbox and its header's actions
    {"square", [] { return stroked(checkFrame(), kLine); }},
    {"checkmark.square.fill",
     [] {
       const QPainterPath tick = polyline({{0.27, 0.52}, {0.43, 0.68}, {0.73, 0.33}});
       return checkFrame().subtracted(stroked(tick, 0.13));
     }},
    {"arrow.down.to.line.compact",
     [] {
       QPainterPath p = polyline({{0.5, 0.1}, {0.5, 0.66}});
       p.addPath(polyline({{0.26, 0.44}, {0.5, 0.68}, {0.74, 0.44}}));
       p.addPath(polyline({{0.2, 0.9}, {0.8, 0.9}}));
       return stroked(p, kLine);
     }},
    {"pencil",
     [] {
       QPainterPath p = polyline({{0.72, 0.1}, {0.9, 0.28}, {0.34, 0.84}, {0.1, 0.9}, {0.16, 0.66}});
       // Closing adds the long edge from (0.16, 0.66) back to (0.72, 0.1).
       p.closeSubpath();
       return stroked(p, kLine);
     }},
    {"xmark",
     [] {
       QPainterPath p = polyline({{0.2, 0.2}, {0.8, 0.8}});
       p.addPath(polyline({{0.8, 0.2}, {0.2, 0.8}}));
       return stroked(p, kLine);
     }},
};

}  // namespace

QStringList glyphNames() {
  QStringList names;
  for (const Glyph& g : kGlyphs) names << QString::fromLatin1(g.name);
  return names;
}

// The match is exact and case-sensitive, and the path is built anew on every call. An unknown name
// gives an empty path, which drawGlyph relies on.
QPainterPath glyphPath(const QString& name) {
  for (const Glyph& g : kGlyphs) {
    if (name == QLatin1String(g.name)) return g.path();
  }
  return {};
}

void drawGlyph(QPainter& p, const QString& name, const QRectF& box, double size,
               const QColor& colour) {
  const QPainterPath unit = glyphPath(name);
  // Only the centre of the box counts: a size larger than the box spills over it evenly.
  const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  QTransform t;
  // Scaling applies to the point first, then the move. With a left edge of 42 and size 16, unit x
  // 0.5 lands at 42 + 8 = 50.
  t.translate(square.left(), square.top());
  t.scale(size, size);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // An unknown name shows as a dot: 0.3 taken off each side leaves a circle 0.4 of the size
  // across, 8 for a size of 20.
  if (unit.isEmpty()) p.drawEllipse(square.adjusted(size * .3, size * .3, -size * .3, -size * .3));
  else p.drawPath(t.map(unit));
  p.restore();
}

}  // namespace kinoro::views
