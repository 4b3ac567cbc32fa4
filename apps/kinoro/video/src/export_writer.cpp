#include "export_writer.h"

#include "kinoro/app/language.h"
#include "kinoro/app/video_error.h"
#include "kinoro/app/write_failure.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kinoro::app::exporting {

namespace {
// A failed write's reason: a system error in the interface language, else the library's
// own text, else "unknown".
QString writeError(int code) {
  const bool systemError = code < 0 && code > -4096;
  const QString reason = systemError ? writeFailureReason(-code) : errorText(code);
  return reason.isEmpty() ? QString::fromUtf8(L::text("неизвестно", "unknown")) : reason;
}

// A picture the encoder refused: the library's text, else "frame rejected".
VideoError frameRejected(int code) {
  const QString text = errorText(code);
  return VideoError::cannotWrite(
      text.isEmpty() ? QString::fromUtf8(L::text("кадр не принят", "frame rejected")) : text);
}

VideoError codecRejected() {
  return VideoError::cannotWrite(QString::fromUtf8(L::text("кодек не принят", "codec rejected")));
}
}  // namespace

MovieWriter::MovieWriter(const QByteArray& path, const VideoEncoderSettings& settings,
                         int width, int height, AVRational timeBase, AVRational frameRate)
    : path_(path) {
  if (avformat_alloc_output_context2(&output_, nullptr, settings.container.c_str(),
                                     path.constData()) < 0 ||
      !output_) {
    throw codecRejected();
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
  const AVPixelFormat format = av_get_pix_fmt(settings.pixelFormat.c_str());
  if (!codec || format == AV_PIX_FMT_NONE) throw codecRejected();
  video_.reset(avcodec_alloc_context3(codec));
  if (!video_) throw codecRejected();
  AVCodecContext* c = video_.get();
  c->width = width;
  c->height = height;
  c->pix_fmt = format;
  c->time_base = timeBase;
  if (frameRate.num > 0 && frameRate.den > 0) {
    c->framerate = frameRate;
    frameDuration_ = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(frameRate), timeBase));
  }
  c->sample_aspect_ratio = AVRational{1, 1};
  // The file says what the pictures are: BT.709, limited range.
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  c->thread_count = 0;
  c->gop_size = settings.keyframeInterval;
  c->max_b_frames = settings.maxBFrames;
  if (settings.bitRate > 0) c->bit_rate = settings.bitRate;
  if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (!settings.preset.empty()) av_dict_set(&options, "preset", settings.preset.c_str(), 0);
  if (!settings.profile.empty()) av_dict_set(&options, "profile", settings.profile.c_str(), 0);
  if (settings.encoder == "libx265") {
    // The library's own chatter goes; its errors still reach the log.
    av_dict_set(&options, "x265-params", "log-level=error", 0);
  }
  int status = 0;
  {
    const ThreadNamedDuring workers("export.encwork");
    status = avcodec_open2(c, codec, &options);
  }
  av_dict_free(&options);
  if (status < 0) throw codecRejected();

  videoStream_ = avformat_new_stream(output_, nullptr);
  if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, c) < 0) {
    throw codecRejected();
  }
  videoStream_->time_base = c->time_base;
  if (frameRate.num > 0 && frameRate.den > 0) videoStream_->avg_frame_rate = frameRate;
  if (settings.codecTag.size() == 4) {
    const std::string& t = settings.codecTag;
    videoStream_->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
  }

  yuv_.reset(av_frame_alloc());
  videoPacket_.reset(av_packet_alloc());
  if (!yuv_ || !videoPacket_) throw codecRejected();
  yuv_->format = format;
  yuv_->width = width;
  yuv_->height = height;
  if (av_frame_get_buffer(yuv_.get(), 0) < 0) throw codecRejected();
  toYuv_.reset(sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, format,
                              SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!toYuv_) throw codecRejected();
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(toYuv_.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

MovieWriter::~MovieWriter() {
  if (output_) {
    if (output_->pb) avio_closep(&output_->pb);
    avformat_free_context(output_);
  }
}

namespace {
// Adds a stream to `output` that carries the packets of `source` unchanged.
AVStream* addCopy(AVFormatContext* output, const AVStream& source) {
  AVStream* stream = avformat_new_stream(output, nullptr);
  if (!stream) return nullptr;
  if (avcodec_parameters_copy(stream->codecpar, source.codecpar) < 0) return nullptr;
  // The container picks its own tag for the codec.
  stream->codecpar->codec_tag = 0;
  stream->time_base = source.time_base;
  return stream;
}
}  // namespace

bool MovieWriter::accepts(const AVStream& source) const {
  if (avformat_query_codec(output_->oformat, source.codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
    return false;
  }
  // A trial start of the same kind of file with that stream alone, written to memory.
  AVFormatContext* trial = nullptr;
  if (avformat_alloc_output_context2(&trial, output_->oformat, nullptr, nullptr) < 0 || !trial) {
    return false;
  }
  int status = addCopy(trial, source) ? avio_open_dyn_buf(&trial->pb) : AVERROR(ENOMEM);
  if (status >= 0) {
    status = avformat_init_output(trial, nullptr);
    std::uint8_t* bytes = nullptr;
    avio_close_dyn_buf(trial->pb, &bytes);
    av_free(bytes);
    trial->pb = nullptr;
  }
  avformat_free_context(trial);
  return status >= 0;
}

AVStream* MovieWriter::addCopiedStream(const AVStream& source) {
  if (!accepts(source)) return nullptr;
  return addCopy(output_, source);
}

AVStream* MovieWriter::addEncodedStream(const AVCodecContext& encoder) {
  AVStream* stream = avformat_new_stream(output_, nullptr);
  if (!stream) return nullptr;
  if (avcodec_parameters_from_context(stream->codecpar, &encoder) < 0) return nullptr;
  stream->time_base = encoder.time_base;
  return stream;
}

void MovieWriter::setOrigin(std::int64_t ticks, AVRational base) {
  std::lock_guard<std::mutex> hold(lock_);
  origin_ = ticks;
  originBase_ = base;
}

void MovieWriter::start() {
  int status = avio_open(&output_->pb, path_.constData(), AVIO_FLAG_WRITE);
  if (status >= 0) status = avformat_write_header(output_, nullptr);
  if (status < 0) throw VideoError::cannotWrite(writeError(status));
  started_ = true;
}

VideoError MovieWriter::recordFailure(int code) {
  if (!failure_) failure_ = VideoError::cannotWrite(writeError(code));
  return *failure_;
}

VideoError MovieWriter::fail(int code) {
  std::lock_guard<std::mutex> hold(lock_);
  return recordFailure(code);
}

std::optional<VideoError> MovieWriter::writePacket(AVPacket& packet, const AVStream& stream,
                                                   AVRational from) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failure_) return failure_;
  av_packet_rescale_ts(&packet, from, stream.time_base);
  if (origin_ != 0) {
    const std::int64_t shift = av_rescale_q(origin_, originBase_, stream.time_base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts -= shift;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts -= shift;
  }
  packet.stream_index = stream.index;
  const int status = av_interleaved_write_frame(output_, &packet);
  if (status < 0) return recordFailure(status);
  return std::nullopt;
}

std::optional<VideoError> MovieWriter::drainVideo(bool ending) {
  while (true) {
    const int status = avcodec_receive_packet(video_.get(), videoPacket_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::nullopt;
    if (status < 0) return frameRejected(status);
    // One or two pictures are never reordered, so each is decoded at its own time. The
    // HEVC encoder leaves that time unset when a clip ends before its reordering delay
    // is filled, and the muxer then refuses the file.
    if (ending && picturesSent_ <= 2) videoPacket_->dts = videoPacket_->pts;
    // Every picture lasts a frame, the last one too, so players show it.
    if (videoPacket_->duration <= 0) videoPacket_->duration = frameDuration_;
    if (std::optional<VideoError> failure =
            writePacket(*videoPacket_, *videoStream_, video_->time_base)) {
      av_packet_unref(videoPacket_.get());
      return failure;
    }
  }
}

std::optional<VideoError> MovieWriter::encodeVideo(const BgraFrame& picture, std::int64_t pts) {
  if (av_frame_make_writable(yuv_.get()) < 0) return frameRejected(AVERROR(ENOMEM));
  const std::uint8_t* src[4] = {picture.data, nullptr, nullptr, nullptr};
  const int srcStride[4] = {static_cast<int>(picture.stride), 0, 0, 0};
  sws_scale(toYuv_.get(), src, srcStride, 0, picture.height, yuv_->data, yuv_->linesize);
  yuv_->pts = pts;
  const int status = avcodec_send_frame(video_.get(), yuv_.get());
  if (status < 0) return frameRejected(status);
  ++picturesSent_;
  return drainVideo(false);
}

std::optional<VideoError> MovieWriter::finishVideo() {
  const int status = avcodec_send_frame(video_.get(), nullptr);
  if (status < 0 && status != AVERROR_EOF) return frameRejected(status);
  return drainVideo(true);
}

std::optional<VideoError> MovieWriter::finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!started_) {
    return VideoError::cannotWrite(QString::fromUtf8(L::text("не завершилось", "did not finish")));
  }
  if (!failure_) {
    const int status = av_write_trailer(output_);
    if (status < 0) recordFailure(status);
  }
  if (output_->pb) {
    const int status = avio_closep(&output_->pb);
    if (status < 0) recordFailure(status);
  }
  return failure_;
}

}  // namespace kinoro::app::exporting
