#include "kinoro/app/video_source.h"

#include "kinoro/app/video_color.h"
#include "kinoro/app/video_error.h"
#include "ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "kinoro/app/language.h"
#include "kinoro/app/log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kinoro::app {

namespace {

// A pixel shape within this fraction of 1:1 counts as square.
constexpr double kSquareTolerance = 0.001;

// A request this many frames or more ahead of the next expected frame starts a new
// reader instead of reading on.
constexpr std::int64_t kReadAheadLimit = 25;

// Opens the container; `flag`, when given, can interrupt every read of it.
ff::InputPtr openContainer(const QUrl& url, std::atomic<bool>* flag, int& status) {
  return ff::openFile(QFile::encodeName(url.isLocalFile() ? url.toLocalFile() : url.toString()),
                      flag, status);
}

// The first picture track; cover pictures of sound files do not count.
int firstVideoStream(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* s = format.streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

double rateOf(AVRational r) { return r.den != 0 ? av_q2d(r) : 0.0; }

// Clockwise turn from the display matrix, to the nearest quarter.
int rotationOf(const AVStream& stream) {
  const auto* matrix = reinterpret_cast<const int32_t*>(
      av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!matrix) return 0;
  const double anticlockwise = av_display_rotation_get(matrix);
  if (!std::isfinite(anticlockwise)) return 0;
  const long quarters = std::lround(-anticlockwise / 90.0);
  return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

int roundHalfAway(double x) { return static_cast<int>(std::round(x)); }

// The swscale names of the deprecated full-range formats, which it wants replaced.
AVPixelFormat plainFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      break;
  }
  return static_cast<AVPixelFormat>(format);
}

// `source` turned clockwise by `degrees` (90, 180 or 270) into a new picture.
QImage turned(const QImage& source, int degrees) {
  const int sw = source.width(), sh = source.height();
  const bool quarter = degrees == 90 || degrees == 270;
  QImage out(quarter ? sh : sw, quarter ? sw : sh, source.format());
  if (out.isNull()) return out;
  const int ow = out.width(), oh = out.height();
  for (int y = 0; y < oh; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
    for (int x = 0; x < ow; ++x) {
      int sx = 0, sy = 0;
      if (degrees == 90) {
        sx = y;
        sy = sh - 1 - x;
      } else if (degrees == 180) {
        sx = sw - 1 - x;
        sy = sh - 1 - y;
      } else {
        sx = sw - 1 - y;
        sy = x;
      }
      line[x] = reinterpret_cast<const std::uint32_t*>(source.constScanLine(sy))[sx];
    }
  }
  return out;
}

}  // namespace

// One open reader: the container, the picture decoder and the scaler, with the flag that
// cancels it.
struct VideoSource::Reader {
  CancelFlag cancelled;
  ff::InputPtr format;
  ff::CodecPtr codec;
  ff::PacketPtr packet{av_packet_alloc()};
  ff::FramePtr picture{av_frame_alloc()};
  ff::SwsPtr scaler;
  int streamIndex = -1;
  AVRational timeBase{1, 1};
  std::int64_t startPts = 0;
  // Frames before the asked one that the seek aimed at in addition; -1: no seek, read
  // from the start.
  std::int64_t earlier = -1;
  // A picture (or a passed-over packet) at or before the asked frame has come: the seek
  // did not land past it.
  bool pictureSeen = false;
  bool draining = false;

  bool isCancelled() const { return cancelled->load(std::memory_order_relaxed); }
};

// ---- Opening ----

namespace {
// A file the library could not open or read as a movie: the person is told which file and
// why in the interface language; the library's own text (English only) goes to the log.
[[noreturn]] void failOpening(const QUrl& url, int status) {
  const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
  logLine(L::text("Kinoro: видео не открылось — ", "Kinoro: the video did not open — ") +
          path.toStdString() + ": " +
          ff::errorText(status).toStdString());
  throw VideoError::cannotOpen(QFileInfo(path).fileName(), ff::openFailure(status));
}
}  // namespace

QSize VideoSource::previewSizeFor(QSize full, double longSide) {
  const double w = full.width(), h = full.height();
  const double l = std::max(w, h);
  if (!(longSide > 0) || !(longSide < l) || !(l > 0) || !(longSide / l < 0.999)) return full;
  const double s = longSide / l;
  return QSize(std::max(2, 2 * roundHalfAway(w * s * 0.5)), std::max(2, 2 * roundHalfAway(h * s * 0.5)));
}

QSize VideoSource::displaySizeFor(QSize stored, int aspectNum, int aspectDen) {
  if (aspectNum <= 0 || aspectDen <= 0) return stored;
  const double aspect = static_cast<double>(aspectNum) / aspectDen;
  if (!(aspect >= 0.25 && aspect <= 4.0)) return stored;
  // A scaler's rounding (20007:20000) would otherwise add a column to a square picture,
  // and the export an odd one more.
  if (std::abs(aspect - 1.0) <= kSquareTolerance) return stored;
  // Exact: 720 × 64 / 45 is 1024, not a hair below.
  const std::int64_t width =
      av_rescale_rnd(stored.width(), aspectNum, aspectDen, AV_ROUND_NEAR_INF);
  return QSize(static_cast<int>(std::max<std::int64_t>(1, width)), stored.height());
}

std::shared_ptr<VideoSource> VideoSource::open(const QUrl& url, double previewLongSide) {
  int status = 0;
  ff::InputPtr format = openContainer(url, nullptr, status);
  if (!format) failOpening(url, status);
  status = avformat_find_stream_info(format.get(), nullptr);
  if (status < 0) failOpening(url, status);

  const int index = firstVideoStream(*format);
  if (index < 0) throw VideoError::noVideoTrack();
  const AVStream& stream = *format->streams[index];
  const AVCodecParameters& par = *stream.codecpar;
  if (!avcodec_find_decoder(par.codec_id) || par.width <= 0 || par.height <= 0) {
    throw VideoError::cannotDecode();
  }

  std::shared_ptr<VideoSource> source(new VideoSource());
  source->url_ = url;
  source->streamIndex_ = index;
  double fps = rateOf(stream.avg_frame_rate);
  if (!(fps > 0.1)) fps = rateOf(stream.r_frame_rate);
  source->fps_ = fps > 0.1 && std::isfinite(fps) ? fps : 30.0;

  const std::int64_t startPts = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  source->startPts_ = startPts;
  source->timeBaseNum_ = stream.time_base.num;
  source->timeBaseDen_ = stream.time_base.den;
  source->startSeconds_ = static_cast<double>(startPts) * av_q2d(stream.time_base);
  // The file lasts until its last track ends (sound may run on past the pictures), counted
  // from the first picture; the container's own figure stands in when no track says.
  double end = -std::numeric_limits<double>::infinity();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream& s = *format->streams[i];
    if (s.duration == AV_NOPTS_VALUE || s.duration <= 0) continue;
    const double start = s.start_time != AV_NOPTS_VALUE ? static_cast<double>(s.start_time) : 0.0;
    end = std::max(end, (start + static_cast<double>(s.duration)) * av_q2d(s.time_base));
  }
  if (!std::isfinite(end) && format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    const std::int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    end = static_cast<double>(start + format->duration) / AV_TIME_BASE;
  }
  double seconds = end - source->startSeconds_;
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  source->duration_ = seconds;
  const double frames = std::round(source->fps_ * seconds);
  source->frameCount_ =
      frames >= 1 ? static_cast<std::int64_t>(std::min(frames, 9.0e15)) : 1;

  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) source->hasAudio_ = true;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par.codec_id);
  source->intraOnly_ = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
  source->isHDR_ = par.color_trc == AVCOL_TRC_ARIB_STD_B67 || par.color_trc == AVCOL_TRC_SMPTE2084;
  source->rotation_ = rotationOf(stream);
  // Pictures are scaled to square pixels as they are decoded, before the turn, so the
  // look's text, grain and scan lines are drawn on the picture a player shows. The
  // container's aspect wins over the one the codec's pictures carry, as players have it.
  const AVRational aspect =
      av_guess_sample_aspect_ratio(format.get(), format->streams[index], nullptr);
  const QSize shown = displaySizeFor(QSize(par.width, par.height), aspect.num, aspect.den);
  const bool quarter = source->rotation_ == 90 || source->rotation_ == 270;
  source->size_ = quarter ? shown.transposed() : shown;

  AVCodecParameters* copy = avcodec_parameters_alloc();
  if (!copy || avcodec_parameters_copy(copy, &par) < 0) {
    avcodec_parameters_free(&copy);
    failOpening(url, AVERROR(ENOMEM));
  }
  source->codecParameters_.reset(copy, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });

  // The decoder must open now, so a file whose pictures cannot be read fails here.
  {
    ff::CodecPtr probe(avcodec_alloc_context3(avcodec_find_decoder(par.codec_id)));
    if (!probe || avcodec_parameters_to_context(probe.get(), &par) < 0 ||
        avcodec_open2(probe.get(), nullptr, nullptr) < 0) {
      throw VideoError::cannotDecode();
    }
  }

  source->previewLong_ = previewLongSide;
  source->previewSize_ = previewSizeFor(source->size_, previewLongSide);
  // A file whose pictures are all damaged or cut away is refused here, with that reason,
  // rather than opening to no picture. The first picture found stays cached for the
  // first frame asked for.
  std::lock_guard<std::mutex> hold(source->decodeLock_);
  if (source->decodeLocked(0).isNull()) throw VideoError::noPicture();
  return source;
}

VideoSource::~VideoSource() { cancel(); }

QSize VideoSource::previewSize() const {
  std::lock_guard<std::mutex> hold(decodeLock_);
  return previewSize_;
}

// ---- Cancelling and resets ----

void VideoSource::cancel() {
  if (const CancelFlag flag = readerRef_.get()) flag->store(true);
}

void VideoSource::resetLocked() {
  if (reader_) reader_->cancelled->store(true);
  reader_.reset();
  nextFrameIndex_ = -1;
  lastDecodedIndex_ = -1;
  lastDecodedBuffer_ = QImage();
}

void VideoSource::invalidateDecoder() {
  cancel();
  std::lock_guard<std::mutex> hold(decodeLock_);
  resetLocked();
}

void VideoSource::setPreviewLongSide(double longSide) {
  cancel();
  std::lock_guard<std::mutex> hold(decodeLock_);
  if (std::abs(previewLong_ - longSide) <= 0.5) return;
  previewLong_ = longSide;
  previewSize_ = previewSizeFor(size_, longSide);
  resetLocked();
}

// ---- Decoding ----

std::uint64_t VideoSource::progress() const {
  // The codec's work on a picture shows no step until it returns, and a cancel cannot cut
  // it short: while it runs, every look sees a rise.
  if (working_.load()) return progress_.fetch_add(1, std::memory_order_relaxed) + 1;
  return progress_.load(std::memory_order_relaxed);
}

template <class Work>
auto VideoSource::codecWork(Work&& work) {
  working_.store(true);
  auto result = work();
  working_.store(false);
  progress_.fetch_add(1, std::memory_order_relaxed);
  return result;
}

bool VideoSource::makeReader(std::int64_t start, std::int64_t earlier) {
  if (reader_) reader_->cancelled->store(true);
  auto reader = std::make_unique<Reader>();
  reader->cancelled = std::make_shared<std::atomic<bool>>(false);
  if (!reader->packet || !reader->picture) return false;
  int status = 0;
  reader->format = openContainer(url_, reader->cancelled.get(), status);
  stepped();
  if (!reader->format) return false;
  AVFormatContext* format = reader->format.get();
  const auto matches = [&] {
    return static_cast<unsigned>(streamIndex_) < format->nb_streams &&
           format->streams[streamIndex_]->codecpar->codec_id == codecParameters_->codec_id;
  };
  // Containers that announce their tracks in a header need no probing.
  if (!matches()) {
    const int found = avformat_find_stream_info(format, nullptr);
    stepped();
    if (found < 0 || !matches()) return false;
  }
  reader->streamIndex = streamIndex_;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    format->streams[i]->discard = static_cast<int>(i) == streamIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  // Times and the first picture as opening found them: a reader that skips the probing
  // does not know where the pictures start (Matroska), and would count from zero; nor,
  // before its first packet, the time base of a raw DV file, which its packets then use.
  reader->timeBase = AVRational{timeBaseNum_, timeBaseDen_};
  reader->startPts = startPts_;

  const AVCodec* decoder = avcodec_find_decoder(codecParameters_->codec_id);
  reader->codec.reset(avcodec_alloc_context3(decoder));
  if (!reader->codec || avcodec_parameters_to_context(reader->codec.get(), codecParameters_.get()) < 0) {
    return false;
  }
  reader->codec->pkt_timebase = reader->timeBase;
  reader->codec->thread_count = 0;
  if (avcodec_open2(reader->codec.get(), decoder, nullptr) < 0) return false;

  if (start - earlier > 0) {
    // Half a frame early, so a picture stamped a tick late is not missed; the seek lands
    // on the keyframe at or before that time and the decode drops what comes before.
    reader->earlier = earlier;
    const double seconds = (static_cast<double>(start - earlier) - 0.5) / fps_;
    const double ticks = seconds / av_q2d(reader->timeBase);
    if (std::isfinite(ticks) && std::abs(ticks) < 9.0e18) {
      const std::int64_t target = reader->startPts + static_cast<std::int64_t>(std::llround(ticks));
      if (av_seek_frame(format, streamIndex_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // Reading from the start still reaches the frame.
        av_seek_frame(format, streamIndex_, reader->startPts, AVSEEK_FLAG_BACKWARD);
      }
      stepped();
    }
  }
  readersStarted_.fetch_add(1);
  readerRef_.set(reader->cancelled);
  reader_ = std::move(reader);
  nextFrameIndex_ = start;
  return true;
}

QImage VideoSource::convertLocked(const AVFrame& picture) {
  Reader& r = *reader_;
  const bool quarter = rotation_ == 90 || rotation_ == 270;
  const int outW = quarter ? previewSize_.height() : previewSize_.width();
  const int outH = quarter ? previewSize_.width() : previewSize_.height();
  if (picture.width <= 0 || picture.height <= 0 || outW <= 0 || outH <= 0) return QImage();
  r.scaler.reset(sws_getCachedContext(r.scaler.release(), picture.width, picture.height,
                                      plainFormat(picture.format), outW, outH, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!r.scaler) return QImage();
  const bool fullRange = ff::isFullRange(picture);
  const int* coefficients = sws_getCoefficients(ff::swsMatrix(picture.colorspace, picture.height));
  sws_setColorspaceDetails(r.scaler.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                           1 << 16, 1 << 16);
  QImage out(outW, outH, QImage::Format_ARGB32);
  if (out.isNull()) return QImage();
  uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
  if (sws_scale(r.scaler.get(), picture.data, picture.linesize, 0, picture.height, planes, strides) <= 0) {
    return QImage();
  }
  if (rotation_ != 0) return turned(out, rotation_);
  return out;
}

std::optional<std::int64_t> VideoSource::frameAt(const Reader& r, std::int64_t pts) const {
  if (pts == AV_NOPTS_VALUE) return std::nullopt;
  const double position = static_cast<double>(pts - r.startPts) * av_q2d(r.timeBase) * fps_;
  if (!std::isfinite(position) || !(std::abs(position) < 9.0e15)) return std::nullopt;
  return std::llround(position);
}

bool VideoSource::seekFurtherBack(std::int64_t frame) {
  // The seek landed past the keyframe before the frame: transport streams seek by
  // estimate, and their first decodable picture after it may be the next keyframe, or
  // none at all near the end. Aim further back, twice as far each time, until reading
  // from the start.
  const std::int64_t earlier = reader_->earlier;
  const std::int64_t second = std::max<std::int64_t>(1, std::llround(fps_));
  return makeReader(frame, std::max(2 * earlier, second));
}

QImage VideoSource::decodeLocked(std::int64_t number) {
  const std::int64_t t = std::clamp<std::int64_t>(number, 0, frameCount_ - 1);
  if (t == lastDecodedIndex_ && !lastDecodedBuffer_.isNull()) return lastDecodedBuffer_;
  if (!reader_ || t < lastDecodedIndex_ || t - nextFrameIndex_ >= kReadAheadLimit) {
    if (!makeReader(t, 0)) return QImage();
  }
  while (true) {
    Reader& r = *reader_;
    if (r.isCancelled()) return QImage();
    int status = codecWork([&] { return avcodec_receive_frame(r.codec.get(), r.picture.get()); });
    if (status == 0) {
      picturesDecoded_.fetch_add(1);
      const std::int64_t g = frameAt(r, r.picture->best_effort_timestamp).value_or(nextFrameIndex_);
      if (!r.pictureSeen && r.earlier >= 0 && g > t) {
        av_frame_unref(r.picture.get());
        if (!seekFurtherBack(t)) return QImage();
        continue;
      }
      r.pictureSeen = true;
      nextFrameIndex_ = g + 1;
      if (g < t) {
        av_frame_unref(r.picture.get());
        continue;
      }
      QImage image = codecWork([&] { return convertLocked(*r.picture); });
      av_frame_unref(r.picture.get());
      if (image.isNull()) continue;  // a picture that cannot be converted is skipped
      lastDecodedIndex_ = g;
      lastDecodedBuffer_ = image;
      return image;
    }
    if (status != AVERROR(EAGAIN)) {
      // The end, or a failed decoder; a seek that found no picture at all went too far.
      if (r.pictureSeen || r.earlier < 0 || status != AVERROR_EOF) return QImage();
      if (!seekFurtherBack(t)) return QImage();
      continue;
    }
    if (r.draining) return QImage();
    status = av_read_frame(r.format.get(), r.packet.get());
    stepped();
    if (r.isCancelled()) {
      av_packet_unref(r.packet.get());
      return QImage();
    }
    if (status < 0) {
      // The end of the file, or a read that failed: take the pictures the decoder holds.
      r.draining = true;
      codecWork([&] { return avcodec_send_packet(r.codec.get(), nullptr); });
      continue;
    }
    if (r.packet->stream_index == r.streamIndex) {
      // Where every picture stands alone, one before the asked frame is passed over
      // undecoded: reading on to a frame some way ahead costs the reading, not the
      // decoding of every picture between (a slow codec's pictures take seconds each).
      const AVPacket& p = *r.packet;
      const std::optional<std::int64_t> at = frameAt(r, p.pts != AV_NOPTS_VALUE ? p.pts : p.dts);
      const bool early = at && *at < t;
      if (intraOnly_ && early) {
        r.pictureSeen = true;
      } else {
        if (early) earlierPacketsDecoded_.fetch_add(1);
        // A damaged packet is passed over; the next keyframe recovers.
        codecWork([&] { return avcodec_send_packet(r.codec.get(), r.packet.get()); });
      }
    }
    av_packet_unref(r.packet.get());
  }
}

QImage VideoSource::pixelBuffer(std::int64_t number) {
  std::lock_guard<std::mutex> hold(decodeLock_);
  QImage image = decodeLocked(number);
  if (image.isNull()) {
    resetLocked();
    image = decodeLocked(number);
  }
  return image;
}

}  // namespace kinoro::app
