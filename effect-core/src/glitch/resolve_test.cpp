/*
 * Checks how resolve turns the macros and advanced values of a glitch block into effective ones,
 * and when is_neutral reports that a block has nothing to do. Worked decimals pin the formulas at
 * two macro settings, then exact comparisons pin their rounding step by step. The remaining tests
 * cover limits, NaN, set advanced values and neutrality. all_macros and r are shared helpers: the
 * first builds the input, the second rebuilds the expected floats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glitch_run.h"

namespace kinoro::glitch {
namespace {

// Only the macros are written; the advanced values stay as default construction leaves them, so
// the tests that use this reach the formulas.
GlitchParams all_macros(float v) {
  GlitchParams p;
  GlitchMacros::fields(p.macro, [&](std::string_view, float& f) { f = v; });
  return p;
}

// A product or sum rounded to single precision before it is used again.
float r(float v) {
  // The volatile store and reload force a real float, so the compiler can neither fuse a product
  // with the following sum nor carry extra precision into it.
  volatile float k = v;
  return k;
}

TEST(GlitchResolve, WorkedExamplesWithEveryMacroEqual) {
  const GlitchResolved h = resolve(all_macros(0.5f));
  const struct {
    float got, want;
  } half[] = {
      {h.splitAmount, 0.009f}, {h.sliceCount, 7.0f},        {h.sliceHeight, 0.031f},
      {h.sliceShift, 0.1f},    {h.blockCount, 11.0f},       {h.blockSize, 0.08f},
      {h.blockShift, 0.08f},   {h.tearShift, 0.14f},        {h.sortThreshold, 0.525f},
      {h.sortLength, 0.225f}, {h.compressionStrength, 0.45f},
      {h.echoOffset, 0.11f},   {h.strobeRandom, 0.15f},     {h.seekBands, 2.0f},
      {h.seekHeight, 0.18f},   {h.seekShift, 0.04f},        {h.seekRainbow, 0.65f},
      {h.splitVertical, 0.25f}, {h.compressionBlock, 8.0f}, {h.strobeHz, 8.0f},
      {h.strobeDuty, 0.45f},   {h.seekSpeed, 0.35f},        {h.tear, 0.5f},
  };
  // The wanted values are decimal literals, which may differ in the last bits from a product and
  // sum rounded separately, so this comparison allows four units in the last place.
  for (const auto& c : half) EXPECT_FLOAT_EQ(c.got, c.want);
  EXPECT_NEAR(h.posterizeLevels, 23.755f, 1e-4f);  // through the library's power function
  const GlitchResolved f = resolve(all_macros(1.0f));
  const struct {
    float got, want;
  } full[] = {
      {f.splitAmount, 0.018f},  {f.sliceCount, 14.0f},      {f.blockCount, 22.0f},
      {f.tearShift, 0.25f},     {f.sortThreshold, 0.3f},    {f.sortLength, 0.4f},
      {f.compressionStrength, 0.9f}, {f.seekBands, 3.0f},   {f.seekRainbow, 0.85f},
  };
  for (const auto& c : full) EXPECT_FLOAT_EQ(c.got, c.want);
  // The power of 1 is exactly 1 and the rest is whole numbers, so this can be compared exactly.
  EXPECT_EQ(f.posterizeLevels, 3.0f);
}

// Multiply first, then add, each rounded: a fused multiply-add gives a different float
// for some of these macros, and resolve must never give it.
TEST(GlitchResolve, FormulasRoundEveryProductAndSum) {
  int fused_differs = 0;
  // 1.7 and -0.45 lie outside 0 to 1, which shows that the formulas in the table below use the
  // macro unclamped.
  for (float m : {0.1f, 0.3f, 0.7f, 0.33f, 0.91f, 1.7f, -0.45f}) {
    const GlitchResolved e = resolve(all_macros(m));
    // For -0.45 the power is NaN, and fmax drops a NaN in favour of 0, so `c` would lead to 64
    // where resolve gives NaN. That is why the levels are compared only for macros of zero or
    // more.
    const float c = std::fmin(std::fmax(std::pow(m, 0.6f), 0.0f), 1.0f);
    const struct {
      float got, mul_a, mul_b, add;
    } cases[] = {
        {e.sliceHeight, 0.05f, m, 0.006f}, {e.sliceShift, m, 0.16f, 0.02f},
        {e.blockSize, m, 0.1f, 0.03f},     {e.blockShift, m, 0.12f, 0.02f},
        {e.tearShift, m, 0.22f, 0.03f},    {e.sortLength, m, 0.35f, 0.05f},
        {e.echoOffset, m, 0.14f, 0.04f},   {e.seekHeight, m, 0.16f, 0.1f},
        {e.seekShift, m, 0.05f, 0.015f},   {e.seekRainbow, m, 0.4f, 0.45f},
    };
    for (const auto& k : cases) {
      const float want = r(r(k.mul_a * k.mul_b) + k.add);
      EXPECT_EQ(k.got, want) << m;
      // fma rounds once, after the sum, so it can land on a neighbouring float. Counting the
      // differences proves that the exact comparison above has something to detect.
      if (std::fma(k.mul_a, k.mul_b, k.add) != want) ++fused_differs;
    }
    // The threshold formula is the one that clamps its macro first: 1.7 counts as 1, and -0.45 as
    // 0.
    const float pc = std::fmin(std::fmax(m, 0.0f), 1.0f);
    EXPECT_EQ(e.sortThreshold, r(0.75f - r(pc * 0.45f))) << m;
    if (m >= 0.0f) {
      EXPECT_EQ(e.posterizeLevels, r(r(c * -61.0f) + 64.0f)) << m;
    }
    // std::round takes halves away from zero. For 1.7 the sum is about 3.72, giving 4 bands; for
    // -0.45 it is about 0.28, giving 0.
    EXPECT_EQ(e.seekBands, std::round(r(r(m * 1.6f) + 1.0f))) << m;
    EXPECT_EQ(e.splitAmount, r(m * 0.018f));
    EXPECT_EQ(e.sliceCount, r(m * 14.0f));
    EXPECT_EQ(e.blockCount, r(m * 22.0f));
    EXPECT_EQ(e.compressionStrength, r(m * 0.9f));
    EXPECT_EQ(e.strobeRandom, r(m * 0.3f));
  }
  EXPECT_GT(fused_differs, 0);  // the table can tell fused from unfused arithmetic
}

TEST(GlitchResolve, EdgeValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto one = [](auto set) {
    GlitchParams p;
    set(p);
    return resolve(p);
  };
  EXPECT_EQ(one([](GlitchParams& p) { p.macro.seek = 0.0f; }).seekBands, 1.0f);
  // 0.3125 is exact in binary and its product rounds to 0.5, so the sum is a true tie.
  EXPECT_EQ(one([](GlitchParams& p) { p.macro.seek = 0.3125f; }).seekBands, 2.0f);  // 1.5 rounds up
  EXPECT_EQ(one([](GlitchParams& p) { p.macro.seek = 1.0f; }).seekBands, 3.0f);
  EXPECT_EQ(one([](GlitchParams& p) { p.macro.posterize = 0.0f; }).posterizeLevels, 64.0f);
  EXPECT_EQ(one([](GlitchParams& p) { p.macro.posterize = 1.0f; }).posterizeLevels, 3.0f);
  // A negative base with a fractional exponent gives NaN. It arises after the inputs were cleaned,
  // and the clamp lets it through.
  EXPECT_TRUE(std::isnan(one([](GlitchParams& p) { p.macro.posterize = -0.1f; }).posterizeLevels));
  EXPECT_EQ(one([](GlitchParams& p) { p.macro.sliceDisplace = 2.0f; }).sliceCount, 28.0f);
  // The six gating macros are clamped; their formulas read the macro as given.
  const GlitchResolved t = one([](GlitchParams& p) { p.macro.tear = 3.0f; p.macro.seek = -1.0f; });
  EXPECT_EQ(t.tear, 1.0f);
  EXPECT_EQ(t.tearShift, r(r(3.0f * 0.22f) + 0.03f));
  EXPECT_EQ(t.seek, 0.0f);
  EXPECT_EQ(t.seekShift, r(r(-1.0f * 0.05f) + 0.015f));
  // A NaN macro is read as its default.
  EXPECT_EQ(one([nan](GlitchParams& p) { p.macro.echo = nan; }).echo, 0.0f);
  // Set advanced values are taken exactly as given: no clamp, no rounding.
  const GlitchResolved s = one([](GlitchParams& p) {
    // With this macro the formula would give 3 bands, so the 2.5 expected below can only come from
    // the set value.
    p.macro.seek = 1.0f;
    p.advanced.seekBands = 2.5f;
    p.advanced.sortThreshold = -3.0f;
    p.advanced.strobeHz = 1000.0f;
    p.advanced.posterizeLevels = 0.25f;
  });
  EXPECT_EQ(s.seekBands, 2.5f);
  EXPECT_EQ(s.sortThreshold, -3.0f);
  EXPECT_EQ(s.strobeHz, 1000.0f);
  EXPECT_EQ(s.posterizeLevels, 0.25f);
}

TEST(GlitchResolve, Neutrality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    // A plain function pointer takes only lambdas without captures, so the case that needs `nan`
    // stands apart after the loop.
    void (*set)(GlitchParams&);
    bool neutral;
  } cases[] = {
      {[](GlitchParams&) {}, true},
      {[](GlitchParams& p) { p.macro.seek = 1e-6f; }, true},
      {[](GlitchParams& p) { p.macro.seek = 1.1e-6f; }, false},
      {[](GlitchParams& p) { p.macro.channelSplit = -0.5f; }, true},
      {[](GlitchParams& p) { p.advanced.strobeHz = 8.0f; }, false},
      {[](GlitchParams& p) { p.advanced.lumaMaskLow = 0.0f; }, false},
  };
  // The rows fix the edge: 1e-6 is still neutral, 1.1e-6 is not, and a negative macro is. An
  // advanced value counts by being set, even at 0 or at the 8 Hz that resolve would use anyway.
  for (const auto& c : cases) {
    GlitchParams p;
    c.set(p);
    EXPECT_EQ(p.is_neutral(), c.neutral);
  }
  GlitchParams p;
  p.macro.tear = nan;
  // A NaN macro is not neutral, although resolve reads it as the default.
  EXPECT_FALSE(p.is_neutral());
}

}  // namespace
}  // namespace kinoro::glitch
