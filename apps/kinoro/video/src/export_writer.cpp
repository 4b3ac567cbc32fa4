/*
 * Converts BGRA pictures to the encoder's pixel format, encodes them and muxes the packets,
 * together with those of other streams, into one output file. PictureConverter scales into
 * recycled pictures; MovieWriter sends them to the encoder and passes the packets it gives back to
 * writePacket, which adjusts their times and writes them under lock_. Streams and the origin are
 * set first, then come start, the writes, finishVideo and finish. Constructors, convert and start
 * throw their failures, while the encode and write calls return them. The first muxer failure
 * stays in failure_ and stops later packets from being written.
 */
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
  // System errors are negated errno values, such as -28 for a full disk on Linux, and fall in this
  // range. The library's own codes lie far below it, such as -541478725 for AVERROR_EOF, and go to
  // errorText.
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

namespace {
// An empty picture of the encoder's format and size; nothing when memory ran out.
FramePtr makePicture(int width, int height, AVPixelFormat format) {
  FramePtr picture(av_frame_alloc());
  if (!picture) return nullptr;
  // The buffer call below works out the planes from these three fields, so they have to be set
  // first.
  picture->format = format;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  return picture;
}
}  // namespace

PictureConverter::PictureConverter(int width, int height, AVPixelFormat format, int threads)
    : scaler_(sws_alloc_context()),
      source_(av_frame_alloc()),
      pictures_([width, height, format] { return makePicture(width, height, format); }) {
  SwsContext* s = scaler_.get();
  if (!s || !source_) throw codecRejected();
  // Options are set one by one because sws_getContext has no parameter for the thread count. The
  // chain stops at the first refusal, which skips the init below and leaves status at -1.
  const bool set = av_opt_set_int(s, "srcw", width, 0) >= 0 &&
                   av_opt_set_int(s, "srch", height, 0) >= 0 &&
                   av_opt_set_int(s, "src_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
                   av_opt_set_int(s, "dstw", width, 0) >= 0 &&
                   av_opt_set_int(s, "dsth", height, 0) >= 0 &&
                   av_opt_set_int(s, "dst_format", format, 0) >= 0 &&
                   av_opt_set_int(s, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                   av_opt_set_int(s, "threads", std::max(threads, 1), 0) >= 0;
  int status = -1;
  if (set) {
    const ThreadNamedDuring workers("export.convwork");
    status = sws_init_context(s, nullptr, nullptr);
  }
  if (status < 0) throw codecRejected();
  // Full-range BGRA in, limited-range BT.709 out.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
  // leaves the picture's levels to the matrix and the ranges alone.
  if (sws_setColorspaceDetails(s, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
    throw codecRejected();
  }
  source_->format = AV_PIX_FMT_BGRA;
  source_->width = width;
  source_->height = height;
}

// Wraps the caller's rows without copying them and scales them into a recycled picture. The scaler
// is set up once, so `picture` must have the width and height given to the constructor.
PictureRef PictureConverter::convert(const BgraFrame& picture) {
  PictureRef out = pictures_.acquire();
  // The encoder may still hold the last use of this picture.
  if (!out || av_frame_make_writable(out.get()) < 0) throw frameRejected(AVERROR(ENOMEM));
  // The scaler takes its own reference to the source; this one frees nothing, since the
  // picture stays with its owner until the conversion returns.
  const std::size_t bytes =
      static_cast<std::size_t>(picture.stride) * static_cast<std::size_t>(picture.height);
  AVBufferRef* borrowed = av_buffer_create(
      picture.data, bytes, [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!borrowed) throw frameRejected(AVERROR(ENOMEM));
  av_frame_unref(source_.get());
  // The unref resets the whole frame, so format and size are set again for each picture.
  source_->format = AV_PIX_FMT_BGRA;
  source_->width = picture.width;
  source_->height = picture.height;
  // The frame owns the buffer reference from here on, so the unref after scaling releases it on
  // success and failure alike.
  source_->buf[0] = borrowed;
  source_->data[0] = picture.data;
  source_->linesize[0] = static_cast<int>(picture.stride);
  const int status = sws_scale_frame(scaler_.get(), out.get(), source_.get());
  // Done before the status check, so that source_ keeps no pointer to the caller's rows when
  // scaling fails.
  av_frame_unref(source_.get());
  if (status < 0) throw frameRejected(status);
  return out;
}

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
  // An unknown rate such as 0/1 is left unset and frameDuration_ stays at one tick. At 25/1 in a
  // time base of 1/90000 a frame lasts 3600 ticks. The lower bound matters for coarse bases: 60/1
  // in 1/25 would round to 0.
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
  // Containers with this flag, MP4 among them, keep the codec's parameter sets in the file header.
  // The encoder has to know before it is opened, so that it puts them in its extradata.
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
  // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed whether or
  // not the open succeeded.
  av_dict_free(&options);
  if (status < 0) throw codecRejected();

  videoStream_ = avformat_new_stream(output_, nullptr);
  // Copied only after the encoder is open, because the extradata exists from then on.
  if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, c) < 0) {
    throw codecRejected();
  }
  // This is a request only: the muxer may choose another time base when the header is written.
  videoStream_->time_base = c->time_base;
  if (frameRate.num > 0 && frameRate.den > 0) videoStream_->avg_frame_rate = frameRate;
  // MKTAG puts the first character in the lowest byte. A tag of any other length is ignored and
  // the muxer picks its own.
  if (settings.codecTag.size() == 4) {
    const std::string& t = settings.codecTag;
    videoStream_->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
  }

  videoPacket_.reset(av_packet_alloc());
  if (!videoPacket_) throw codecRejected();
}

// Closes a file that finish() did not reach, without a trailer. After finish() pb is null, so
// nothing is closed twice. Freeing the context also frees its streams, so the AVStream pointers
// handed out die with the writer.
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
  // Only a clear yes passes: the query gives 0 for an unsupported codec and a negative code when
  // it cannot tell.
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
    // Runs the muxer's setup checks without writing a header. Its success codes are 0 and 1, so
    // the sign alone decides.
    status = avformat_init_output(trial, nullptr);
    std::uint8_t* bytes = nullptr;
    // This frees the I/O context and hands its bytes over to be freed here. pb would dangle
    // afterwards, hence the reset before the trial context is freed.
    avio_close_dyn_buf(trial->pb, &bytes);
    av_free(bytes);
    trial->pb = nullptr;
  }
  avformat_free_context(trial);
  return status >= 0;
}

AVStream* MovieWriter::addCopiedStream(const AVStream& source) {
  // Tried first, because a refused stream already added to output_ would make start() fail.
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

// Takes no lock, so it has to return before another thread writes packets.
void MovieWriter::start() {
  int status = avio_open(&output_->pb, path_.constData(), AVIO_FLAG_WRITE);
  if (status >= 0) status = avformat_write_header(output_, nullptr);
  if (status < 0) throw VideoError::cannotWrite(writeError(status));
  // Set only after the header is written, since a trailer is allowed only then; finish() checks
  // it.
  started_ = true;
}

VideoError MovieWriter::recordFailure(int code) {
  if (!failure_) failure_ = VideoError::cannotWrite(writeError(code));
  return *failure_;
}

// Locks and delegates. writePacket and finish() call recordFailure directly, as they already hold
// this non-recursive mutex.
VideoError MovieWriter::fail(int code) {
  std::lock_guard<std::mutex> hold(lock_);
  return recordFailure(code);
}

std::optional<VideoError> MovieWriter::writePacket(AVPacket& packet, const AVStream& stream,
                                                   AVRational from) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failure_) return failure_;
  // Reads the stream's time base at write time, after the header may have changed it. If 1/25
  // became 1/12800, pts 3 becomes 1536.
  av_packet_rescale_ts(&packet, from, stream.time_base);
  if (origin_ != 0) {
    // An origin of 900000 in 1/90000 is 10 seconds, so a 1/48000 stream shifts by 480000 and a
    // packet at 504000 is written at 24000. Unset times are skipped, as subtracting from that
    // marker would give a false time.
    const std::int64_t shift = av_rescale_q(origin_, originBase_, stream.time_base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts -= shift;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts -= shift;
  }
  packet.stream_index = stream.index;
  // Takes over the packet's reference even when it fails. On the early return above the packet
  // stays with the caller, which is why drainVideo unrefs it after a failure.
  const int status = av_interleaved_write_frame(output_, &packet);
  if (status < 0) return recordFailure(status);
  return std::nullopt;
}

std::optional<VideoError> MovieWriter::drainVideo(bool ending) {
  while (true) {
    const int status = avcodec_receive_packet(video_.get(), videoPacket_.get());
    // EAGAIN means the encoder wants more pictures, AVERROR_EOF that it is fully drained; both end
    // the loop normally.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::nullopt;
    // An encoder error is not stored in failure_, so finish() will not repeat it and the caller
    // must act on this return value.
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

std::optional<VideoError> MovieWriter::encodeVideo(AVFrame& picture, std::int64_t pts) {
  picture.pts = pts;
  // The encoder accepts the picture because the previous call drained it until it asked for more.
  const int status = avcodec_send_frame(video_.get(), &picture);
  if (status < 0) return frameRejected(status);
  ++picturesSent_;
  return drainVideo(false);
}

std::optional<VideoError> MovieWriter::finishVideo() {
  // A null picture tells the encoder that no more will come. If it was told before, it answers
  // AVERROR_EOF, which is not treated as a failure.
  const int status = avcodec_send_frame(video_.get(), nullptr);
  if (status < 0 && status != AVERROR_EOF) return frameRejected(status);
  return drainVideo(true);
}

std::optional<VideoError> MovieWriter::finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!started_) {
    return VideoError::cannotWrite(QString::fromUtf8(L::text("не завершилось", "did not finish")));
  }
  // After a failure the trailer is skipped, but the file is still closed below.
  if (!failure_) {
    const int status = av_write_trailer(output_);
    if (status < 0) recordFailure(status);
  }
  if (output_->pb) {
    // Closing flushes buffered bytes, so a full disk may show only here. An earlier failure is
    // still the one returned.
    const int status = avio_closep(&output_->pb);
    if (status < 0) recordFailure(status);
  }
  return failure_;
}

}  // namespace kinoro::app::exporting
