/*
 * Gives the painting code short access to the current palette, string conversion, colour
 * arithmetic and rounded fills. The helpers keep no state of their own, but fillRounded() changes
 * the painter it is given.
 */
#pragma once
// Painting helpers every control file shares; not part of the public interface.

#include "kinoro/app/theme.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <string>

namespace kinoro::views::detail {

inline const app::Palette& pal() { return app::Theme::current(); }

inline QColor withOpacity(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(static_cast<double>(c.alphaF()) * opacity));
  return c;
}

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

// Leaves the painter with no pen and with c as its brush; set a pen again before drawing text.
inline void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(r, radius, radius);
}

inline bool altHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }

inline QColor mix(const QColor& a, const QColor& b, double t) {
  auto lerp = [t](float x, float y) {
    return static_cast<float>(static_cast<double>(x) + static_cast<double>(y - x) * t);
  };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                          lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

}  // namespace kinoro::views::detail
