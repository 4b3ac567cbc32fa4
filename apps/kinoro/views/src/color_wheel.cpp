// The colour wheel: a tint picked by direction and distance from the centre.

#include "kinoro/views/controls.h"

#include "kinoro/app/language.h"
#include "paint.h"

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace kinoro::views {

using namespace detail;

ColorWheel::ColorWheel(QString title, Binding<std::vector<double>> tint,
                       EditingChanged onEditingChanged, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      tint_(std::move(tint)),
      onEditingChanged_(std::move(onEditingChanged)) {
  setFixedSize(66, 66 + 5 + 13);
  retranslate();
}

void ColorWheel::setClock(ClickTimer::Clock clock) { clicks_ = ClickTimer(std::move(clock)); }

void ColorWheel::retranslate() {
  setToolTip(qs(tr2("Тяни от центра: направление — оттенок, расстояние — сила. Двойной щелчок — сброс.",
                    "Drag from the centre: direction is hue, distance is strength. Double-click resets.")));
}

QPointF ColorWheel::handleCentre() const {
  const WheelPoint pt = pointFrom(tint_.get());
  return QPointF(33 + 27 * pt.x, 33 + 27 * pt.y);
}

// The wheel without its handle, rendered at the painter's pixel ratio and passed through
// the saturation matrix as a whole: ring, grey centre and border alike.
const QImage& ColorWheel::background(qreal ratio) {
  const QRgb stroke = pal().strokeSoft.rgba();
  if (!background_.isNull() && background_.devicePixelRatio() == ratio &&
      backgroundStroke_ == stroke)
    return background_;
  const int side = static_cast<int>(std::ceil(66 * ratio));
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(ratio);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 66, 66);
    // QConicalGradient runs counter-clockwise on screen; the stops are given in reverse so
    // the hues run clockwise from red at the right.
    QConicalGradient hue(circle.center(), 0);
    for (int i = 0; i <= 6; ++i) hue.setColorAt(1 - i / 6.0, QColor::fromHsvF((i % 6) / 6.f, 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(hue);
    p.drawEllipse(circle);
    QRadialGradient grey(circle.center(), 33);
    grey.setColorAt(0, QColor::fromRgbF(0.55f, 0.55f, 0.55f, 1));
    grey.setColorAt(1, QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0));
    p.setBrush(grey);
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(pal().strokeSoft, 1));
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  // Premultiplied pixels filter as they are: the matrix has no offsets and, below full
  // saturation, no negative coefficients, so a result never exceeds its alpha.
  const ColourMatrix m = saturationMatrix(wheelSaturation);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = row[x];
      const int a = qAlpha(px);
      if (a == 0) continue;
      const auto out = applyMatrix(m, {qRed(px) / 255.0, qGreen(px) / 255.0, qBlue(px) / 255.0},
                                   a / 255.0);
      auto byte = [](double v) { return static_cast<int>(std::lround(v * 255)); };
      row[x] = qRgba(byte(out[0]), byte(out[1]), byte(out[2]), a);
    }
  }
  background_ = std::move(img);
  backgroundStroke_ = stroke;
  return background_;
}

void ColorWheel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn for the surface actually painted (an image of another pixel ratio when the
  // widget is rendered into one).
  const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : p.device();
  p.drawImage(QRectF(0, 0, 66, 66), background(target->devicePixelRatioF()));
  const QPointF h = handleCentre();
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(Qt::black, 0.4));
  p.drawEllipse(h, 5, 5);
  p.setBrush(Qt::white);
  p.setPen(QPen(withOpacity(Qt::black, 0.65), 1));
  p.drawEllipse(h, 4, 4);
  p.setFont(uiFont(9.5, QFont::DemiBold, 0.6));
  p.setPen(isNeutral(tint_.get()) ? pal().textTertiary : pal().textPrimary);
  p.drawText(QRectF(-20, 71, 106, 13), Qt::AlignCenter, title_);
}

void ColorWheel::dragTo(QPointF pos) {
  if (!dragging_) {
    dragging_ = true;
    if (onEditingChanged_) onEditingChanged_(true);
  }
  tint_.set(tintFrom((pos.x() - 33) / 27, (pos.y() - 33) / 27));
  update();
}

void ColorWheel::mousePressEvent(QMouseEvent* e) {
  const QPointF d = e->position() - QPointF(33, 33);
  if (e->button() != Qt::LeftButton || d.x() * d.x() + d.y() * d.y() > 33 * 33) return;
  pressPos_ = e->position();
  dragTo(e->position());
}

void ColorWheel::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) dragTo(e->position());
}

void ColorWheel::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (onEditingChanged_) onEditingChanged_(false);
  const QPointF pos = e->position();
  const double moved = std::abs(pos.x() - pressPos_.x()) + std::abs(pos.y() - pressPos_.y());
  if (clicks_.release(moved)) {
    if (onEditingChanged_) onEditingChanged_(true);
    tint_.set({1, 1, 1});
    if (onEditingChanged_) onEditingChanged_(false);
    update();
  }
}

}  // namespace kinoro::views
