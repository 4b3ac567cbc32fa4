// The tape-audio processor on synthetic signals: passthrough, corrections, block
// invariance, stereo width, hum, clamp, dropouts, delay line, gain control and noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kinoro/audio/processor.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/noise/detail/sin_tanh.h"

namespace kinoro::audio {
namespace {

constexpr float kRate = 48000.0f;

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
    const double s = std::sin(2.0 * M_PI * static_cast<double>(hz) * static_cast<double>(i) /
                              static_cast<double>(kRate));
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

TEST(AudioProcessor, NarrowedStereoBecomesTheMid) {
  AudioParams p;
  p.macro.stereoWidth = 0.0f;
  const std::size_t frames = 2400;
  std::vector<float> stereo(frames * 2), mid(frames);
  const std::vector<float> src = noise_signal(frames * 2, 0.9f);
  for (std::size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = src[2 * i];
    stereo[2 * i + 1] = src[2 * i + 1];
    mid[i] = (src[2 * i] + src[2 * i + 1]) * 0.5f;
  }
  make(p, 2)->process(stereo.data(), stereo.size(), 0);
  make(p, 1)->process(mid.data(), mid.size(), 0);
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_EQ(stereo[2 * i], mid[i]) << i;
    ASSERT_EQ(stereo[2 * i + 1], mid[i]) << i;
  }
}

TEST(AudioProcessor, WidthScalesWithAmountAndSparesOtherChannels) {
  AudioParams halfAmount;
  halfAmount.macro.stereoWidth = 0.0f;
  halfAmount.amount = 0.5f;
  AudioParams halfWidth;
  halfWidth.macro.stereoWidth = 0.5f;
  const std::vector<float> src = noise_signal(3000 * 3, 0.7f);
  std::vector<float> a = src, b = src;
  make(halfAmount, 3)->process(a.data(), a.size(), 0);
  make(halfWidth, 3)->process(b.data(), b.size(), 0);
  EXPECT_TRUE(same_bits(a, b));

  // The third channel is treated like a mono stream of its own.
  std::vector<float> third(3000);
  for (std::size_t i = 0; i < third.size(); ++i) third[i] = src[3 * i + 2];
  make(halfWidth, 1)->process(third.data(), third.size(), 0);
  for (std::size_t i = 0; i < third.size(); ++i) ASSERT_EQ(b[3 * i + 2], third[i]) << i;

  // The side halves: the filters are linear, so L - R after treatment is half the side
  // treated alone, up to rounding.
  AudioParams full;
  full.advanced.drive = 1.0f;  // same filters, no narrowing
  std::vector<float> side(3000);
  for (std::size_t i = 0; i < side.size(); ++i) side[i] = 0.5f * (src[3 * i] - src[3 * i + 1]);
  make(full, 1)->process(side.data(), side.size(), 0);
  for (std::size_t i = 0; i < side.size(); ++i) {
    ASSERT_NEAR(b[3 * i] - b[3 * i + 1], side[i], 1e-5f) << i;
  }
}

TEST(AudioProcessor, BandFiltersRunForAnyTreatment) {
  // Only the width is set, on one channel: nothing is narrowed, but the stream passes
  // the 35 Hz .. 18 kHz band.
  AudioParams p;
  p.macro.stereoWidth = 0.0f;
  struct Case {
    float hz, lo, hi;
  };
  const Case cases[] = {{1000.0f, 0.985f, 1.0f}, {10.0f, 0.0f, 0.1f}, {22000.0f, 0.0f, 0.5f}};
  for (const Case& c : cases) {
    std::vector<float> v = sine(48000, 1, c.hz, 1.0f);
    make(p, 1)->process(v.data(), v.size(), 0);
    const float pk = peak(v, 1, 0, 24000, 48000);
    EXPECT_GE(pk, c.lo) << c.hz;
    EXPECT_LE(pk, c.hi) << c.hz;
  }
}

TEST(AudioProcessor, HumIsAddedOnEveryChannelAfterDropouts) {
  AudioParams hum;
  hum.macro.hum = 1.0f;  // 0.012 at 50 Hz
  std::vector<float> v(4800 * 2, 0.0f);
  make(hum, 2)->process(v.data(), v.size(), 0);
  EXPECT_EQ(v[0], 0.0f);
  // A quarter period in: sin(pi/2) + 0.35 sin(3 pi/2) = 0.65.
  EXPECT_NEAR(v[240 * 2], 0.0078f, 2e-7f);
  EXPECT_NEAR(v[720 * 2], -0.0078f, 2e-7f);
  for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(v[2 * i], v[2 * i + 1]) << i;

  // Dropouts dip the signal, never the hum.
  AudioParams both = hum;
  both.advanced.dropoutRate = 1.0e6f;
  both.macro.dropouts = 1.0f;
  std::vector<float> w(4800 * 2, 0.0f);
  make(both, 2)->process(w.data(), w.size(), 0);
  EXPECT_TRUE(same_bits(v, w));
}

// At the stream's start the hum is 0.012 (sin θ + 0.35 sin 3θ) with θ = 2π · 50 · t / rate
// in single precision, each sine correctly rounded (the C library's sinf rounds some of
// these angles the other way).
TEST(AudioProcessor, HumTakesTheCorrectlyRoundedSine) {
  AudioParams hum;
  hum.macro.hum = 1.0f;
  std::vector<float> v(4099, 0.0f);
  make(hum, 1)->process(v.data(), v.size(), 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float theta = (6.2831855f * 50.0f) * (static_cast<float>(i) / kRate);
    const float want = 0.012f * (math::sin_exact(theta) + 0.35f * math::sin_exact(3.0f * theta));
    ASSERT_EQ(v[i], want) << i;
  }
}

// However far into the stream, the hum follows its exact waveform as closely as at the
// start: an angle worked out from the absolute frame in single precision strayed by -59
// dB a minute in, -37 dB ten minutes in (where it also stood still for two frames in
// three) and -22 dB an hour in.
TEST(AudioProcessor, HumStaysOnItsWaveformForAnyLength) {
  AudioParams hum;
  hum.macro.hum = 1.0f;
  const std::uint64_t minute = 48000 * 60;
  for (std::uint64_t start : {std::uint64_t{0}, minute, 10 * minute, 60 * minute,
                              14400 * minute, std::uint64_t{1} << 45,
                              ~std::uint64_t{0} - 48000}) {
    std::vector<float> v(48000, 0.0f);
    make(hum, 1)->process(v.data(), v.size(), start);
    double err = 0.0, sum = 0.0;
    std::size_t still = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // 50 Hz at 48 kHz: a period of 960 frames.
      const double theta = 2.0 * M_PI * static_cast<double>((start + i) % 960) / 960.0;
      const double want = 0.012 * (std::sin(theta) + 0.35 * std::sin(3.0 * theta));
      const double got = v[i];
      err += (got - want) * (got - want);
      sum += want * want;
      still += i > 0 && v[i] == v[i - 1];
    }
    EXPECT_LT(10.0 * std::log10(err / sum), -75.0) << start;
    EXPECT_LT(still, 10u) << start;
  }
}

TEST(AudioProcessor, OutputStaysWithinFullScale) {
  AudioParams loudHum;
  loudHum.advanced.humLevel = 10.0f;
  std::vector<float> v(4800, 0.0f);
  make(loudHum, 1)->process(v.data(), v.size(), 0);
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 1.0f);
  EXPECT_EQ(*std::min_element(v.begin(), v.end()), -1.0f);

  AudioParams hot = busy();
  hot.amount = 4.0f;
  hot.macro.agc = 1.0f;
  hot.advanced.hissLevel = std::numeric_limits<float>::infinity();
  std::vector<float> w = noise_signal(9600, 1.0f);
  w[5] = std::numeric_limits<float>::quiet_NaN();
  w[7] = std::numeric_limits<float>::infinity();
  make(hot, 2)->process(w.data(), w.size(), 0);
  for (float x : w) ASSERT_TRUE(x >= -1.0f && x <= 1.0f) << x;
}

// A damaged sample must not silence the rest of the stream: it counts as silence.
TEST(AudioProcessor, UndefinedInputSamplesCountAsSilence) {
  AudioParams p = busy();
  p.macro.agc = 0.5f;
  p.macro.stereoWidth = 0.5f;
  const std::vector<float> clean = noise_signal(4000 * 2, 0.5f);
  std::vector<float> damaged = clean, zeroed = clean;
  const std::size_t bad[] = {10, 11, 501, 3000};
  const float values[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::nanf("")};
  for (int k = 0; k < 4; ++k) {
    damaged[bad[k]] = values[k];
    zeroed[bad[k]] = 0.0f;
  }
  make(p, 2)->process(damaged.data(), damaged.size(), 0);
  make(p, 2)->process(zeroed.data(), zeroed.size(), 0);
  EXPECT_TRUE(same_bits(damaged, zeroed));
}

// A finite sample far beyond any real level would overflow in the gain control and the
// band filters and leave their memories undefined, silencing the rest of the stream; it
// enters as silence too. Hot but real levels are treated as they are.
TEST(AudioProcessor, SamplesBeyondAnyRealLevelCountAsSilence) {
  AudioParams p = busy();
  p.macro.agc = 1.0f;  // after the silence at the head the gain stands near 8
  p.macro.stereoWidth = 0.5f;
  std::vector<float> clean = noise_signal(24000 * 2, 0.5f);
  std::fill(clean.begin(), clean.begin() + 12000 * 2, 0.0f);
  struct Case {
    float value;
    bool silenced;
  };
  const Case cases[] = {{3.0e38f, true},
                        {-std::numeric_limits<float>::max(), true},
                        {1.0e31f, true},
                        {4.0f, false},
                        {-1.0e6f, false}};
  for (const Case& c : cases) {
    std::vector<float> damaged = clean, zeroed = clean;
    for (const std::size_t at : {std::size_t{12000 * 2 - 2}, std::size_t{15000 * 2 + 1}}) {
      damaged[at] = c.value;
      zeroed[at] = 0.0f;
    }
    make(p, 2)->process(damaged.data(), damaged.size(), 0);
    make(p, 2)->process(zeroed.data(), zeroed.size(), 0);
    EXPECT_EQ(same_bits(damaged, zeroed), c.silenced) << c.value;
    EXPECT_GT(peak(damaged, 2, 0, 20000, 24000), 0.05f) << c.value;
  }
}

// Once a sound has died away, the filter memories and the gain control's envelope must
// reach zero rather than linger at subnormal values, whose arithmetic is many times
// slower; subnormal input samples enter as silence for the same reason. Arithmetic with
// a subnormal result raises the underflow flag.
TEST(AudioProcessor, SilenceLeavesNoSubnormalArithmetic) {
  AudioParams filters;
  filters.macro.bandwidth = 0.5f;
  filters.advanced.highCutHz = 30000.0f;  // the low-passes let the high-pass's tail through
  AudioParams gain = filters;
  gain.macro.agc = 1.0f;
  gain.advanced.agcReleaseMs = 20.0f;  // the envelope dies away within the test
  AudioParams wobbly = filters;
  wobbly.macro.wowFlutter = 1.0f;
  wobbly.macro.stereoWidth = 0.3f;
  const float tiny = std::numeric_limits<float>::denorm_min();
  for (const AudioParams& p : {filters, gain, wobbly}) {
    auto proc = make(p, 2);
    std::vector<float> v = sine(48000, 2, 440.0f, 0.5f);
    proc->process(v.data(), v.size(), 0);
    std::uint64_t start = 48000;
    for (int s = 0; s < 20; ++s, start += 48000) {
      std::fill(v.begin(), v.end(), 0.0f);
      proc->process(v.data(), v.size(), start);
    }
    std::vector<float> quiet(v.size(), 0.0f);
    for (std::size_t i = 0; i < quiet.size(); i += 7) quiet[i] = (i % 2 ? -100.0f : 1.0f) * tiny;
    std::feclearexcept(FE_ALL_EXCEPT);
    proc->process(quiet.data(), quiet.size(), start);
    EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW)) << p.macro.agc << " " << p.macro.wowFlutter;
    EXPECT_TRUE(same_bits(quiet, std::vector<float>(quiet.size(), 0.0f)));

    // Where the memories settle does not depend on how the stream is cut into blocks.
    std::vector<float> whole = sine(48000 * 3, 2, 440.0f, 0.5f);
    std::fill(whole.begin() + 2 * 9000, whole.end(), 0.0f);
    // A faint sound after the decay shows any difference in the settled memories.
    for (std::size_t i = 2 * 100000; i < whole.size(); ++i) whole[i] = 2.0e-37f * whole[i - 2 * 100000];
    std::vector<float> cut = whole;
    make(p, 2)->process(whole.data(), whole.size(), 77);
    auto blocks = make(p, 2);
    const std::size_t sizes[] = {1, 7, 300, 4099};
    for (std::size_t at = 0, k = 0; at < cut.size() / 2; ++k) {
      const std::size_t n = std::min(sizes[k % 4], cut.size() / 2 - at);
      blocks->process(cut.data() + 2 * at, 2 * n, 77 + at);
      at += n;
    }
    EXPECT_TRUE(same_bits(whole, cut));
  }
}

// A single absurd but finite sample (beyond any real level, short of the 1e30 that
// counts as silence) ducks the sound after it no more than a click at a few times full
// scale: it once lifted the gain control's envelope so high that the release took up to
// half a minute to bring it back, holding the gain at its floor all that while.
TEST(AudioProcessor, OneAbsurdSampleDoesNotDuckTheSoundAfterIt) {
  AudioParams p = busy();
  p.macro.agc = 1.0f;
  const std::size_t frames = 48000 * 2;
  const std::size_t at = 12000;
  const std::vector<float> clean = sine(frames, 2, 440.0f, 0.3f);
  std::vector<float> treated = clean;
  make(p, 2)->process(treated.data(), treated.size(), 0);
  const float level = peak(treated, 2, 0, at, frames);
  for (const float value : {1.0e6f, -1.0e20f, 1.0e29f}) {
    std::vector<float> v = clean;
    v[2 * at] = value;
    make(p, 2)->process(v.data(), v.size(), 0);
    // From half a second later to the end of the stream.
    float worst = 0.0f;
    for (std::size_t i = 2 * (at + 24000); i < v.size(); ++i) {
      worst = std::max(worst, std::fabs(v[i] - treated[i]));
    }
    EXPECT_LT(worst, 0.01f * level) << value;
  }
}

TEST(AudioProcessor, SaturationLimitsToOneOverDrive) {
  AudioParams p;
  p.macro.saturation = 1.0f;  // drive 6
  std::vector<float> v = sine(48000, 1, 1000.0f, 1.0f);
  make(p, 1)->process(v.data(), v.size(), 0);
  const float pk = peak(v, 1, 0, 24000, 48000);
  EXPECT_LE(pk, 1.0f / 6.0f);
  EXPECT_GE(pk, 0.16f);
}

// Frames where the dropout treatment scaled the clean signal, and the smallest factor.
struct Dips {
  std::size_t dippedSlots = 0, slots = 0;
  float minRatio = 1.0f;
};

Dips measure_dips(const AudioParams& p, float slotFrames, std::size_t frames) {
  AudioParams clean = p;
  clean.advanced.dropoutRate = 0.0f;
  std::vector<float> a = sine(frames, 1, 440.0f, 0.5f), b = a;
  make(p, 1)->process(a.data(), a.size(), 0);
  make(clean, 1)->process(b.data(), b.size(), 0);
  Dips d;
  const std::size_t slot = static_cast<std::size_t>(slotFrames);
  for (std::size_t s = 0; s + slot <= frames; s += slot) {
    bool dipped = false;
    for (std::size_t i = s; i < s + slot; ++i) {
      if (a[i] != b[i]) dipped = true;
      if (std::fabs(b[i]) > 0.05f) d.minRatio = std::min(d.minRatio, a[i] / b[i]);
    }
    d.dippedSlots += dipped;
    ++d.slots;
  }
  return d;
}

TEST(AudioProcessor, DropoutsDipSlotsByChance) {
  AudioParams p;
  p.macro.dropouts = 1.0f;  // 2.2 per second, slots of 78 ms: chance about 0.17
  const Dips d = measure_dips(p, 3744.0f, 48000 * 60);
  EXPECT_GE(d.dippedSlots, 100u);
  EXPECT_LE(d.dippedSlots, 165u);
  EXPECT_GE(d.minRatio, 0.15f - 1e-4f);
  EXPECT_LT(d.minRatio, 0.3f);

  AudioParams capped = p;
  capped.advanced.dropoutRate = 1.0e6f;
  const Dips c = measure_dips(capped, 3744.0f, 48000 * 30);
  EXPECT_GE(c.dippedSlots * 100, c.slots * 80);
  EXPECT_LE(c.dippedSlots * 100, c.slots * 97);

  // A negative macro gives an undefined rate, hence no dropouts at all.
  AudioParams negative;
  negative.macro.dropouts = -1.0f;
  negative.macro.hum = 0.5f;
  AudioParams none = negative;
  none.macro.dropouts = 0.0f;
  std::vector<float> a = sine(48000, 1, 440.0f, 0.5f), b = a;
  make(negative, 1)->process(a.data(), a.size(), 0);
  make(none, 1)->process(b.data(), b.size(), 0);
  EXPECT_TRUE(same_bits(a, b));
}

// The dips fall where the slots are, however far into the stream: slot k of M frames
// (M = 979.2 here, not whole) spans frames k·M to (k + 1)·M, dips when its first draw is
// below the chance (0.9 at this rate) and then scales the sound by 1 − depth·sin(π·φ), φ
// the frame's place in the slot. Worked out from the absolute frame in single precision,
// the place stood still for 16 frames at a time an hour in, and past 2^31 slots every
// slot took the same draws.
TEST(AudioProcessor, DropoutsKeepTheirSlotsForAnyLength) {
  AudioParams p;
  p.advanced.dropoutMs = 20.4f;
  p.advanced.dropoutRate = 1.0e6f;
  AudioParams clean = p;
  clean.advanced.dropoutRate = 0.0f;
  const float slot = 20.4f * 0.001f * kRate;
  const long double m = slot;
  for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{48000} * 3600,
                              std::uint64_t{48000} * 864000, std::uint64_t{1} << 45}) {
    std::vector<float> a = sine(20000, 1, 440.0f, 0.5f), b = a;
    make(p, 1)->process(a.data(), a.size(), start);
    make(clean, 1)->process(b.data(), b.size(), start);
    std::size_t dipped = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // k·M is exact in long double for these k; the remainder too.
      const std::uint64_t t = start + i;
      auto k = static_cast<std::uint64_t>(static_cast<long double>(t) / m);
      long double rem = static_cast<long double>(t) - static_cast<long double>(k) * m;
      if (rem < 0) rem += m, --k;
      if (rem >= m) rem -= m, ++k;
      const auto slotIndex = static_cast<std::uint32_t>(k);
      if (!(noise::hash01(slotIndex, 0, 0, p.seed, 0xD00A00) < 0.9f)) {
        ASSERT_EQ(a[i], b[i]) << start << " + " << i;
        continue;
      }
      const double depth =
          0.15 + 0.7 * static_cast<double>(noise::hash01(slotIndex, 1, 0, p.seed, 0xD00A01));
      const double gain = 1.0 - depth * std::sin(M_PI * static_cast<double>(rem / m));
      ASSERT_NEAR(a[i], gain * static_cast<double>(b[i]), 1e-6) << start << " + " << i;
      dipped += gain < 0.99;
    }
    EXPECT_GT(dipped, a.size() / 2) << start;
  }
}

// The read delay of the wow and flutter line follows each wobble's value noise at its
// rate in cells per second, however far into the stream: worked out from the absolute
// frame in single precision, the wobble's place held still for 15 frames in 16 an hour
// in, then jumped.
TEST(AudioProcessor, WobbleKeepsItsTimingForAnyLength) {
  struct Case {
    float wowDepth, flutterDepth;
    float rate;  // of the one wobble
    std::uint32_t salt;
  };
  const Case cases[] = {{0.0035f, 0.0f, 1.6f, 0x1010}, {0.0f, 0.0012f, 11.0f, 0xF10002}};
  for (const Case& c : cases) {
    AudioParams p;
    p.advanced.wowDepth = c.wowDepth;
    p.advanced.flutterDepth = c.flutterDepth;
    auto proc = make(p, 1);
    for (std::uint64_t start : {std::uint64_t{0}, std::uint64_t{48000} * 3600,
                                std::uint64_t{48000} * 864000, std::uint64_t{1} << 50}) {
      for (std::uint64_t t = start; t < start + 3000; ++t) {
        // rate · t / 48000 in long double, within 2^-63 of its value.
        const long double x = static_cast<long double>(c.rate) * t / 48000.0L;
        const long double cell = std::floor(x);
        const double f = static_cast<double>(x - cell);
        const auto i = static_cast<std::uint32_t>(static_cast<std::uint64_t>(cell));
        const double z0 = noise::hash01(i, 0, 0, p.seed, c.salt);
        const double z1 = noise::hash01(i + 1, 0, 0, p.seed, c.salt);
        const double v = z0 + (z1 - z0) * f * f * (3.0 - 2.0 * f);
        const double want = static_cast<double>(proc->depth()) * (2.0 * v - 1.0) +
                            static_cast<double>(proc->centre_delay());
        ASSERT_NEAR(proc->read_delay(t), want, 1e-5) << c.rate << " at " << t;
      }
    }
  }
}

// Frame of the largest output magnitude after an impulse at frame 1000.
std::size_t impulse_peak(const AudioParams& p) {
  std::vector<float> v(4000, 0.0f);
  v[1000] = 1.0f;
  make(p, 1)->process(v.data(), v.size(), 0);
  std::size_t best = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  return best;
}

TEST(AudioProcessor, WowAndFlutterDelayTheSignal) {
  AudioParams still;
  still.macro.hiss = 0.0f;
  still.advanced.drive = 1.0f;
  auto plain = make(still, 1);
  EXPECT_EQ(plain->depth(), 0.0f);

  AudioParams wobbly = still;
  wobbly.macro.wowFlutter = 1.0f;
  auto proc = make(wobbly, 1);
  // 48000 * 0.0035 / (1.6 * 2 pi) + 48000 * 0.0012 / (11 * 2 pi)
  EXPECT_NEAR(proc->depth(), 17.5445f, 1e-3f);
  EXPECT_EQ(proc->centre_delay(), proc->depth() + 4.0f);
  EXPECT_EQ(proc->ring_length(), 60u);  // ceil(2 * 21.5445 + 16)

  const std::size_t base = impulse_peak(still);
  const std::size_t delayed = impulse_peak(wobbly);
  EXPECT_GE(delayed, base + 4);
  EXPECT_LE(delayed, base + 40);
}

TEST(AudioProcessor, HugeOrUndefinedDelaysStayBounded) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float wowDepth, wowRate, flutterDepth;
    float maxDepth;
  };
  const Case cases[] = {
      {inf, 1.6f, 0.0f, 0.0f},              // infinite swing counts as none
      {1.0e30f, 1.6f, 0.0f, kRate},         // capped at one second
      {1.0e30f, 1.6f, 1.0e30f, kRate},      // both capped together
      {1.0f, std::nanf(""), 0.0f, 0.0f},    // undefined rate: no wow
      {1.0f, 1.0e38f, 0.01f, 7.0f},         // absurd wow rate: next to no swing
      {-1.0e30f, 1.6f, 1.0e30f, 0.0f},      // opposite swings cancel
  };
  for (const Case& c : cases) {
    AudioParams p;
    p.advanced.wowDepth = c.wowDepth;
    p.advanced.wowRateHz = c.wowRate;
    p.advanced.flutterDepth = c.flutterDepth;
    auto proc = make(p, 2);
    ASSERT_NE(proc, nullptr);
    EXPECT_LE(proc->depth(), c.maxDepth) << c.wowDepth;
    EXPECT_LE(proc->ring_length(), static_cast<std::size_t>(2 * kRate + 24));
    std::vector<float> v = sine(48000 * 6, 2, 440.0f, 0.5f);
    proc->process(v.data(), v.size(), 0);
    for (float x : v) ASSERT_TRUE(std::isfinite(x)) << c.wowDepth;
  }
}

TEST(AudioProcessor, CreationFailsWhenTheRingCannotBeSized) {
  AudioParams p;
  p.macro.wowFlutter = 1.0f;
  EXPECT_EQ(AudioProcessor::create(p, 2, 3.0e38f), nullptr);
  EXPECT_NE(AudioProcessor::create(p, 2, 3.0e38f / 1e30f), nullptr);
}

TEST(AudioProcessor, GainControlSteersTowardsTheTarget) {
  AudioParams p;
  p.macro.agc = 1.0f;
  struct Case {
    float amp, lo, hi;
  };
  const Case cases[] = {{0.01f, 0.07f, 0.081f}, {0.9f, 0.2f, 0.4f}};
  for (const Case& c : cases) {
    std::vector<float> v = sine(96000, 1, 1000.0f, c.amp);
    make(p, 1)->process(v.data(), v.size(), 0);
    const float pk = peak(v, 1, 0, 72000, 96000);
    EXPECT_GE(pk, c.lo) << c.amp;
    EXPECT_LE(pk, c.hi) << c.amp;
  }
}

TEST(AudioProcessor, HissFillsSilenceDifferentlyPerChannel) {
  AudioParams p;
  p.macro.hiss = 1.0f;  // level 0.02
  std::vector<float> v(48000 * 2, 0.0f);
  make(p, 2)->process(v.data(), v.size(), 0);
  double sum = 0.0;
  std::size_t same = 0;
  for (std::size_t i = 0; i < 48000; ++i) {
    sum += static_cast<double>(v[2 * i]) * static_cast<double>(v[2 * i]);
    same += v[2 * i] == v[2 * i + 1];
  }
  const double rms = std::sqrt(sum / 48000.0);
  EXPECT_GT(rms, 0.015);
  EXPECT_LT(rms, 0.021);
  EXPECT_LT(same, 10u);
}

}  // namespace
}  // namespace kinoro::audio
