#pragma once
// Owning handles for the FFmpeg objects the video side uses, the library's error text,
// opening a file for reading, the picture's range and the scaler's colour matrix: one set for the source
// reader, the sound window and the export.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "kinoro/app/video_color.h"
#include "kinoro/app/video_error.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kinoro::app::ff {

struct InputFree {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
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
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// A channel layout owned for a scope. It starts zeroed, because the calls that write a
// layout first free what it holds (a custom order's map), and it is released at the end.
struct ChannelLayout {
  AVChannelLayout value{};
  ChannelLayout() = default;
  // The usual order of `channels` channels.
  explicit ChannelLayout(int channels) { av_channel_layout_default(&value, channels); }
  ~ChannelLayout() { av_channel_layout_uninit(&value); }
  ChannelLayout(const ChannelLayout&) = delete;
  ChannelLayout& operator=(const ChannelLayout&) = delete;
};

// The layout a resampler reads a stream's sound in: the stated one, or the usual order
// of its channel count (at least one) when it states no order. False when the stated
// layout cannot be copied.
inline bool readLayout(const AVChannelLayout& stated, ChannelLayout& layout) {
  if (stated.order == AV_CHANNEL_ORDER_UNSPEC || stated.nb_channels <= 0) {
    av_channel_layout_uninit(&layout.value);
    av_channel_layout_default(&layout.value, std::max(1, stated.nb_channels));
    return true;
  }
  return av_channel_layout_copy(&layout.value, &stated) >= 0;
}

// The status of a file refused because it is not a regular file (a pipe, a device, a
// folder).
inline constexpr int kNotRegularFile = FFERRTAG('N', 'R', 'E', 'G');

// The library's text for an error code (English only), and ours for kNotRegularFile.
QString errorText(int code);

// Opens a user's movie for reading: only a regular file, and without waiting on anything
// else (a pipe with no writer would hold the library's open for ever). `flag`, when given,
// can interrupt every read of it. Null on failure, with `status` the library's code (an
// errno as AVERROR) or kNotRegularFile.
InputPtr openFile(const QByteArray& path, std::atomic<bool>* flag, int& status);

// Why a file did not open, from openFile's status.
OpenFailure openFailure(int status);

// Opens a file for reading and reads its stream information; null on failure.
inline InputPtr openInput(const QByteArray& path) {
  int status = 0;
  InputPtr input = openFile(path, nullptr, status);
  if (!input || avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

// Whether a decoded picture uses the full 0...255 range: tagged so, or in one of the
// deprecated full-range ("J") formats.
inline bool isFullRange(const AVFrame& picture) {
  switch (picture.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return picture.color_range == AVCOL_RANGE_JPEG;
  }
}

// The scaler's matrix for a stream's colour space; untagged pictures follow their height.
inline int swsMatrix(AVColorSpace space, int lines) {
  switch (space) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return untaggedIsBT709(lines) ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

}  // namespace kinoro::app::ff
