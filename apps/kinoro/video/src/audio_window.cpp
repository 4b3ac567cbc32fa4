#include "kinoro/app/audio_window.h"

#include "kinoro.h"
#include "kinoro/app/audio_track_processor.h"
#include "ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kinoro::app {
namespace {

// The first sound stream, or -1.
int firstAudioStream(const AVFormatContext& file) {
  for (unsigned i = 0; i < file.nb_streams; ++i) {
    if (file.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

namespace {
constexpr std::int64_t kTreatBlockFrames = 4096;
}  // namespace

bool treatInterleaved(const std::string& recipeJSON, double sampleRate, int channels,
                      std::int64_t startFrame, std::vector<float>& samples) {
  if (channels < 1) return false;
  const auto processor = AudioTrackProcessor::make(recipeJSON, sampleRate, channels);
  if (!processor || processor->isNeutral()) return false;
  processor->setFramePosition(std::max<std::int64_t>(0, startFrame));
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min(kTreatBlockFrames, frames - done);
    kn_audio_process(processor->handle(), samples.data() + done * channels,
                     static_cast<std::size_t>(n),
                     static_cast<std::uint64_t>(processor->framePosition()));
    processor->setFramePosition(processor->framePosition() + n);
    done += n;
  }
  return true;
}

std::optional<AudioTrackFormat> audioTrackFormat(const QString& path) {
  const ff::InputPtr file = ff::openInput(path.toUtf8());
  if (!file) return std::nullopt;
  const int index = firstAudioStream(*file);
  if (index < 0) return std::nullopt;
  const std::optional<AudioFormat> track = audioFormat(file->streams[index]->codecpar);
  if (!track) return std::nullopt;
  AudioTrackFormat format;
  format.sampleRate = track->sampleRate;
  format.trackChannels = track->channels;
  format.channels = std::clamp(track->channels, 1, 2);
  return format;
}

std::optional<DecodedAudio> decodeAudioSpan(const QString& path, const AudioTrackFormat& format,
                                            std::int64_t fromFrame, std::int64_t frames,
                                            double originSeconds,
                                            const std::atomic<bool>* abort) {
  const auto aborted = [abort] { return abort && abort->load(std::memory_order_relaxed); };
  if (frames <= 0 || fromFrame < 0 || format.channels < 1 || format.channels > 2 ||
      !(format.sampleRate >= 1.0) || format.sampleRate > 1e7) {
    return std::nullopt;
  }
  const ff::InputPtr file = ff::openInput(path.toUtf8());
  if (!file) return std::nullopt;
  const int index = firstAudioStream(*file);
  if (index < 0) return std::nullopt;
  AVStream* stream = file->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return std::nullopt;
  ff::CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    return std::nullopt;
  }
  decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;

  const int rate = static_cast<int>(std::lround(format.sampleRate));
  const AVRational sampleBase{1, rate};
  // Frame 0 of the span's numbering lies at the media's origin, where its first picture is.
  const std::int64_t origin =
      std::isfinite(originSeconds) && std::abs(originSeconds) < 1e9
          ? static_cast<std::int64_t>(std::llround(originSeconds * rate))
          : 0;
  if (fromFrame > 0 || origin != 0) {
    const std::int64_t target =
        av_rescale_q(std::max<std::int64_t>(0, fromFrame + origin), sampleBase, stream->time_base);
    // A failed seek leaves the reader at the start; the trim below still cuts exactly.
    if (av_seek_frame(file.get(), index, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      avcodec_flush_buffers(decoder.get());
    }
  }

  // Size checks: the span must fit in memory as 16-bit samples.
  const std::int64_t channels = format.channels;
  if (frames > std::numeric_limits<std::int64_t>::max() / channels / 2) return std::nullopt;
  const std::int64_t endFrame =
      fromFrame > std::numeric_limits<std::int64_t>::max() - frames ? std::numeric_limits<std::int64_t>::max()
                                                                    : fromFrame + frames;

  DecodedAudio out;
  out.samples.reserve(static_cast<std::size_t>(std::min<std::int64_t>(frames * channels, 1 << 28)));
  ff::PacketPtr packet(av_packet_alloc());
  ff::FramePtr frame(av_frame_alloc());
  ff::SwrPtr swr;
  ff::ChannelLayout outLayout(format.channels);
  std::vector<float> converted;
  bool havePosition = false;
  bool haveStart = false;
  std::int64_t position = 0;  // absolute frame of the next converted frame
  bool done = false;

  // Keeps the converted frames that fall inside the span.
  const auto keep = [&](int got) {
    for (int k = 0; k < got; ++k, ++position) {
      if (position < fromFrame) continue;
      if (position >= endFrame) {
        done = true;
        break;
      }
      if (!haveStart) {
        out.startFrame = position;
        haveStart = true;
      }
      const float* src = converted.data() + static_cast<std::size_t>(k) * channels;
      for (std::int64_t c = 0; c < channels; ++c) out.samples.push_back(toSample16(src[c]));
    }
  };
  // Converts `samples` decoded samples, or what the resampler holds for none.
  const auto convert = [&](const std::uint8_t** data, int samples) -> bool {
    const int capacity = swr_get_out_samples(swr.get(), samples);
    if (capacity < 0) return false;
    converted.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels));
    auto* dst = reinterpret_cast<std::uint8_t*>(converted.data());
    const int got = swr_convert(swr.get(), &dst, capacity, data, samples);
    if (got < 0) return false;
    keep(got);
    return true;
  };
  // What the resampler was made for: the decoded sound's layout, format and rate.
  ff::ChannelLayout swrLayout;
  int swrFormat = -1;
  int swrRate = 0;
  // Converts one decoded frame and keeps what falls inside the span.
  const auto take = [&](AVFrame* f) -> bool {
    const std::int64_t pts = f->best_effort_timestamp;
    const std::int64_t at =
        pts == AV_NOPTS_VALUE ? position : av_rescale_q(pts, stream->time_base, sampleBase) - origin;
    if (!havePosition) {
      position = pts == AV_NOPTS_VALUE ? fromFrame : at;
      havePosition = true;
    }
    // A break in the track (a lost signal) stays silent, so the sound after it plays with
    // its pictures; a jump of the clock longer than a minute is closed up instead.
    const std::int64_t gap = at - position;
    if (gap >= rate / 50 && gap <= 60 * static_cast<std::int64_t>(rate)) {
      converted.assign(static_cast<std::size_t>(gap) * static_cast<std::size_t>(channels), 0.0f);
      keep(static_cast<int>(gap));
      if (done) return true;
    }
    ff::ChannelLayout inLayout;
    if (!ff::readLayout(f->ch_layout, inLayout)) return false;
    const int inRate = f->sample_rate > 0 ? f->sample_rate : rate;
    // A stream may change its channels, rate or sample format on the way (a broadcast
    // going from 5.1 to stereo): the old resampler gives out what it holds and a new one
    // reads the new sound.
    if (!swr || f->format != swrFormat || inRate != swrRate ||
        av_channel_layout_compare(&inLayout.value, &swrLayout.value) != 0) {
      if (swr && !convert(nullptr, 0)) return false;
      if (done) return true;
      SwrContext* raw = nullptr;
      const int made = swr_alloc_set_opts2(&raw, &outLayout.value, AV_SAMPLE_FMT_FLT, rate,
                                           &inLayout.value, static_cast<AVSampleFormat>(f->format),
                                           inRate, 0, nullptr);
      swr.reset(raw);
      if (made < 0 || swr_init(swr.get()) < 0) return false;
      if (!ff::readLayout(f->ch_layout, swrLayout)) return false;
      swrFormat = f->format;
      swrRate = inRate;
    }
    return convert(const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
  };

  const auto drain = [&]() -> bool {
    for (;;) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      const bool ok = take(frame.get());
      av_frame_unref(frame.get());
      if (!ok) return false;
      if (done) return true;
    }
  };

  bool failed = false;
  while (!done && !failed) {
    if (aborted()) return std::nullopt;
    const int r = av_read_frame(file.get(), packet.get());
    if (r < 0) {
      // End of file: flush the decoder.
      if (avcodec_send_packet(decoder.get(), nullptr) >= 0) failed = !drain();
      break;
    }
    if (packet->stream_index == index) {
      // A packet the decoder refuses is skipped, as a damaged block would be.
      if (avcodec_send_packet(decoder.get(), packet.get()) >= 0) failed = !drain();
    }
    av_packet_unref(packet.get());
  }
  if (aborted() || out.samples.empty()) return std::nullopt;
  if (!haveStart) out.startFrame = fromFrame;
  return out;
}

}  // namespace kinoro::app
