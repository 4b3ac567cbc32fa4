/*
 * Makes grey frames on demand from the frame number alone, so a test can tell which frame it
 * received. The preview side is guarded by a mutex and the counters are atomic, so frames may be
 * requested off the controlling thread.
 */
#include "kinoro/app/testing/fake_video_media.h"

#include <algorithm>

namespace kinoro::app::testing {

FakeVideoMedia::FakeVideoMedia(QSize size, double fps, std::int64_t frameCount, bool hasAudio)
    : size_(size),
      fps_(fps),
      frameCount_(frameCount),
      hasAudio_(hasAudio),
      duration_(fps > 0 ? static_cast<double>(frameCount) / fps : 0.0) {}

QImage FakeVideoMedia::frame(std::int64_t number) {
  // Refused requests return before the counter, so framesServed counts only real pictures.
  if (cancelled_ || number < 0 || number >= frameCount_) return QImage();
  QSize out = size_;
  const std::int64_t side = previewLongSide();
  const int longest = std::max(size_.width(), size_.height());
  // With side 960, 1920 x 1080 becomes 960 x 540; 0 keeps full size.
  if (side > 0 && longest > side) out = size_.scaled(QSize(side, side), Qt::KeepAspectRatio);
  QImage image(out, QImage::Format_RGBA8888);
  const int level = static_cast<int>(number % 256);
  image.fill(QColor(level, level, level, 255));
  framesServed_.fetch_add(1);
  return image;
}

void FakeVideoMedia::setPreviewLongSide(std::int64_t longSide) {
  std::lock_guard<std::mutex> hold(lock_);
  previewLongSide_ = longSide;
}

std::int64_t FakeVideoMedia::previewLongSide() const {
  std::lock_guard<std::mutex> hold(lock_);
  return previewLongSide_;
}

}  // namespace kinoro::app::testing
