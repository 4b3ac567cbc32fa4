#pragma once
// The open video as the model sees it. The video side implements it over its decoder;
// tests use a fake that serves synthetic frames.

#include <QImage>
#include <QSize>
#include <QUrl>

#include <cstdint>

namespace kinoro::app {

class VideoMedia {
 public:
  virtual ~VideoMedia() = default;
  virtual double fps() const = 0;
  virtual std::int64_t frameCount() const = 0;
  // Seconds; may be infinite or NaN when the container does not say.
  virtual double durationSeconds() const = 0;
  // The picture size in pixels.
  virtual QSize size() const = 0;
  virtual bool hasAudio() const = 0;
  virtual QUrl url() const = 0;
  // The source picture of frame `number` (0-based) as RGBA8888, scaled to the preview
  // long side; a null image when it cannot be read. Any thread.
  virtual QImage frame(std::int64_t number) = 0;
  // The long side of frames handed out from now on; 0 means full size.
  virtual void setPreviewLongSide(std::int64_t longSide) = 0;
  // Stops reading: frames asked for afterwards are null.
  virtual void cancel() = 0;
};

}  // namespace kinoro::app
