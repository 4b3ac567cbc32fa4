// The luminance strip: where in the tonal range grain sits.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kinoro::views {

using namespace detail;

LuminanceStrip::LuminanceStrip(Binding<double> position, std::function<double(double)> weight,
                               EditingChanged onEditingChanged, QWidget* parent)
    : QWidget(parent),
      position_(std::move(position)),
      weight_(std::move(weight)),
      onEditingChanged_(std::move(onEditingChanged)) {
  // Room for the pointer, the strip, a gap and the labels: 38 in all. stripRect and the label
  // rectangle in paintEvent repeat these numbers, so change them together.
  setMinimumHeight(7 + 14 + 5 + 12);
}

QRectF LuminanceStrip::stripRect() const { return QRectF(0, 7, width(), 14); }

void LuminanceStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF s = stripRect();
  const double W = s.width();
  QPainterPath clip;
  clip.addRoundedRect(s, 4, 4);
  // The rounded clip must end with the restore below, or it would hide the pointer and labels,
  // which lie outside the strip.
  p.save();
  p.setClipPath(clip);
  QLinearGradient ramp(s.topLeft(), s.topRight());
  ramp.setColorAt(0, QColor(14, 14, 16));
  ramp.setColorAt(1, QColor(242, 242, 244));
  p.fillRect(s, ramp);
  for (int i = 0; i < stripColumns; ++i) {
    // With no weight function, each column gets the opacity for a weight of 0.
    const double o = columnOpacity(weight_ ? weight_(columnLuminance(i)) : 0);
    if (o > 0)
      p.fillRect(QRectF(s.left() + i * W / stripColumns, s.top(), W / stripColumns, s.height()),
                 withOpacity(pal().accent, o));
  }
  p.restore();
  const double x = W * position_.get();
  // A position that is NaN or infinite draws no pointer, while the labels still appear.
  if (std::isfinite(x)) {
    // The tip touches the strip's top edge: at width 200, position 0.25 puts it at x = 50.
    const QPolygonF tri({{x, s.top()}, {x - 4.5, s.top() - 6}, {x + 4.5, s.top() - 6}});
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(Qt::black, 0.5));
    p.drawPolygon(tri.translated(0, 0.5));
    p.setBrush(Qt::white);
    p.drawPolygon(tri);
  }
  p.setFont(uiFont(8.5, QFont::DemiBold, 0.5));
  p.setPen(pal().textTertiary);
  const QRectF labels(0, s.bottom() + 5, W, 12);
  p.drawText(labels, Qt::AlignLeft | Qt::AlignVCenter, "SHADOWS");
  p.drawText(labels, Qt::AlignHCenter | Qt::AlignVCenter, "MID");
  p.drawText(labels, Qt::AlignRight | Qt::AlignVCenter, "HIGHLIGHTS");
}

void LuminanceStrip::dragTo(QPointF pos) {
  // The first call of a drag reports the start of editing before the position changes; later moves
  // only set the position.
  if (!dragging_) {
    dragging_ = true;
    if (onEditingChanged_) onEditingChanged_(true);
  }
  position_.set(barFraction(pos.x(), stripRect().width()));
  update();
}

void LuminanceStrip::mousePressEvent(QMouseEvent* e) {
  // A drag must begin on the strip, but once begun it goes on when the mouse leaves it.
  if (e->button() == Qt::LeftButton && stripRect().contains(e->position())) dragTo(e->position());
}

void LuminanceStrip::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) dragTo(e->position());
}

void LuminanceStrip::mouseReleaseEvent(QMouseEvent* e) {
  // Only the left button ends the drag, giving one false for the true sent at its start.
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (onEditingChanged_) onEditingChanged_(false);
}

}  // namespace kinoro::views
