// The scan-line overlay over a widget.

#include "kinoro/views/controls.h"

#include "paint.h"

#include <QEvent>
#include <QPainter>

namespace kinoro::views {

using namespace detail;

// Darkens alternate pixel rows over its parent while mouse events pass through to the widgets
// beneath. The event filter on the parent keeps both sizes equal, and nothing is painted while the
// lines are off.
ScanlineOverlay::ScanlineOverlay(double opacity, QWidget* parent, std::function<bool()> source)
    : QWidget(parent), opacity_(opacity), source_(std::move(source)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  if (parent) {
    setGeometry(parent->rect());
    parent->installEventFilter(this);
  }
  raise();
}

void ScanlineOverlay::setEnabledLines(bool on) {
  enabled_ = on;
  source_ = nullptr;
  update();
}

bool ScanlineOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    // Siblings created since the last raise would otherwise stay stacked above the lines.
    raise();
  }
  return false;
}

void ScanlineOverlay::paintEvent(QPaintEvent*) {
  if (!enabledLines()) return;
  QPainter p(this);
  const QColor black = withOpacity(Qt::black, opacity_);
  // A height of 5 darkens rows 0, 2 and 4.
  for (int y = 0; y < height(); y += 2) p.fillRect(QRectF(0, y, width(), 1), black);
}

}  // namespace kinoro::views
