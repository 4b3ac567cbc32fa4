#pragma once
// The few symbols only the Inspector draws, painted from lines in a unit box.

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace kinoro::inspector {

enum class Symbol { checkmarkSquareFill, square, arrowDownToLineCompact, pencil, xmark };

// Draws `symbol` centred in `box`, `size` points tall, in `colour`.
void drawSymbol(QPainter& p, Symbol symbol, const QRectF& box, double size, const QColor& colour);

}  // namespace kinoro::inspector
