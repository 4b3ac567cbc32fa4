#pragma once
// The symbols the views draw, one set for every control, bar, panel and card.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>

namespace kinoro::views {

// The path of a symbol drawn in a unit box (0…1 both ways); an empty path for unknown names.
QPainterPath glyphPath(const QString& systemName);
// Every symbol's name.
QStringList glyphNames();
// Draws a symbol centred in `box` at the font size `size` in `colour`; a dot for an unknown
// name.
void drawGlyph(QPainter& p, const QString& systemName, const QRectF& box, double size,
               const QColor& colour);

}  // namespace kinoro::views
