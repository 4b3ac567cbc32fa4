/*
 * Draws frame numbers as colour blocks, reads them back, and encodes such pictures with sine sound
 * into movie files through FFmpeg. writeMovie sets up the encoders and streams, writes the header,
 * feeds sound and pictures in turn through encode(), then flushes both encoders before the
 * trailer. The pattern and the sine depend on their arguments alone, so a test can work out what a
 * decoder should return. The damaged copy and the joined transport stream are made from finished
 * files by working on their bytes.
 */
#include "kinoro/app/testing/test_media.h"

#include "kinoro/app/video_color.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QTransform>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace kinoro::app::testing {

// ---- The frame pattern ----

namespace {

// A 4 × 3 grid. Corners hold fixed marks (white, red / green, black) that show the
// picture is upright and not mirrored; the other eight cells carry three bits each, one
// per colour channel, lowest bits first in reading order.
constexpr int kCols = 4;
constexpr int kRows = 3;
// These use the same three colour bits as the data cells. All four differ, so a mirrored or turned
// picture has a wrong mark in some corner.
constexpr int kTopLeft = 7, kTopRight = 4, kBottomLeft = 2, kBottomRight = 0;

bool isCorner(int col, int row) {
  return (col == 0 || col == kCols - 1) && (row == 0 || row == kRows - 1);
}
int cornerMark(int col, int row) {
  if (row == 0) return col == 0 ? kTopLeft : kTopRight;
  return col == 0 ? kBottomLeft : kBottomRight;
}
// Bit 2 is red, bit 1 green and bit 0 blue, each fully on or off, so 5 gives magenta.
QRgb markColour(int bits) {
  return qRgb(bits & 4 ? 255 : 0, bits & 2 ? 255 : 0, bits & 1 ? 255 : 0);
}

}  // namespace

// Eight data cells of three bits hold numbers from 0 to 16777215; higher bits are dropped. Number
// 10 puts 2 (green) into the second cell of the top row and 1 (blue) into the third, and leaves
// the other data cells black.
QImage framePicture(std::int64_t number, int width, int height) {
  QImage picture(width, height, QImage::Format_RGBA8888);
  std::int64_t rest = number;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      int bits = 0;
      if (isCorner(col, row)) {
        bits = cornerMark(col, row);
      } else {
        bits = static_cast<int>(rest & 7);
        rest >>= 3;
      }
      const QRgb colour = markColour(bits);
      const uchar rgba[4] = {static_cast<uchar>(qRed(colour)), static_cast<uchar>(qGreen(colour)),
                             static_cast<uchar>(qBlue(colour)), 255};
      // Both edges come from dividing a multiple of the whole side, so neighbouring cells meet and
      // no pixel stays unset: a width of 10 gives the edges 0, 2, 5, 7 and 10.
      for (int y = row * height / kRows; y < (row + 1) * height / kRows; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = col * width / kCols; x < (col + 1) * width / kCols; ++x) {
          std::memcpy(line + 4 * x, rgba, 4);
        }
      }
    }
  }
  return picture;
}

// Visits the cells in the order framePicture fills them and works out the same edges from the
// picture's own size, which is why a scaled picture still reads correctly.
std::int64_t readFrameNumber(const QImage& input) {
  if (input.isNull()) return -1;
  const QImage picture = input.convertToFormat(QImage::Format_RGB32);
  const int w = picture.width(), h = picture.height();
  std::int64_t number = 0;
  int shift = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      // The middle half of the cell, away from edges that coding blurs.
      const int x0 = col * w / kCols, x1 = (col + 1) * w / kCols;
      const int y0 = row * h / kRows, y1 = (row + 1) * h / kRows;
      const int qx = (x1 - x0) / 4, qy = (y1 - y0) / 4;
      std::array<long, 3> sum{};
      long count = 0;
      // In a 320 × 180 picture the first cell is 80 × 60, so y runs from 15 to 44 and x from 20 to
      // 59. The max gives a cell without pixels, as in a picture under 4 wide or 3 high, one
      // sample, so count is never zero.
      for (int y = y0 + qy; y < std::max(y0 + qy + 1, y1 - qy); ++y) {
        for (int x = x0 + qx; x < std::max(x0 + qx + 1, x1 - qx); ++x) {
          const QRgb p = picture.pixel(std::min(x, w - 1), std::min(y, h - 1));
          sum[0] += qRed(p);
          sum[1] += qGreen(p);
          sum[2] += qBlue(p);
          ++count;
        }
      }
      // A colour bit is set when the channel's mean is at least 128; comparing the sum with 128 ×
      // count saves the division.
      const int bits = (sum[0] >= 128 * count ? 4 : 0) | (sum[1] >= 128 * count ? 2 : 0) |
                       (sum[2] >= 128 * count ? 1 : 0);
      if (isCorner(col, row)) {
        if (bits != cornerMark(col, row)) return -1;
      } else {
        // Reverses the shifting in framePicture: a first cell of 2 and a second of 1 give 2 + (1
        // << 3) = 10.
        number |= static_cast<std::int64_t>(bits) << shift;
        shift += 3;
      }
    }
  }
  return number;
}

// The index counts from the start of the sound, not of a block, so blocks join without a jump in
// phase. Channel 0 sounds at 220 Hz, channel 1 at 440 Hz, each with a peak of 0.25.
float sineSample(int channel, std::int64_t index, int sampleRate) {
  const double hz = 220.0 * (channel + 1);
  const double phase = 2 * std::numbers::pi * hz * static_cast<double>(index) / sampleRate;
  return static_cast<float>(0.25 * std::sin(phase));
}

// ---- Writing ----

namespace {

struct FormatFree {
  void operator()(AVFormatContext* f) const {
    if (!f) return;
    // avformat_free_context does not close the file, so it is closed first. This also covers
    // writeMovie's early returns after avio_open.
    if (f->pb && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

QString ffError(const char* step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(step) + ": " + QString::fromUtf8(text);
}

// One encoder feeding one output stream.
struct Track {
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  // Owned by the format context, so it is not freed here.
  AVStream* stream = nullptr;
  // Duration of a packet that comes without one, in the codec's time base.
  std::int64_t packetDuration = 0;
};

// Sends `frame` (or the end of stream for null) and writes every packet that comes out.
int encode(AVFormatContext* out, Track& track, AVFrame* frame) {
  // Each call takes out every packet that is ready, so the encoder has room for the next frame. It
  // may yield none while the encoder holds frames back, or several at once on the final flush.
  int status = avcodec_send_frame(track.codec.get(), frame);
  if (status < 0) return status;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  while (true) {
    status = avcodec_receive_packet(track.codec.get(), packet.get());
    // EAGAIN means the encoder wants another frame and EOF that it is fully flushed; both are
    // normal ends of this loop.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
    if (status < 0) return status;
    // Has to come before the rescaling, since the fallback counts in the codec's time base.
    if (packet->duration <= 0) packet->duration = track.packetDuration;
    // The muxer may choose its own stream time base when the header is written. From 1/25 to
    // 1/12800, for example, a time of 3 becomes 1536.
    av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the loop can fill it
    // again.
    status = av_interleaved_write_frame(out, packet.get());
    if (status < 0) return status;
  }
}

AVColorTransferCharacteristic transferOf(HdrTag tag) {
  switch (tag) {
    case HdrTag::hlg:
      return AVCOL_TRC_ARIB_STD_B67;
    case HdrTag::pq:
      return AVCOL_TRC_SMPTE2084;
    case HdrTag::none:
      break;
  }
  return AVCOL_TRC_UNSPECIFIED;
}

// The encoder of each SoundCodec, in its order.
constexpr const char* kSoundEncoders[] = {"aac", "pcm_s16le", "libopus", "flac", "ac3"};

// Writes `value` as sample `index` of `channel` into `frame` of its encoder's format.
void putSample(AVFrame& frame, int channel, int channels, int index, float value) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  // Planar formats keep one buffer per channel, packed ones a single buffer with the channels in
  // turn: sample 5 of channel 1 in packed stereo goes to slot 5 × 2 + 1 = 11.
  const int slot = planar ? index : index * channels + channel;
  std::uint8_t* base = frame.extended_data[planar ? channel : 0];
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      reinterpret_cast<std::int16_t*>(base)[slot] =
          static_cast<std::int16_t>(std::lround(value * 32767.0f));
      break;
    case AV_SAMPLE_FMT_S32:
      // Computed in double because a float cannot hold 2147483647 exactly: it would round up to
      // 2147483648, one past the largest 32-bit value.
      reinterpret_cast<std::int32_t*>(base)[slot] =
          static_cast<std::int32_t>(std::lround(static_cast<double>(value) * 2147483647.0));
      break;
    default:
      reinterpret_cast<float*>(base)[slot] = value;
      break;
  }
}

}  // namespace

// Cases set just what differs from MoviePlan's defaults, so dvPalWide and hdv keep 25 fps and hdv
// keeps H.264. The pixel shapes give display sizes of 1024 × 576, 640 × 480 and 1920 × 1080.
MoviePlan camcorderPlan(CamcorderShape shape, int frames) {
  MoviePlan plan;
  plan.frames = frames;
  switch (shape) {
    case CamcorderShape::dvPalWide:
      plan.pictureCodec = PictureCodec::dv;
      plan.width = 720;
      plan.height = 576;
      plan.sampleAspectNum = 64;
      plan.sampleAspectDen = 45;
      break;
    case CamcorderShape::dvNtsc:
      plan.pictureCodec = PictureCodec::dv;
      plan.width = 720;
      plan.height = 480;
      plan.fps = 30000.0 / 1001;
      plan.sampleAspectNum = 8;
      plan.sampleAspectDen = 9;
      break;
    case CamcorderShape::hdv:
      plan.width = 1440;
      plan.height = 1080;
      plan.sampleAspectNum = 4;
      plan.sampleAspectDen = 3;
      break;
  }
  return plan;
}

QString writeMovie(const QString& path, const MoviePlan& plan) {
  // The encoders' statistics would fill every test log.
  av_log_set_level(AV_LOG_ERROR);
  const QByteArray file = QFile::encodeName(path);
  AVFormatContext* raw = nullptr;
  // Picks the container from the file name's extension; no file is opened yet.
  int status = avformat_alloc_output_context2(&raw, nullptr, nullptr, file.constData());
  if (status < 0 || !raw) return ffError("container", status);
  std::unique_ptr<AVFormatContext, FormatFree> out(raw);

  const bool hasVideo = plan.width > 0 && plan.height > 0;
  // A quarter turn swaps the stored sides: an upright 320 × 180 picture with rotation 90 is coded
  // as 180 × 320.
  const bool turned = plan.rotation == 90 || plan.rotation == 270;
  const int codedW = turned ? plan.height : plan.width;
  const int codedH = turned ? plan.width : plan.height;
  const bool dv = plan.pictureCodec == PictureCodec::dv;
  // DV stores 525-line pictures as 4:1:1 and 625-line ones as 4:2:0.
  const AVPixelFormat storedFormat =
      dv ? (codedH == 480 ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P)
      : plan.width % 2 != 0 || plan.height % 2 != 0 ? AV_PIX_FMT_YUV444P
                                                    : AV_PIX_FMT_YUV420P;
  // Finds a fraction with terms up to 100000, so the double 29.97002997... becomes 30000/1001
  // again rather than a rounded decimal.
  const AVRational rate = av_d2q(plan.fps, 100000);
  const AVRational frameTime = av_inv_q(rate);

  Track video;
  if (hasVideo) {
    const AVCodec* codec = avcodec_find_encoder_by_name(dv ? "dvvideo" : "libx264");
    if (!codec) return QStringLiteral("no picture encoder");
    video.codec.reset(avcodec_alloc_context3(codec));
    video.packetDuration = 1;
    AVCodecContext* c = video.codec.get();
    c->width = codedW;
    c->height = codedH;
    c->pix_fmt = storedFormat;
    // The encoders write it into the pictures (the DV 16:9 flag, the H.264 header) and the
    // muxers into the container.
    c->sample_aspect_ratio = AVRational{plan.sampleAspectNum, plan.sampleAspectDen};
    c->time_base = frameTime;
    c->framerate = rate;
    // With the longest and shortest keyframe distance equal, and scene cut detection turned off
    // below for H.264, keyframes come at a fixed spacing that seek tests can count on.
    c->gop_size = plan.keyframeInterval;
    c->keyint_min = plan.keyframeInterval;
    c->max_b_frames = plan.bFrames;
    c->thread_count = 1;
    if (plan.hdr != HdrTag::none) {
      c->color_trc = transferOf(plan.hdr);
      c->color_primaries = AVCOL_PRI_BT2020;
      c->colorspace = AVCOL_SPC_BT2020_NCL;
    }
    // Containers such as MP4 keep the codec headers once, outside the packets. The encoder has to
    // know this before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // These are private options of libx264, so they are not set for the DV encoder.
    if (!dv) {
      av_opt_set(c->priv_data, "preset", "ultrafast", 0);
      av_opt_set(c->priv_data, "crf", "20", 0);
      av_opt_set(c->priv_data, "x264-params", "scenecut=0", 0);
    }
    status = avcodec_open2(c, codec, nullptr);
    if (status < 0) return ffError("video encoder", status);
    video.stream = avformat_new_stream(out.get(), nullptr);
    video.stream->time_base = frameTime;
    video.stream->sample_aspect_ratio = c->sample_aspect_ratio;
    // As recorders do: containers that store a frame duration (Matroska) get it.
    video.stream->avg_frame_rate = rate;
    // Copied after avcodec_open2, because the codec headers exist only once the encoder is open.
    avcodec_parameters_from_context(video.stream->codecpar, c);
    if (plan.rotation != 0) {
      // The display matrix is 3 × 3 32-bit integers. The stream owns the memory.
      auto* matrix = reinterpret_cast<int32_t*>(
          av_stream_new_side_data(video.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
      if (!matrix) return QStringLiteral("no memory for the display matrix");
      // The matrix turns the stored picture clockwise by the angle for display.
      av_display_rotation_set(matrix, plan.rotation);
    }
  }

  Track audio;
  if (plan.audioChannels > 0) {
    // The enum value is the index into kSoundEncoders, so a new SoundCodec needs its encoder name
    // at the same position.
    const AVCodec* codec = avcodec_find_encoder_by_name(
        kSoundEncoders[static_cast<std::size_t>(plan.soundCodec)]);
    if (!codec) return QStringLiteral("no sound encoder");
    audio.codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio.codec.get();
    // Takes the first sample format the encoder lists; putSample adapts to it when the samples are
    // written.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->sample_rate = plan.sampleRate;
    av_channel_layout_default(&c->ch_layout, plan.audioChannels);
    c->bit_rate = 64000 * plan.audioChannels;
    // One tick per sample, so sound timestamps are plain sample counts.
    c->time_base = AVRational{1, plan.sampleRate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(c, codec, nullptr);
    if (status < 0) return ffError("audio encoder", status);
    audio.stream = avformat_new_stream(out.get(), nullptr);
    audio.stream->time_base = c->time_base;
    avcodec_parameters_from_context(audio.stream->codecpar, c);
  }

  // The streams are all added by now, as the header describes them.
  status = avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE);
  if (status < 0) return ffError("open for writing", status);
  AVDictionary* muxing = nullptr;
  // The muxer moves the index to the front while it writes the trailer, once all packet positions
  // are known.
  if (plan.indexFirst) av_dict_set(&muxing, "movflags", "+faststart", 0);
  status = avformat_write_header(out.get(), &muxing);
  av_dict_free(&muxing);
  if (status < 0) return ffError("header", status);

  std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
  std::unique_ptr<SwsContext, SwsFree> toYuv;
  if (hasVideo) {
    picture->format = storedFormat;
    picture->width = codedW;
    picture->height = codedH;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return QStringLiteral("no frame memory");
    toYuv.reset(sws_getContext(codedW, codedH, AV_PIX_FMT_RGBA, codedW, codedH,
                               storedFormat, SWS_POINT, nullptr, nullptr, nullptr));
    // Without an HdrTag the file names no colour matrix, so the conversion follows the rule for
    // untagged pictures at this height.
    const int matrix = untaggedIsBT709(codedH) ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int* table = sws_getCoefficients(matrix);
    // Full-range RGB goes in and limited-range YUV comes out. The last three values are neutral
    // brightness, contrast and saturation, where 1 << 16 stands for 1.0.
    sws_setColorspaceDetails(toYuv.get(), table, 1, table, 0, 0, 1 << 16, 1 << 16);
  }

  std::unique_ptr<AVFrame, FrameFree> sound(av_frame_alloc());
  std::int64_t soundIndex = 0;
  // 50 frames at 25 fps give 2 s of sound, which is 96000 samples at 48 kHz.
  const double soundSeconds = plan.audioSeconds.value_or(hasVideo ? plan.frames / plan.fps : 1.0);
  const std::int64_t soundTotal =
      static_cast<std::int64_t>(std::llround(soundSeconds * plan.sampleRate));
  const std::int64_t startSamples =
      static_cast<std::int64_t>(std::llround(plan.startSeconds * plan.sampleRate));
  // Writes sound up to sample `until` (exclusive), in the encoder's frame size.
  auto writeSound = [&](std::int64_t until) -> int {
    // Lets the picture loop call this without asking whether the movie has sound.
    if (!audio.codec) return 0;
    AVCodecContext* c = audio.codec.get();
    // PCM encoders report a frame size of 0 because they take blocks of any length.
    const int block = c->frame_size > 0 ? c->frame_size : 1024;
    while (soundIndex < std::min(until, soundTotal)) {
      // Limited by soundTotal and not by `until`, so blocks stay whole and may run past `until`;
      // only the last block of the sound can be short. With blocks of 1024, a call up to 1920
      // writes 2048 samples.
      const int n = static_cast<int>(std::min<std::int64_t>(block, soundTotal - soundIndex));
      // The encoder may still hold the previous block, so each one gets a new buffer. Unref clears
      // the fields too, so they are set again.
      av_frame_unref(sound.get());
      sound->format = c->sample_fmt;
      sound->sample_rate = c->sample_rate;
      sound->nb_samples = n;
      av_channel_layout_copy(&sound->ch_layout, &c->ch_layout);
      int s = av_frame_get_buffer(sound.get(), 0);
      if (s < 0) return s;
      for (int ch = 0; ch < plan.audioChannels; ++ch) {
        for (int i = 0; i < n; ++i) {
          putSample(*sound, ch, plan.audioChannels, i,
                    sineSample(ch, soundIndex + i, plan.sampleRate));
        }
      }
      sound->pts = startSamples + soundIndex;
      soundIndex += n;
      s = encode(out.get(), audio, sound.get());
      if (s < 0) return s;
    }
    return 0;
  };

  // The picture's counterpart of startSamples, rounded to whole frames: 2 s at 25 fps is 50.
  const std::int64_t startFrames =
      static_cast<std::int64_t>(std::llround(plan.startSeconds / av_q2d(frameTime)));
  if (hasVideo) {
    for (int n = 0; n < plan.frames; ++n) {
      // Writes the sound due before this frame first, so the two streams advance together and the
      // muxer has little to hold back for interleaving.
      status = writeSound(static_cast<std::int64_t>(std::llround(n / plan.fps * plan.sampleRate)));
      if (status < 0) return ffError("sound", status);
      // Skips the picture after its sound is written, and n still advances, so the following
      // frames keep their times and a gap of one frame remains.
      if (plan.missingFrame && *plan.missingFrame == n) continue;
      QImage upright = framePicture(n, plan.width, plan.height);
      // Stored turned back, so the player's clockwise turn shows it upright.
      const QImage stored =
          plan.rotation == 0 ? upright
                             : upright.transformed(QTransform().rotate(-plan.rotation))
                                   .convertToFormat(QImage::Format_RGBA8888);
      // The encoder may still refer to the last picture, for instance while it reorders B-frames.
      // This call gives the frame its own buffer if the current one is shared, so drawing does not
      // change a picture that waits to be coded.
      if (av_frame_make_writable(picture.get()) < 0) return QStringLiteral("frame busy");
      const uint8_t* src[1] = {stored.constBits()};
      const int srcStride[1] = {static_cast<int>(stored.bytesPerLine())};
      sws_scale(toYuv.get(), src, srcStride, 0, codedH, picture->data, picture->linesize);
      picture->pts = startFrames + n;
      status = encode(out.get(), video, picture.get());
      if (status < 0) return ffError("video", status);
    }
    // Flushes the pictures the encoder still holds back; without this the last frames could be
    // missing from the file.
    status = encode(out.get(), video, nullptr);
    if (status < 0) return ffError("video end", status);
  }
  // Writes what the loop left: sound that outlasts the picture, or all of it in a file with sound
  // only.
  status = writeSound(soundTotal);
  if (status < 0) return ffError("sound", status);
  if (audio.codec) {
    status = encode(out.get(), audio, nullptr);
    if (status < 0) return ffError("sound end", status);
  }
  // Comes after both flushes, since an MP4's index is written here and has to cover every packet.
  status = av_write_trailer(out.get());
  if (status < 0) return ffError("trailer", status);
  return QString();
}

namespace {
// Where the payload of the top-level box `type` of an MP4 starts, or -1.
qsizetype payloadOf(const QByteArray& bytes, const char (&type)[5]) {
  // A box starts with a 4-byte big-endian size, which includes the 8-byte header, and a 4-byte
  // type. If a first box of 32 bytes is followed by `type`, the result is 32 + 8 = 40.
  qsizetype at = 0;
  while (at + 8 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    const qsizetype size = static_cast<qsizetype>(
        std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
    if (std::memcmp(p + 4, type, 4) == 0) return at + 8;
    // A size below 8 cannot even cover the header, and a size of 0 would keep the loop in place
    // forever.
    if (size < 8) return -1;
    at += size;
  }
  return -1;
}
}  // namespace

QString writeDamagedCopy(const QString& from, const QString& to, Damage damage, double kept) {
  QFile whole(from);
  if (!whole.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + from;
  QByteArray bytes = whole.readAll();
  const qsizetype data = payloadOf(bytes, "mdat");
  if (data < 0) return QStringLiteral("no movie data in ") + from;
  // The kept part is measured from the start of the payload to the end of the file, so whatever
  // precedes it stays whole. With data at 1000 in a file of 11000 bytes, 0.25 keeps everything
  // before byte 3500.
  const qsizetype end =
      data + static_cast<qsizetype>(static_cast<double>(bytes.size() - data) * kept);
  if (damage == Damage::cutShort) {
    bytes.truncate(end);
  } else {
    // The file keeps its length here, so reads at the listed positions succeed but return zeros;
    // after cutShort they run past the end.
    std::memset(bytes.data() + end, 0, static_cast<std::size_t>(bytes.size() - end));
  }
  QFile copy(to);
  if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) {
    return QStringLiteral("cannot write ") + to;
  }
  return QString();
}

QString writeJoinedTransportStream(const QString& path, const std::vector<MoviePlan>& parts) {
  QFile joined(path);
  if (!joined.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + path;
  // The .ts extension makes writeMovie choose the MPEG transport stream container, whose files can
  // be joined end to end. The temporary file sits beside the result and is written anew for each
  // part.
  const QString partPath = path + QStringLiteral(".part.ts");
  for (const MoviePlan& plan : parts) {
    const QString failure = writeMovie(partPath, plan);
    if (!failure.isEmpty()) return failure;
    QFile part(partPath);
    if (!part.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + partPath;
    joined.write(part.readAll());
    part.close();
    part.remove();
  }
  return QString();
}

}  // namespace kinoro::app::testing
