#pragma once
// Reads a movie's first video stream in presentation order and hands out each frame
// upright (the stream's display rotation applied) as BGRA at the export's output size.

#include "export_ffmpeg.h"
#include "export_frames.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace kinoro::app::exporting {

struct VideoSample {
  FrameRef picture;
  std::int64_t pts = 0;  // in the stream's time base
  double seconds = 0;    // presentation time
};

class VideoReader {
 public:
  // Opens the file's first video stream. Throws VideoError::cannotDecode.
  VideoReader(const QByteArray& path, int width, int height);

  // The next frame, or nothing at the end of the stream. Pictures that do not decode are
  // passed over and a read that fails ends the stream, as the preview plays a damaged or
  // cut-short file; a stream that ends before any picture throws VideoError::noPicture.
  std::optional<VideoSample> next(FramePool& pool);

  AVRational timeBase() const { return stream_->time_base; }
  // The stream's frame rate as the container states it (may be 0/1).
  AVRational frameRate() const;
  // Where the movie's time zero lies, in the stream's time base: the first picture's time
  // in a container whose times come from a running clock (transport and program streams,
  // Ogg), which may read hours at the first picture; 0 in the others, whose times are the
  // movie's own (a late first picture there is a lead the file asks for).
  std::int64_t origin() const;
  // The clockwise turn that shows the stored picture upright: 0, 90, 180 or 270.
  int rotation() const { return rotation_; }

 private:
  void convert(const AVFrame& frame, BgraFrame& out);
  // The end of the stream: nothing, or VideoError::noPicture when it gave no picture.
  std::optional<VideoSample> end() const;

  InputPtr input_;
  AVStream* stream_ = nullptr;
  CodecPtr decoder_;
  PacketPtr packet_;
  FramePtr frame_;
  // The scaler and what it was made for: the decoded size, format, matrix and range.
  struct ScalerKey {
    int width = 0, height = 0, format = -1, matrix = -1, range = -1;
    bool operator==(const ScalerKey&) const = default;
  };
  SwsPtr scaler_;
  ScalerKey scalerKey_;
  int width_;
  int height_;
  int rotation_ = 0;
  bool draining_ = false;
  bool picturesGiven_ = false;
  std::int64_t lastPts_ = AV_NOPTS_VALUE;
  // The scaled picture before it is turned upright, for rotated streams.
  std::optional<FramePool> turned_;
};

// The clockwise turn of a display matrix, rounded to a quarter turn.
int clockwiseTurn(const std::int32_t* displayMatrix);

// Copies `from` into `to` turned clockwise by `turn` (90, 180 or 270 degrees); `to` has
// the turned size.
void turnClockwise(const BgraFrame& from, BgraFrame& to, int turn);

}  // namespace kinoro::app::exporting
