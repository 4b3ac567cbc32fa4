// The tape-audio processor on synthetic signals: passthrough, corrections, block
// invariance, stereo width, hum, clamp, dropouts, delay line, gain control and noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kinoro/audio/processor.h"

namespace audio {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kTau = 6.2831855f;

std::unique_ptr<AudioProcessor> make(const AudioParams& p, std::uint32_t channels,
                                     float rate = kRate) {
  auto proc = AudioProcessor::create(p, channels, rate);
  EXPECT_NE(proc, nullptr);
  return proc;
}

// Interleaved sine of `hz` at `amp`, the same on every channel.
std::vector<float> sine(std::size_t frames, std::uint32_t channels, float hz, float amp) {
  std::vector<float> v(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    for (std::uint32_t c = 0; c < channels; ++c) v[i * channels + c] = amp * static_cast<float>(s);
  }
  return v;
}

// Deterministic pseudo-random signal in -amp..amp.
std::vector<float> noise_signal(std::size_t n, float amp) {
  std::vector<float> v(n);
  std::uint32_t s = 12345;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = amp * (static_cast<float>(s >> 8) * 0x1p-23f - 1.0f);
  }
  return v;
}

// Largest magnitude of channel `c` over frames [from, to).
float peak(const std::vector<float>& v, std::uint32_t channels, std::uint32_t c,
           std::size_t from, std::size_t to) {
  float m = 0.0f;
  for (std::size_t i = from; i < to; ++i) m = std::max(m, std::fabs(v[i * channels + c]));
  return m;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Preset-like treatment that exercises every stage.
AudioParams busy() {
  AudioParams p;
  p.macro = {0.55f, 0.22f, 0.18f, 0.3f, 0.1f, 0.04f, 0.15f, 0.0f};
  return p;
}

TEST(AudioProcessor, NeutralLeavesEverySampleBitForBit) {
  AudioParams disabled = busy();
  disabled.enabled = false;
  AudioParams zeroAmount = busy();
  zeroAmount.amount = 0.0f;
  const std::uint32_t patterns[] = {0x00000000u, 0x80000000u, 0x7FC00001u, 0xFFC12345u,
                                    0x7F800000u, 0x00000001u, 0x40490FDBu, 0xC2C80000u};
  for (const AudioParams& p : {AudioParams{}, disabled, zeroAmount}) {
    auto proc = make(p, 2);
    EXPECT_TRUE(proc->neutral());
    std::vector<float> buf(2000);
    for (std::size_t i = 0; i < buf.size(); ++i) {
      std::uint32_t bits = patterns[i % 8] + static_cast<std::uint32_t>(i / 8);
      std::memcpy(&buf[i], &bits, sizeof bits);
    }
    const std::vector<float> before = buf;
    proc->process(buf.data(), buf.size(), 0);
    proc->process(buf.data(), buf.size(), 1000);
    EXPECT_TRUE(same_bits(buf, before));
  }
  EXPECT_FALSE(make(busy(), 2)->neutral());
}

TEST(AudioProcessor, CorrectsChannelCountAndRate) {
  struct Case {
    std::uint32_t channels;
    float rate;
    std::uint32_t wantChannels;
    float wantRate;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0, 44100.0f, 1, 44100.0f},   {1, 1000.0f, 1, 48000.0f},
      {2, 0.0f, 2, 48000.0f},       {8, inf, 8, 48000.0f},
      {9, -inf, 8, 48000.0f},       {12, std::nanf(""), 8, 48000.0f},
      {3, 1000.5f, 3, 1000.5f},     {2, -96000.0f, 2, 48000.0f},
  };
  for (const Case& c : cases) {
    auto proc = make(busy(), c.channels, c.rate);
    EXPECT_EQ(proc->channels(), c.wantChannels) << c.channels;
    EXPECT_EQ(proc->sample_rate(), c.wantRate) << c.rate;
  }
}

TEST(AudioProcessor, TreatsOnlyWholeFrames) {
  auto stereo = make(busy(), 2);
  std::vector<float> three = {0.5f, -0.5f, 0.25f};
  stereo->process(three.data(), 3, 0);
  EXPECT_NE(three[0], 0.5f);
  EXPECT_NE(three[1], -0.5f);
  EXPECT_EQ(three[2], 0.25f);

  auto fresh = make(busy(), 2);
  float one = 0.5f;
  fresh->process(&one, 1, 0);
  EXPECT_EQ(one, 0.5f);

  auto mono = make(busy(), 1);
  one = 0.5f;
  mono->process(&one, 1, 0);
  EXPECT_NE(one, 0.5f);
}

TEST(AudioProcessor, BlockSizeDoesNotChangeTheResult) {
  AudioParams p = busy();
  p.macro.agc = 0.8f;
  p.macro.dropouts = 0.6f;
  p.macro.wowFlutter = 0.7f;
  const std::size_t frames = 4096;
  const std::uint64_t start = 123456789;  // a stream already under way
  const std::vector<float> input = noise_signal(frames * 2, 0.8f);

  std::vector<float> whole = input;
  make(p, 2)->process(whole.data(), whole.size(), start);

  for (std::size_t block : {std::size_t{1}, std::size_t{17}, std::size_t{1000}}) {
    auto proc = make(p, 2);
    std::vector<float> cut = input;
    for (std::size_t f = 0; f < frames; f += block) {
      const std::size_t n = std::min(block, frames - f);
      proc->process(cut.data() + f * 2, n * 2, start + f);
    }
    EXPECT_TRUE(same_bits(cut, whole)) << "blocks of " << block;
  }
}

}  // namespace
}  // namespace audio
