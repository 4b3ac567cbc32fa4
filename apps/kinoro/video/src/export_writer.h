#pragma once
// The output side of a video export: the muxer and the picture encoder. Streams are added
// before start(); afterwards the video stage encodes frames and any thread writes packets
// through writePacket(), which holds the one muxer lock.

#include "export_ffmpeg.h"
#include "export_frames.h"
#include "kinoro/app/export_options.h"
#include "kinoro/app/video_error.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kinoro::app::exporting {

// A picture in the picture encoder's own format, with its presentation time.
using PictureRef = std::shared_ptr<AVFrame>;

// Turns rendered BGRA pictures into a picture encoder's format: BT.709, limited range,
// chroma halved with the bilinear filter. The scaler shares the rows of a picture among
// `threads` threads of its own; every row is computed as one thread computes it, so the
// bytes do not depend on the count.
class PictureConverter {
 public:
  // Throws VideoError::cannotWrite "codec rejected" when the scaler refuses the formats.
  PictureConverter(int width, int height, AVPixelFormat format, int threads);

  // `picture` in the encoder's format, in a picture of the converter's own that returns
  // to it when its last holder lets go. Throws VideoError::cannotWrite with the library's
  // text when memory ran out.
  PictureRef convert(const BgraFrame& picture);

 private:
  SwsPtr scaler_;
  FramePtr source_;  // the BGRA picture as the scaler reads it, borrowed
  Recycler<AVFrame, FramePtr> pictures_;
};

class MovieWriter {
 public:
  // Creates the muxer for `path` (opened at start()) and the picture encoder. Throws
  // VideoError::cannotWrite "codec rejected" when the encoder refuses the settings.
  MovieWriter(const QByteArray& path, const VideoEncoderSettings& settings, int width,
              int height, AVRational timeBase, AVRational frameRate);
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  AVFormatContext* context() { return output_; }
  // Whether the container can carry the stream `source` unchanged: it lists the codec and
  // a file of this kind with that stream alone starts. Some codecs are listed and then
  // refused at the start (FLAC in MP4 as experimental, Opus and FLAC in MOV), which
  // would fail the whole export.
  bool accepts(const AVStream& source) const;
  // Adds a stream that carries packets of another file unchanged; nothing when the
  // container refuses it.
  AVStream* addCopiedStream(const AVStream& source);
  // Adds a stream fed by an opened encoder.
  AVStream* addEncodedStream(const AVCodecContext& encoder);

  // Makes time `ticks` of `base` the file's time zero: every packet is written that much
  // earlier. Before the first write.
  void setOrigin(std::int64_t ticks, AVRational base);

  // Opens the file and writes the header. Throws VideoError::cannotWrite.
  void start();

  // The pixel format the picture encoder takes.
  AVPixelFormat pictureFormat() const { return video_->pix_fmt; }

  // Encodes one picture in the encoder's format (see PictureConverter) with its
  // presentation time `pts` in the time base given at creation. The failure, or nothing.
  // Video stage only.
  std::optional<VideoError> encodeVideo(AVFrame& picture, std::int64_t pts);
  // Drains the picture encoder. Video stage only.
  std::optional<VideoError> finishVideo();

  // Writes one packet of `stream`, its times in `from`, under the muxer lock. The
  // writer's first failure when the muxer failed, now or before. Any thread.
  std::optional<VideoError> writePacket(AVPacket& packet, const AVStream& stream,
                                        AVRational from);

  // Records the library's error `code` from a stream's own encoder as the writer's
  // failure (the first one is kept) and returns the writer's failure.
  VideoError fail(int code);

  // Writes the trailer and closes the file. The writer's first failure when that or any
  // earlier write failed, or when the file was never started.
  std::optional<VideoError> finish();

 private:
  // Keeps the failure of `code` unless one is kept already; returns the kept one. The
  // lock is held.
  VideoError recordFailure(int code);
  // Writes the packets the picture encoder has ready; `ending` once it has all pictures.
  std::optional<VideoError> drainVideo(bool ending);

  AVFormatContext* output_ = nullptr;
  QByteArray path_;
  CodecPtr video_;
  AVStream* videoStream_ = nullptr;
  PacketPtr videoPacket_;
  std::int64_t frameDuration_ = 1;  // in the encoder's time base
  std::int64_t picturesSent_ = 0;   // to the picture encoder
  bool started_ = false;
  std::int64_t origin_ = 0;  // in originBase_
  AVRational originBase_{1, 1};
  mutable std::mutex lock_;  // the muxer and failure_
  std::optional<VideoError> failure_;
};

}  // namespace kinoro::app::exporting
