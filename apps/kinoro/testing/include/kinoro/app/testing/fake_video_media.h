#pragma once
// A video that serves synthetic frames: frame n is filled with a grey of level n % 256,
// at the size the preview long side allows.

#include "kinoro/app/video_media.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kinoro::app::testing {

class FakeVideoMedia : public VideoMedia {
 public:
  FakeVideoMedia(QSize size, double fps, std::int64_t frameCount, bool hasAudio = false);

  double fps() const override { return fps_; }
  std::int64_t frameCount() const override { return frameCount_; }
  double durationSeconds() const override { return duration_; }
  QSize size() const override { return size_; }
  bool hasAudio() const override { return hasAudio_; }
  QUrl url() const override { return url_; }
  QImage frame(std::int64_t number) override;
  void setPreviewLongSide(std::int64_t longSide) override;
  void cancel() override { cancelled_ = true; }

  // Test controls and records.
  void setDurationSeconds(double seconds) { duration_ = seconds; }
  void setUrl(QUrl url) { url_ = std::move(url); }
  std::int64_t previewLongSide() const;
  int framesServed() const { return framesServed_.load(); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  QSize size_;
  double fps_;
  std::int64_t frameCount_;
  bool hasAudio_;
  double duration_;
  QUrl url_{QUrl::fromLocalFile("/synthetic/clip.mov")};
  mutable std::mutex lock_;
  std::int64_t previewLongSide_ = 0;
  std::atomic<int> framesServed_{0};
  std::atomic<bool> cancelled_{false};
};

}  // namespace kinoro::app::testing
