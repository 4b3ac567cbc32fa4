// Effective values: the derivation from the macros, set values, the bandwidth floors and
// the tape condition's drift.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kinoro/noise/detail/noise.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// Goes through the field visitor, so the macros need not be named here; everything outside them
// keeps its default.
VhsParams all_macros(float v) {
  VhsParams p;
  VhsMacros::fields(p.macro, [&](std::string_view, float& m) { m = v; });
  return p;
}

// Macros are compared by their bytes, which tells 0 from -0 and lets a NaN equal its own copy,
// where == would do neither.
bool same_bits(const VhsParams& a, const VhsParams& b) {
  bool same = a.advanced == b.advanced && a.seed == b.seed &&
              std::memcmp(&a.condition, &b.condition, sizeof a.condition) == 0;
  // The visitor walks one struct at a time, so the second walk runs inside the first and the pairs
  // are found by key.
  VhsMacros::fields(a.macro, [&](std::string_view key, const float& x) {
    VhsMacros::fields(b.macro, [&](std::string_view k2, const float& y) {
      if (key == k2) same = same && std::memcmp(&x, &y, sizeof x) == 0;
    });
  });
  return same;
}

// The expected numbers pin full signal quality and no wear, bleed, tracking or jitter. The
// defaults of noiseBalance and snow do not show, because the factors they multiply are already 0.
TEST(VhsResolve, DefaultMacros) {
  const VhsParams p;
  EXPECT_EQ(effective_tape_speed(p), TapeSpeed::Sp);
  const VhsResolved r = resolve(p);
  // Full quality on sp: 1.15 × 2 600 000. The chroma value is likewise 1.15 × 450 000.
  EXPECT_FLOAT_EQ(r.lumaCutHz, 2990000.0f);
  EXPECT_FLOAT_EQ(r.chromaCutHz, 517500.0f);
  EXPECT_FLOAT_EQ(r.sharpenIntensity, 0.35f);
  EXPECT_FLOAT_EQ(r.ringingIntensity, 1.2f);
  EXPECT_FLOAT_EQ(r.headSwitchHeight, 6.0f);
  EXPECT_FLOAT_EQ(r.headSwitchShift, 18.0f);
  EXPECT_FLOAT_EQ(r.headSwitchJitter, 0.02f);
  EXPECT_FLOAT_EQ(r.dropoutLength, 0.62f);
  EXPECT_FLOAT_EQ(r.dropoutThickness, 1.0f);
  EXPECT_FALSE(r.interlace);
  EXPECT_FALSE(r.chromaVerticalBlend);
  // Fields whose formula has no constant term.
  for (float v : {r.lumaSmear,         r.ghosting,           r.vHold,
                  r.dotCrawl,          r.scanlineStrength,   r.chromaDelayUs,
                  r.chromaPhaseNoise,  r.chromaPhaseError,   r.chromaLoss,
                  r.saturationLoss,    r.lineHueDrift,       r.trackingHeight,
                  r.trackingWave,      r.trackingSnow,       r.trackingNoise,
                  r.edgeWaveIntensity, r.dropoutProbability, r.verticalJitter,
                  r.compositeNoise,    r.lumaNoise,          r.chromaNoise,
                  r.snowIntensity}) {
    // Exact comparison is right here, since each term is a product with a zero factor.
    EXPECT_EQ(v, 0.0f);
  }
  // Constants.
  EXPECT_EQ(r.ghostOffset, 0.014f);
  EXPECT_EQ(r.vHoldSpeed, 1.0f);
  EXPECT_EQ(r.vHoldBar, 0.05f);
  EXPECT_EQ(r.ringingFrequency, 0.45f);
  EXPECT_EQ(r.ringingPower, 4.0f);
  EXPECT_EQ(r.headSwitchOffset, 3.0f);
  EXPECT_EQ(r.headSwitchMidLine, 0.95f);
  EXPECT_EQ(r.edgeWaveSpeed, 4.0f);
  EXPECT_EQ(r.edgeWaveFrequency, 0.05f);
  EXPECT_EQ(r.edgeWaveDetail, 2u);
  EXPECT_EQ(r.dropoutSoftness, 0.35f);
  EXPECT_EQ(r.noiseDetail, 2u);
  EXPECT_EQ(r.noiseBlacks, 1.15f);
  EXPECT_EQ(r.noiseWhites, 0.22f);
}

TEST(VhsResolve, AllMacrosAtHalf) {
  const VhsParams p = all_macros(0.5f);
  // Wear of 0.5 lies between 0.15 and 0.55, so the bandwidths below start from the lp row.
  EXPECT_EQ(effective_tape_speed(p), TapeSpeed::Lp);
  const VhsResolved r = resolve(p);
  EXPECT_FLOAT_EQ(r.lumaCutHz, 1290000.0f);
  // Bleed leaves 1 - 0.36 = 0.64, quality gives 0.2 + 0.75 = 0.95, and 0.64 × 0.95 × 400 000 = 243
  // 200.
  EXPECT_FLOAT_EQ(r.chromaCutHz, 243200.0f);
  // 2 from wear, 8 from tracking and the constant 6.
  EXPECT_FLOAT_EQ(r.headSwitchHeight, 16.0f);
  EXPECT_FLOAT_EQ(r.headSwitchShift, 63.0f);
  EXPECT_FLOAT_EQ(r.trackingHeight, 23.0f);
  EXPECT_FLOAT_EQ(r.edgeWaveIntensity, 8.0f);
  // 0.425 from the lost quality and 0.125 from wear.
  EXPECT_FLOAT_EQ(r.lumaSmear, 0.55f);
  EXPECT_FLOAT_EQ(r.chromaDelayUs, 0.675f);
  EXPECT_FLOAT_EQ(r.dotCrawl, 0.45f);
  EXPECT_FLOAT_EQ(r.chromaNoise, (0.5f * 0.071f + 0.004f) * 0.5f);
  EXPECT_FLOAT_EQ(r.snowIntensity, 0.075f);  // q = 0.5: (0.25 · 0.3) · 1
  EXPECT_FLOAT_EQ(r.dropoutProbability, 0.0025f + std::pow(0.5f, 1.6f) * 0.03f);
  EXPECT_TRUE(r.interlace);
  EXPECT_TRUE(r.chromaVerticalBlend);
}

TEST(VhsResolve, TapeSpeedFromWear) {
  struct Case {
    float wear;
    TapeSpeed speed;
  };
  // The cases sit just below and exactly on each threshold; the last two check that wear is
  // clamped before it is compared.
  for (const Case c :
       {Case{0.0f, TapeSpeed::Sp}, Case{0.1499f, TapeSpeed::Sp}, Case{0.15f, TapeSpeed::Lp},
        Case{0.5499f, TapeSpeed::Lp}, Case{0.55f, TapeSpeed::Ep}, Case{3.0f, TapeSpeed::Ep},
        Case{-2.0f, TapeSpeed::Sp}}) {
    VhsParams p;
    p.macro.tapeWear = c.wear;
    EXPECT_EQ(effective_tape_speed(p), c.speed) << c.wear;
  }
  VhsParams none;
  none.advanced.tapeSpeed = TapeSpeed::None;
  // Full wear would derive Ep, so the result can only come from the set value.
  none.macro.tapeWear = 1.0f;
  EXPECT_EQ(effective_tape_speed(none), TapeSpeed::None);
  const VhsResolved r = resolve(none);
  // Repeats the operations of resolve in the same order, so that rounding agrees and exact
  // equality can be asked for.
  EXPECT_EQ(r.lumaCutHz, (1.0f * 1.01f + 0.14f) * 4200000.0f);
  EXPECT_EQ(r.chromaCutHz, 1.0f * ((1.0f * 0.39999998f + 0.75f) * 600000.0f));
}

TEST(VhsResolve, SetValuesWinExceptBelowTheBandwidthFloors) {
  VhsParams p = all_macros(0.7f);
  p.advanced.lumaCutHz = 100000.0f;
  p.advanced.chromaCutHz = 0.0f;
  // Well above the 0.08 cap, which binds only the derived probability.
  p.advanced.dropoutProbability = 0.5f;
  // A negative value shows that set values pass through without a clamp.
  p.advanced.ghosting = -0.4f;
  // At 0.7 both flags would derive to true, so a false result proves that presence decides and not
  // the value.
  p.advanced.interlace = false;
  p.advanced.chromaVerticalBlend = false;
  p.advanced.noiseDetail = 9u;
  const VhsResolved r = resolve(p);
  EXPECT_EQ(r.lumaCutHz, 150000.0f);
  EXPECT_EQ(r.chromaCutHz, 90000.0f);
  EXPECT_EQ(r.dropoutProbability, 0.5f);
  EXPECT_EQ(r.ghosting, -0.4f);
  EXPECT_FALSE(r.interlace);
  EXPECT_FALSE(r.chromaVerticalBlend);
  EXPECT_EQ(r.noiseDetail, 9u);
  // A derived bandwidth below its floor is raised too.
  VhsParams low;
  // No quality, full bleed and the ep row together give the lowest chroma bandwidth the formula
  // can reach.
  low.macro.signalQuality = 0.0f;
  low.macro.colorBleed = 1.0f;
  low.advanced.tapeSpeed = TapeSpeed::Ep;
  EXPECT_EQ(resolve(low).chromaCutHz, 90000.0f);  // 0.28 · 0.75 · 350 000 = 73 500
}

TEST(VhsResolve, FlagsSwitchStrictlyAboveTheirThresholds) {
  VhsParams p;
  // The same float literals as in resolve, so both comparisons meet exact equality and must come
  // out false.
  p.macro.scanlines = 0.3f;
  p.macro.colorBleed = 0.25f;
  EXPECT_FALSE(resolve(p).interlace);
  EXPECT_FALSE(resolve(p).chromaVerticalBlend);
  p.macro.scanlines = 0.31f;
  p.macro.colorBleed = 0.26f;
  EXPECT_TRUE(resolve(p).interlace);
  EXPECT_TRUE(resolve(p).chromaVerticalBlend);
}

TEST(VhsResolve, OutOfRangeMacrosAreClampedInTheFormulas) {
  VhsParams p;
  // Counts as 1, the tracking below as 0 and the wear as 1, so each result is the end value of its
  // formula.
  p.macro.signalQuality = 7.0f;
  p.macro.tracking = -3.0f;
  p.macro.tapeWear = 2.0f;
  const VhsResolved r = resolve(p);
  EXPECT_FLOAT_EQ(r.sharpenIntensity, 0.35f);
  EXPECT_EQ(r.trackingHeight, 0.0f);
  EXPECT_FLOAT_EQ(r.saturationLoss, 0.4f);
  EXPECT_FLOAT_EQ(r.chromaLoss, 0.35f);
}

TEST(VhsDrift, SmallAmountsCopyExactly) {
  // Covers no drift, an amount exactly on the threshold and a negative amount, which counts as
  // none.
  for (float amount : {0.0f, 0.0001f, -3.0f}) {
    VhsParams p = all_macros(0.5f);
    p.condition.amount = amount;
    EXPECT_TRUE(same_bits(drifted(p, 1234, 30.0f), p)) << amount;
  }
  VhsParams p = all_macros(0.5f);
  // Just above the threshold. The shift is tiny, so several frames are tried and the loop stops at
  // the first that differs.
  p.condition.amount = 0.00011f;
  bool changed = false;
  for (std::int64_t f = 0; f < 400 && !changed; f += 7)
    changed = !same_bits(drifted(p, f, 30.0f), p);
  EXPECT_TRUE(changed);
}

TEST(VhsDrift, FrameZeroTakesTheLatticeValues) {
  VhsParams p = all_macros(0.5f);
  p.seed = 99;
  p.condition.amount = 0.8f;
  // Must match the constant in drifted, or every expected value below changes.
  const std::uint32_t s = 99u ^ 0x0C0D1710u;
  // At frame 0 the time is 0 whatever the rate or period, so each octave falls on a lattice point
  // and its value is the bare hash, with nothing to interpolate.
  auto g = [](std::uint32_t k) { return noise::hash01(0, 0, 0, k, 0); };
  // Three octaves of weight 1, 0.5 and 0.25, divided by their sum 1.75 to stay in the hash's
  // range; each octave moves the seed on by 6151.
  const float n = ((g(s) + 0.5f * g(s + 6151u)) + 0.25f * g(s + 12302u)) / 1.75f;
  float d = (n + -0.5f) * 2.6f;
  d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
  const float e = 0.8f * (std::copysign(1.0f, d) * std::pow(std::fabs(d), 0.45f));
  auto unit = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  const VhsParams q = drifted(p, 0, 24.0f);
  EXPECT_EQ(q.macro.signalQuality, unit(0.5f + e * -0.55f));
  EXPECT_EQ(q.macro.dropouts, unit(e * 0.4f + 0.5f));
  EXPECT_EQ(q.macro.tracking, unit((e > 0.0f ? e : 0.0f) * 0.35f + 0.5f));
  EXPECT_EQ(q.macro.noise, unit(e * 0.35f + 0.5f));
  EXPECT_EQ(q.macro.noiseBalance, unit(e * 0.3f + 0.5f));
  EXPECT_EQ(q.macro.colorBleed, 0.5f);
}

TEST(VhsDrift, ShortPeriodsCountAsHalfASecond) {
  VhsParams p = all_macros(0.5f);
  p.condition.amount = 1.0f;
  p.condition.periodSeconds = 0.5f;
  for (float period : {0.0f, -4.0f, 0.3f}) {
    VhsParams q = p;
    q.condition.periodSeconds = period;
    for (std::int64_t f : {1, 17, 250}) {
      VhsParams a = drifted(q, f, 25.0f);
      // drifted hands the condition through with its original period, so it is evened out here;
      // otherwise same_bits would fail on the period alone.
      a.condition.periodSeconds = 0.5f;
      EXPECT_TRUE(same_bits(a, drifted(p, f, 25.0f))) << period << " " << f;
    }
  }
}

TEST(VhsDrift, MovesOnlyFiveMacrosAndKeepsThemInRange) {
  VhsParams p;
  // The five macros that do not drift are all set outside 0 to 1, so a stray clamp on them would
  // show as well as a stray drift.
  p.macro = {0.6f, 3.0f, -1.0f, 0.2f, 0.4f, 9.0f, 0.1f, -0.5f, 0.5f, 2.0f};
  p.advanced.lumaSmear = 0.3f;
  // Large enough to push the drifting macros past both ends, so the range checks test the clamp:
  // signal quality can be moved by up to 2.75.
  p.condition.amount = 5.0f;
  bool saw_negative = false;
  for (std::int64_t f = 0; f < 3000; f += 11) {
    const VhsParams q = drifted(p, f, 30.0f);
    for (float v : {q.macro.signalQuality, q.macro.dropouts, q.macro.tracking, q.macro.noise,
                    q.macro.noiseBalance}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(q.macro.colorBleed, 3.0f);
    EXPECT_EQ(q.macro.tapeWear, -1.0f);
    EXPECT_EQ(q.macro.jitter, 9.0f);
    EXPECT_EQ(q.macro.scanlines, -0.5f);
    EXPECT_EQ(q.macro.snow, 2.0f);
    EXPECT_EQ(q.advanced, p.advanced);
    // A drift toward better signal never lowers tracking.
    if (q.macro.signalQuality > 0.6f) {
      // Quality above its starting 0.6 means e was negative, and then tracking must keep its exact
      // starting value.
      saw_negative = true;
      EXPECT_EQ(q.macro.tracking, 0.2f);
    }
    EXPECT_GE(q.macro.tracking, 0.2f);
  }
  // Without this the tracking check above could pass by never having run.
  EXPECT_TRUE(saw_negative);
}

}  // namespace
}  // namespace kinoro::vhs
