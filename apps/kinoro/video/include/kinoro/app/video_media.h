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
  // The picture size in pixels as a player shows it: upright, in square pixels.
  virtual QSize size() const = 0;
  virtual bool hasAudio() const = 0;
  virtual QUrl url() const = 0;
  // The picture is tagged with the HLG or PQ transfer function.
  virtual bool isHDR() const { return false; }
  // Media time (seconds) of frame 0: frame g shows at startSeconds() + g / fps(). Sound
  // and export count from the same origin.
  virtual double startSeconds() const { return 0; }
  // The source picture of frame `number` (0-based) scaled to the preview long side: in
  // B, G, R, A byte order (QImage::Format_ARGB32 on little-endian machines) or RGBA8888;
  // Engine::processFrame takes either. A null image when it cannot be read. Any thread.
  virtual QImage frame(std::int64_t number) = 0;
  // The long side of frames handed out from now on; 0 means full size.
  virtual void setPreviewLongSide(std::int64_t longSide) = 0;
  // Cancels the read in progress, so a frame() blocked on another thread returns soon.
  // Any thread. (The fake serves no frames afterwards.)
  virtual void cancel() = 0;
  // A count that rises while a frame() under way gets on towards its picture: with each
  // step it takes (a packet read, a picture decoded), and at every look while the codec
  // works on a picture, work a cancel cannot cut short. It stands still while a read
  // waits (a drive that sleeps), and between frame() calls. Any thread.
  virtual std::uint64_t progress() const { return 0; }
  // Cancels and drops the decoder (the video is being closed). Main thread.
  virtual void invalidateDecoder() { cancel(); }
};

}  // namespace kinoro::app
