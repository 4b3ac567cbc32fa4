// The clip box that unrolls and rolls up a block of rows.

#include "kinoro/views/controls.h"

#include <QEvent>

#include <algorithm>

namespace kinoro::views {

// Holds a block of rows at its full height, pinned to the top, in a box that may be shorter and
// then cuts off the bottom. New content, resizes and layout requests lead to place(), while the
// size hint reports the whole block's height.
Unroll::Unroll(QWidget* parent) : QWidget(parent) {}

void Unroll::setContent(QWidget* content) {
  // Without this, passing the current block again would hide and delete it.
  if (content == content_) return;
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    content_->setParent(this);
    place();
    content_->show();
  }
  updateGeometry();
}

int Unroll::fullHeight(int width) const {
  if (!content_) return 0;
  if (content_->hasHeightForWidth() && width > 0) return content_->heightForWidth(width);
  // Also reached from sizeHint(), whose width is -1. A hint of 80 with a minimum of 100 gives 100.
  return std::clamp(std::max(content_->sizeHint().height(), 0), content_->minimumHeight(),
                    content_->maximumHeight());
}

QSize Unroll::sizeHint() const {
  if (!content_) return QSize(0, 0);
  return QSize(std::max(content_->sizeHint().width(), 0), fullHeight(-1));
}

QSize Unroll::minimumSizeHint() const {
  // The zero height lets a layout squeeze the box below its content.
  return QSize(content_ ? std::max(content_->minimumSizeHint().width(), 0) : 0, 0);
}

bool Unroll::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }
int Unroll::heightForWidth(int width) const { return fullHeight(width); }

void Unroll::place() {
  if (content_) content_->setGeometry(0, 0, width(), fullHeight(width()));
}

void Unroll::resizeEvent(QResizeEvent*) { place(); }

// The block's rows changed: lay it out again and tell the owner's layout.
bool Unroll::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    place();
    updateGeometry();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace kinoro::views
