/*
 * Reads the pictures of a video file one at a time as upright BGRA frames. The constructor opens
 * the file, picks a stream, opens its decoder and notes how the picture must be turned; any
 * failure there is thrown as a VideoError. Each call of next() then feeds packets to the decoder
 * until a picture comes out, gives it a time later than the one before and has convert() scale and
 * turn it into a pooled frame. The packet, frame and scaler are reused between calls, so calls
 * must not overlap.
 */
#include "export_reader.h"

#include "kinoro/app/video_color.h"
#include "kinoro/app/video_error.h"

extern "C" {
#include <libavutil/display.h>
}

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

namespace kinoro::app::exporting {

// Rounds to the nearest quarter turn and answers 0, 90, 180 or 270. A missing matrix, or one with
// no finite angle, counts as unturned.
int clockwiseTurn(const std::int32_t* displayMatrix) {
  if (!displayMatrix) return 0;
  const double angle = av_display_rotation_get(displayMatrix);
  if (!std::isfinite(angle)) return 0;
  // The matrix turns anticlockwise; a player turns the stored picture the other way.
  long quarter = std::lround(-angle / 90.0) % 4;
  // The remainder keeps its sign: a matrix angle of 90 gives -1, which becomes 3 and so 270
  // clockwise.
  if (quarter < 0) quarter += 4;
  return static_cast<int>(quarter) * 90;
}

// Walks the target and fetches each pixel from where it lay before the turn, so `to` must already
// have the turned size, with sides swapped for 90 and 270. At 90, target (0, 0) reads column 0 of
// the last source row: the bottom left corner moves to the top left.
void turnClockwise(const BgraFrame& from, BgraFrame& to, int turn) {
  const int sw = from.width;
  const int sh = from.height;
  for (int y = 0; y < to.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(to.data + y * to.stride);
    for (int x = 0; x < to.width; ++x) {
      int sx = x;
      int sy = y;
      if (turn == 90) {
        sx = y;
        sy = sh - 1 - x;
      } else if (turn == 180) {
        sx = sw - 1 - x;
        sy = sh - 1 - y;
      } else if (turn == 270) {
        sx = sw - 1 - y;
        sy = x;
      }
      std::memcpy(&row[x], from.data + sy * from.stride + sx * 4, 4);
    }
  }
}

// `width` and `height` are the size of the finished picture, after any turn.
VideoReader::VideoReader(const QByteArray& path, int width, int height)
    : width_(width), height_(height) {
  int status = 0;
  input_ = openFile(path, nullptr, status);
  // The file may have gone or been replaced by a pipe since it was opened for viewing.
  if (!input_ && openFailure(status) != OpenFailure::notVideo) {
    throw VideoError::cannotOpen(QFileInfo(QFile::decodeName(path)).fileName(), openFailure(status));
  }
  // A file that opened badly because it is not video ends up here and is reported as undecodable,
  // not as impossible to open.
  if (!input_ || avformat_find_stream_info(input_.get(), nullptr) < 0) {
    throw VideoError::cannotDecode();
  }
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    AVStream* s = input_->streams[i];
    // Cover art is stored as a video stream too, so attached pictures are passed over; only the
    // first real video stream is kept.
    if (!stream_ && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      stream_ = s;
    } else {
      s->discard = AVDISCARD_ALL;
    }
  }
  if (!stream_) throw VideoError::cannotDecode();
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (!codec) throw VideoError::cannotDecode();
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) {
    throw VideoError::cannotDecode();
  }
  // Zero lets FFmpeg choose the number of threads. These fields must be set before the decoder is
  // opened.
  decoder_->thread_count = 0;
  decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  decoder_->pkt_timebase = stream_->time_base;
  {
    const ThreadNamedDuring workers("export.decwork");
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) throw VideoError::cannotDecode();
  }

  std::size_t size = 0;
  const std::uint8_t* matrix =
      av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The matrix is nine 32-bit numbers; a shorter block is ignored rather than read past its end.
  if (matrix && size >= 9 * sizeof(std::int32_t)) {
    rotation_ = clockwiseTurn(reinterpret_cast<const std::int32_t*>(matrix));
  }
  // These pools hold the picture before its turn: a 1080x1920 result turned by 90 is first scaled
  // to 1920x1080.
  if (rotation_ == 90 || rotation_ == 270) {
    turned_.emplace(height_, width_);
  } else if (rotation_ == 180) {
    turned_.emplace(width_, height_);
  }
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!packet_ || !frame_) throw VideoError::cannotDecode();
}

// Prefers the average rate and falls back to FFmpeg's base rate when the average is not known.
AVRational VideoReader::frameRate() const {
  if (stream_->avg_frame_rate.num > 0 && stream_->avg_frame_rate.den > 0) {
    return stream_->avg_frame_rate;
  }
  return stream_->r_frame_rate;
}

// In stream time units. Only formats whose timestamps may jump, such as MPEG-TS, start at the
// stream's own start time; others count from 0.
std::int64_t VideoReader::origin() const {
  if (!(input_->iformat->flags & AVFMT_TS_DISCONT) || stream_->start_time == AV_NOPTS_VALUE) {
    return 0;
  }
  return stream_->start_time;
}

std::optional<VideoSample> VideoReader::next(FramePool& pool) {
  while (true) {
    // Asking for a picture before sending more matters: one packet can yield several, and the
    // decoder takes new input once it has answered EAGAIN.
    int status = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (status == 0) {
      std::int64_t pts = frame_->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE) pts = frame_->pts;
      // A frame without a time, or one that does not move forward, follows the last one.
      if (lastPts_ != AV_NOPTS_VALUE && (pts == AV_NOPTS_VALUE || pts <= lastPts_)) {
        // One frame's length in stream units, at 25 fps and a 1/12800 time base 512, so a repeated
        // 2000 becomes 2512. The minimum of 1 keeps times rising when the time base is too coarse
        // for a frame.
        const std::int64_t step = std::max<std::int64_t>(
            1, av_rescale_q(1, av_inv_q(frameRate()), stream_->time_base));
        pts = lastPts_ + step;
      }
      if (pts == AV_NOPTS_VALUE) pts = 0;
      lastPts_ = pts;
      picturesGiven_ = true;
      VideoSample sample;
      sample.pts = pts;
      // This is the file's own time; origin() is not subtracted.
      sample.seconds = static_cast<double>(pts) * av_q2d(stream_->time_base);
      sample.picture = pool.acquire();
      convert(*frame_, *sample.picture);
      av_frame_unref(frame_.get());
      return sample;
    }
    if (status == AVERROR_EOF) return end();
    // A picture that does not decode is passed over; the decoder has let go of it.
    if (status != AVERROR(EAGAIN)) continue;
    if (draining_) return end();

    status = av_read_frame(input_.get(), packet_.get());
    if (status < 0) {
      // The end of the file, or a read that fails (a file cut short): the pictures the
      // decoder holds are the last ones.
      draining_ = true;
      // An empty packet makes the decoder release the pictures it still holds, until it answers
      // with EOF.
      if (avcodec_send_packet(decoder_.get(), nullptr) < 0) return end();
      continue;
    }
    if (packet_->stream_index != stream_->index) {
      av_packet_unref(packet_.get());
      continue;
    }
    // A packet the decoder refuses (damaged, whatever the code it gives) is skipped, as
    // the preview does.
    avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
  }
}

// Running out is a normal end only if at least one picture was given; otherwise it is an error.
std::optional<VideoSample> VideoReader::end() const {
  if (!picturesGiven_) throw VideoError::noPicture();
  return std::nullopt;
}

void VideoReader::convert(const AVFrame& frame, BgraFrame& out) {
  BgraFrame* target = &out;
  FrameRef scratch;
  if (turned_) {
    scratch = turned_->acquire();
    target = scratch.get();
  }
  const int matrix = ff::swsMatrix(frame.colorspace, frame.height);
  const int range = ff::isFullRange(frame) ? 1 : 0;
  // The key leaves out the target size, so every picture passed to one reader must have the same
  // size. A change of size, format or colour in mid-stream rebuilds the scaler.
  const ScalerKey key{frame.width, frame.height, frame.format, matrix, range};
  if (!scaler_ || !(key == scalerKey_)) {
    scaler_.reset(sws_getContext(frame.width, frame.height,
                                 static_cast<AVPixelFormat>(frame.format), target->width,
                                 target->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                 nullptr));
    if (!scaler_) throw VideoError::cannotDecode();
    const int* table = sws_getCoefficients(matrix);
    // The source keeps its own range and the output is full range; 1 << 16 is 1.0 in fixed point,
    // leaving contrast and saturation unchanged.
    sws_setColorspaceDetails(scaler_.get(), table, range, table, 1, 0, 1 << 16, 1 << 16);
    scalerKey_ = key;
  }
  SwsContext* scaler = scaler_.get();
  std::uint8_t* dst[4] = {target->data, nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(target->stride), 0, 0, 0};
  sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
  if (turned_) turnClockwise(*target, out, rotation_);
}

}  // namespace kinoro::app::exporting
