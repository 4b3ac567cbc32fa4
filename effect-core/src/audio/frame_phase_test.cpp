// A steady motion's place at whole frames: exact against whole-number arithmetic done
// another way, the same stepped as sought, the single-precision quotient where that is
// exact, and still for the motions that cannot move.

#include "frame_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kinoro::audio {
namespace {

using U128 = unsigned __int128;

constexpr std::uint64_t kHour = 48000ull * 3600;
constexpr std::uint64_t kLast = ~std::uint64_t{0};

// The rates below as num / den with den a power of two times a whole number, worked out
// by hand: 50 / 48000 = 1 / 960; 1.6f = 13421773 / 2^23, so 1.6f / 48000 =
// 13421773 / (48000 · 2^23); 11 / 44100.
struct Ratio {
  float hz, rate;
  std::uint64_t num;
  U128 den;
};

TEST(FramePhase, IsExactAtEveryFrame) {
  const Ratio ratios[] = {{50.0f, 48000.0f, 1, 960},
                          {1.6f, 48000.0f, 13421773, static_cast<U128>(48000) << 23},
                          {11.0f, 44100.0f, 11, 44100}};
  const std::uint64_t frames[] = {0, 1, 959, 960, (1u << 24) + 1, kHour + 183, 1ull << 45,
                                  kLast - 1, kLast};
  for (const Ratio& r : ratios) {
    FramePhase phase(r.hz, r.rate);
    for (const std::uint64_t t : frames) {
      const U128 x = static_cast<U128>(t) * r.num;
      phase.seek(t);
      EXPECT_EQ(phase.cycles(), static_cast<std::uint32_t>(x / r.den)) << r.hz << " at " << t;
      const double want = static_cast<double>(x % r.den) / static_cast<double>(r.den);
      EXPECT_EQ(phase.fraction(), static_cast<float>(want)) << r.hz << " at " << t;
    }
  }
}

// Seeking a frame and stepping to it from any earlier one agree exactly, across the
// wrap of the whole cycles and of the frame count itself.
TEST(FramePhase, SteppingAgreesWithSeeking) {
  struct Case {
    float hz, rate;
  };
  const Case cases[] = {{50.0f, 48000.0f},  {1.6f, 48000.0f},     {11.0f, 44100.0f},
                        {1.0f, 979.2f},      {1.0e30f, 48000.0f},  {48000.0f, 48000.0f},
                        {0.011f, 3.0e8f},    {60.0f, 1000.5f},     {1.0e-30f, 1.0f}};
  const std::uint64_t starts[] = {0, kHour, (std::uint64_t{1} << 32) * 960 - 5000,
                                  kLast - 3000};
  for (const Case& c : cases) {
    for (const std::uint64_t start : starts) {
      FramePhase walked(c.hz, c.rate), sought(c.hz, c.rate);
      walked.seek(start);
      for (std::uint64_t i = 0; i < 3000; ++i) {
        sought.seek(start + i);
        ASSERT_EQ(walked.cycles(), sought.cycles()) << c.hz << " at " << start + i;
        ASSERT_EQ(walked.fraction(), sought.fraction()) << c.hz << " at " << start + i;
        ASSERT_GE(walked.fraction(), 0.0f);
        ASSERT_LE(walked.fraction(), 1.0f);
        walked.step();
      }
    }
  }
}

// Below 2^24 frames a frame and a slot length are exact floats, and the place within a
// slot is the correctly rounded fmod(t, slot) / slot of single precision.
TEST(FramePhase, MatchesSinglePrecisionWhereThatIsExact) {
  for (const float slot : {979.2f, 3744.0f, 1.0f, 1234.5677f}) {
    FramePhase phase(1.0f, slot);
    for (std::uint64_t t = 0; t < (1u << 24); t += 4099) {
      phase.seek(t);
      const float tf = static_cast<float>(t);
      ASSERT_EQ(phase.fraction(), std::fmod(tf, slot) / slot) << slot << " at " << t;
      const double slots = std::floor(static_cast<double>(t) / static_cast<double>(slot));
      ASSERT_EQ(phase.cycles(), static_cast<std::uint32_t>(slots)) << slot << " at " << t;
    }
  }
}

TEST(FramePhase, PeriodIsTheFewestFramesOfWholeCycles) {
  struct Case {
    float hz, rate;
    std::uint64_t period;
  };
  const Case cases[] = {
      {50.0f, 48000.0f, 960},     {60.0f, 44100.0f, 735},  {50.5f, 48000.0f, 96000},
      {96000.0f, 48000.0f, 1},    {0.0f, 48000.0f, 1},     {49.0f, 48000.0f, 48000},
      {1.6f, 48000.0f, 48000ull << 23},  // 13421773 / (48000 · 2^23), in lowest terms
      {1.0e-30f, 1.0e30f, 1},     // too slow to move: still
  };
  for (const Case& c : cases) EXPECT_EQ(FramePhase(c.hz, c.rate).period(), c.period) << c.hz;
}

// Motions that are not finite or not above 0, and rates likewise, stand still.
TEST(FramePhase, UndefinedMotionsStandStill) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  const struct {
    float hz, rate;
  } cases[] = {{0.0f, 48000.0f}, {-50.0f, 48000.0f}, {nan, 48000.0f}, {inf, 48000.0f},
               {50.0f, 0.0f},    {50.0f, -1.0f},     {50.0f, nan},    {50.0f, inf},
               {1.0e-38f, 3.0e38f}};
  for (const auto& c : cases) {
    FramePhase phase(c.hz, c.rate);
    for (const std::uint64_t t : {std::uint64_t{0}, kHour, kLast}) {
      phase.seek(t);
      phase.step();
      EXPECT_EQ(phase.cycles(), 0u) << c.hz << " " << c.rate;
      EXPECT_EQ(phase.fraction(), 0.0f) << c.hz << " " << c.rate;
    }
  }
}

}  // namespace
}  // namespace kinoro::audio
