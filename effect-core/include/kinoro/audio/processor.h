#pragma once
// The tape-audio processor: treats one interleaved float stream block by block, in place,
// with stereo narrowing, dropouts, hum, gain control, tape bandwidth, saturation, hiss,
// wow and flutter and a final clamp. Its filter, gain and delay memories carry from block
// to block, and every random value depends only on the treatment's seed, the rate, the absolute frame
// and the channel, so a stream gives the same result however it is cut into blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kinoro/audio/audio_params.h"
#include "kinoro/audio/resolved_audio.h"

namespace kinoro::audio {

// One first-order smoothing stage: q = (1 - k) * x + k * q.
struct OnePole {
  float state = 0.0f;
  float coeff = 0.0f;
};

// One channel's memory. The delay ring lives in the processor's single allocation;
// `delay` points at this channel's N slots.
struct ChannelState {
  float* delay = nullptr;
  std::size_t writeIndex = 0;
  OnePole lowPass[3];
  OnePole highPass[2];
  OnePole postLowPass[2];
  float envelope = 0.0f;
  float gain = 1.0f;
};

class AudioProcessor {
 public:
  static constexpr std::uint32_t kMaxChannels = 8;

  // Builds a processor for `channels` interleaved channels (0 counts as 1, more than 8 as
  // 8) at `sampleRate` Hz (a rate that is not finite or not above 1000 counts as 48000).
  // Returns nullptr only when the delay rings cannot be allocated.
  static std::unique_ptr<AudioProcessor> create(const AudioParams& params,
                                                std::uint32_t channels,
                                                float sampleRate) noexcept;

  ~AudioProcessor();
  AudioProcessor(const AudioProcessor&) = delete;
  AudioProcessor& operator=(const AudioProcessor&) = delete;

  // Rewrites `count` interleaved floats in place; `startFrame` is the absolute index of
  // the buffer's first frame. Only whole frames are treated; a neutral processor and a
  // buffer shorter than one frame leave the samples untouched. A sample that is not
  // finite, lies beyond 1e30 in magnitude or is subnormal is treated as silence, and
  // every treated sample comes out within -1..1.
  // Never allocates.
  void process(float* samples, std::size_t count, std::uint64_t startFrame) noexcept;

  bool neutral() const { return neutral_; }
  std::uint32_t channels() const { return channels_; }
  float sample_rate() const { return sampleRate_; }
  const ResolvedAudio& resolved() const { return resolved_; }
  const AudioParams& params() const { return params_; }
  // Mean read delay of the wow and flutter line, in samples.
  float centre_delay() const { return centreDelay_; }
  // Largest delay swing, in samples.
  float depth() const { return depth_; }
  // Slots in each channel's delay ring.
  std::size_t ring_length() const { return ringLength_; }
  // Read delay of the wow and flutter line at an absolute frame, in samples; 0 where the
  // line is bypassed.
  float read_delay(std::uint64_t frame) const;

 private:
  AudioProcessor() = default;
  // The wow and flutter line runs when there is a swing to follow.
  bool line_in_use() const { return !neutral_ && depth_ > 0.01f; }

  std::array<ChannelState, kMaxChannels> states_{};
  ResolvedAudio resolved_;
  std::uint32_t channels_ = 1;
  AudioParams params_;
  float sampleRate_ = 48000.0f;
  float wowSwing_ = 0.0f;      // Dw
  float flutterSwing_ = 0.0f;  // Df
  float centreDelay_ = 4.0f;   // C = D + 4
  float depth_ = 0.0f;         // D = Dw + Df
  bool neutral_ = true;
  std::size_t ringLength_ = 4;
  float* rings_ = nullptr;  // channels * ringLength_ floats, owned
};

}  // namespace kinoro::audio
