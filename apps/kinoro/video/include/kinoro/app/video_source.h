#pragma once
// One opened movie file: its properties, read once, and single decoded frames by number at
// a chosen preview size.
//
// The decoder is built for a playhead that mostly moves forward: it keeps one reader open,
// reads on from it while the asked frame lies less than 25 frames ahead of the next one it
// expects (where every picture stands alone, the pictures before the asked one are read
// but not decoded), starts a new reader (seeking to the keyframe at or before the frame)
// on any other request, and keeps the frame it returned last. Any thread may cancel the
// current reader to unblock a decode that hangs; the decode then starts one fresh reader.

#include "kinoro/app/locked_box.h"
#include "kinoro/app/video_media.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

struct AVCodecParameters;
struct AVFrame;

namespace kinoro::app {

class VideoSource final : public VideoMedia {
 public:
  // Opens `url` (blocking: run it off the main thread) and decodes its first picture.
  // Throws VideoError: cannotOpen for a file the media library cannot read (its own text
  // goes to the log), noVideoTrack, cannotDecode for pictures whose codec cannot be read,
  // or noPicture when not one picture decodes.
  static std::shared_ptr<VideoSource> open(const QUrl& url, double previewLongSide);
  ~VideoSource() override;
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  double fps() const override { return fps_; }
  std::int64_t frameCount() const override { return frameCount_; }
  double durationSeconds() const override { return duration_; }
  QSize size() const override { return size_; }
  bool hasAudio() const override { return hasAudio_; }
  QUrl url() const override { return url_; }
  bool isHDR() const override { return isHDR_; }
  double startSeconds() const override { return startSeconds_; }
  // Clockwise turn applied to the stored picture: 0, 90, 180 or 270.
  int rotation() const { return rotation_; }
  // The size frames are decoded at now.
  QSize previewSize() const;

  QImage frame(std::int64_t number) override { return pixelBuffer(number); }
  // Frame `number` clamped to the file's frames, as Format_ARGB32 at the preview size; a
  // null image when it cannot be decoded. Any thread; one decode runs at a time.
  QImage pixelBuffer(std::int64_t number);
  void setPreviewLongSide(std::int64_t longSide) override { setPreviewLongSide(static_cast<double>(longSide)); }
  // A change of 0.5 or less keeps the decoder; 0 or less means full size.
  void setPreviewLongSide(double longSide);
  void cancel() override;
  void invalidateDecoder() override;
  std::uint64_t progress() const override;

  // Counters for tests: readers started, pictures that came out of the codec, and packets
  // of pictures before the frame asked for that went into it.
  std::int64_t readersStarted() const { return readersStarted_.load(); }
  std::int64_t picturesDecoded() const { return picturesDecoded_.load(); }
  std::int64_t earlierPacketsDecoded() const { return earlierPacketsDecoded_.load(); }

  // The even preview size (each side at least 2) of a `full` picture for a wanted long
  // side; the full size when the side is 0 or less, at least the full long side, or
  // within 0.1 % of it.
  static QSize previewSizeFor(QSize full, double longSide);
  // The size a player shows a `stored` picture at (before any turn) whose pixels are
  // `aspectNum`:`aspectDen` wide, in square pixels: the height kept, so every stored line
  // stays one line, and the width stretched or narrowed to round(width × num / den). DV
  // PAL 16:9 (720 × 576 at 64:45) shows at 1024 × 576, HDV (1440 × 1080 at 4:3) at
  // 1920 × 1080. An unknown or implausible aspect (not within 1:4 to 4:1), or one within
  // 0.1 % of 1:1 (a scaler's 20007:20000), counts as square.
  static QSize displaySizeFor(QSize stored, int aspectNum, int aspectDen);

 private:
  struct Reader;
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;

  VideoSource() = default;
  QImage decodeLocked(std::int64_t number);
  // Starts a reader for frame `start`, seeking `earlier` frames before it (none when
  // that is at or before the first frame).
  bool makeReader(std::int64_t start, std::int64_t earlier);
  // Starts a reader for `frame` again, seeking further back than the current one did.
  bool seekFurtherBack(std::int64_t frame);
  // The frame number of a packet's or picture's time in reader `r`; none when it has no
  // time or an absurd one.
  std::optional<std::int64_t> frameAt(const Reader& r, std::int64_t pts) const;
  void resetLocked();
  QImage convertLocked(const AVFrame& picture);
  // Runs `work`, a call into the codec or the scaler, as work that gets on while it runs,
  // and counts it as a step when it returns.
  template <class Work>
  auto codecWork(Work&& work);
  // Counts a step that returned from reading the file.
  void stepped() { progress_.fetch_add(1, std::memory_order_relaxed); }

  // Set once by open().
  QUrl url_;
  double fps_ = 30;
  std::int64_t frameCount_ = 1;
  QSize size_;  // upright, in square pixels
  double duration_ = 0;
  double startSeconds_ = 0;
  std::int64_t startPts_ = 0;  // the first picture's time, in the stream's time base
  // The stream's time base as opening found it, numerator and denominator.
  int timeBaseNum_ = 1;
  int timeBaseDen_ = 1;
  bool hasAudio_ = false;
  bool isHDR_ = false;
  // Every picture of the codec stands alone (JPEG 2000, ProRes, DV, Motion JPEG).
  bool intraOnly_ = false;
  int rotation_ = 0;
  int streamIndex_ = -1;
  std::shared_ptr<AVCodecParameters> codecParameters_;

  // Guards everything below except readerRef_ and the counters.
  mutable std::mutex decodeLock_;
  double previewLong_ = 0;
  QSize previewSize_;
  std::unique_ptr<Reader> reader_;
  std::int64_t nextFrameIndex_ = -1;
  std::int64_t lastDecodedIndex_ = -1;
  QImage lastDecodedBuffer_;

  // The cancel flag of the reader started last; read and written alone or inside
  // decodeLock_, never the other way round.
  LockedBox<CancelFlag> readerRef_{CancelFlag()};

  std::atomic<std::int64_t> readersStarted_{0};
  std::atomic<std::int64_t> picturesDecoded_{0};
  std::atomic<std::int64_t> earlierPacketsDecoded_{0};
  // The decode's steps, and whether the codec or the scaler is at work (progress()).
  mutable std::atomic<std::uint64_t> progress_{0};
  std::atomic<bool> working_{false};
};

}  // namespace kinoro::app
