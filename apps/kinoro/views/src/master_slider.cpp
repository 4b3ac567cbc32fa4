// The master mix slider with its number, meaning and ticks.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kinoro::views {

using namespace detail;

MasterSlider::MasterSlider(Binding<double> value, EditingChanged onEditingChanged,
                           std::vector<double> ticks, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      onEditingChanged_(std::move(onEditingChanged)),
      ticks_(std::move(ticks)) {
  // The stack is readout 28, gap 5, bar 22, gap 5 and tick row 16, 76 in total. barRect() and
  // paintEvent() repeat these offsets as plain numbers, so they have to change together.
  setMinimumHeight(28 + 5 + 22 + 5 + 16);
}

// Painting and hit testing both take the bar from here, so the drawn bar is the one that reacts.
// 33 is the readout's 28 plus the gap of 5.
QRectF MasterSlider::barRect() const { return QRectF(0, 33, width(), 22); }

void MasterSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const app::Palette& c = pal();
  const double v = value_.get();
  const QRectF readout(0, 0, width(), 28);
  p.fillRect(readout, c.cardInset);
  drawBevel(p, readout, false);
  p.setFont(uiFont(22, QFont::Bold, 0, Design::evenDigits));
  p.setPen(c.textPrimary);
  p.drawText(QRectF(8, 0, 44, 28), Qt::AlignRight | Qt::AlignVCenter, qs(masterNumber(v)));
  p.setFont(uiFont(11, QFont::DemiBold));
  p.setPen(c.textTertiary);
  p.drawText(QRectF(58, 0, 20, 28), Qt::AlignLeft | Qt::AlignVCenter, "%");
  p.setFont(uiFont(9.5, QFont::DemiBold, 0.6));
  p.drawText(QRectF(86, 0, width() - 94, 28), Qt::AlignLeft | Qt::AlignVCenter,
             qs(masterMeaning(v)));
  const QRectF bar = barRect();
  const double W = bar.width();
  // A NaN would pass through min and max unchanged and reach the fill width, so it becomes 0
  // first.
  const double cl = std::isnan(v) ? 0 : std::min(std::max(v, 0.0), 1.0);
  const QRectF groove(0, bar.center().y() - 5, W, 10);
  p.fillRect(groove, c.trackEmpty);
  drawBevel(p, groove, false);
  p.fillRect(QRectF(0, groove.top(), std::max(W * cl, 0.0), 10), c.trackFill);
  // The offset is the knob's left edge: 0.5 on a bar 300 wide gives 144.5, which centres the 11
  // wide knob on 150.
  const QRectF knob(masterKnobOffset(v, W), bar.center().y() - 10, 11, 20);
  p.fillRect(knob, c.knob);
  drawBevel(p, knob, true);
  const double ty = bar.bottom() + 5;
  p.setFont(uiFont(8, QFont::Medium));
  for (double t : ticks_) {
    p.fillRect(QRectF(tickMarkOffset(t, W), ty, 1, 4), c.stroke);
    p.setPen(c.textTertiary);
    p.drawText(QRectF(tickLabelOffset(t, W), ty + 5, 30, 11), Qt::AlignLeft | Qt::AlignTop,
               qs(formatFixed(t * 100, 0)));
  }
}

// Reports true on each move as well as on the press, so a listener must accept repeated trues
// before the single false from the release.
void MasterSlider::dragTo(QPointF pos) {
  if (onEditingChanged_) onEditingChanged_(true);
  value_.set(barFraction(pos.x(), barRect().width()));
  update();
}

void MasterSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !barRect().contains(e->position())) return;
  pressed_ = true;
  dragTo(e->position());
}

void MasterSlider::mouseMoveEvent(QMouseEvent* e) {
  // Once pressed, the pointer may leave the bar; barFraction() still holds the value within 0 to
  // 1.
  if (pressed_) dragTo(e->position());
}

void MasterSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (!pressed_ || e->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (onEditingChanged_) onEditingChanged_(false);
}

}  // namespace kinoro::views
