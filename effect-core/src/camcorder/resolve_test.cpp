/*
 * Checks resolve() and is_neutral() on small parameter blocks, each built from the defaults with a
 * few edits. The cases cover the empty block, neutrality, macro scaling and sensor choice,
 * explicit overrides, and the subsampling bounds. Most floats are compared exactly, with
 * expectations that repeat resolve()'s own arithmetic, so regrouping a formula there can fail a
 * test even when the result is nearly the same.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "stages.h"

namespace kinoro::camcorder {
namespace {

// Starts from a default block on every call, so no edit carries over from one case to the next.
CamcorderParams with(const std::function<void(CamcorderParams&)>& edit) {
  CamcorderParams p;
  edit(p);
  return p;
}

TEST(CamcorderResolve, EmptyBlockIsNeutralAndResolvesTheOneCcdDefaults) {
  const CamcorderParams p;
  EXPECT_TRUE(p.is_neutral());
  const CamcorderResolved r = resolve(p);
  // Matched to got by position, so both lists must keep the same order. The second entry spells
  // out the threshold sum for s = 0 because its rounded result need not equal the literal 0.9f;
  // the looser check after the loop covers that.
  const float expect[] = {0.0f,  0.72f + (0.9f - 0.72f) * 1.0f, 0.98f, 1.0f, 0.0f, 0.0f, 0.0f,
                          0.0f,  0.95f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f, 0.97f, 0.45f, 0.0f,
                          0.0f,  1.4f, 0.0f, 0.5f};
  const float got[] = {r.smearStrength, r.smearThreshold, r.smearDecay, r.sharpenRadius,
                       r.sharpenAmount, r.sharpenHalo, r.chromaticAberration, r.cornerSoftness,
                       r.kneePoint, r.kneeStrength, r.blackCrush, r.noiseLuma, r.noiseChroma,
                       r.noiseShadowBias, r.saturation, r.moire, r.registrationError, r.aeDepth,
                       r.aeSpeed, r.wbDepth, r.wbSpeed};
  for (std::size_t i = 0; i < std::size(expect); ++i) EXPECT_EQ(got[i], expect[i]) << i;
  EXPECT_FLOAT_EQ(r.smearThreshold, 0.9f);
  EXPECT_EQ(r.sensor, Sensor::OneCcd);
  // With no override set, Full can only come from a default chromaDetail above 0.85.
  EXPECT_EQ(r.subsampling, Subsampling::Full);
}

TEST(CamcorderResolve, NeutralityLooksAtRawMacrosAndEverySetValue) {
  // A set override ends neutrality even when it equals what resolve() would pick anyway, as with
  // OneCcd, or when it holds zero. Macros below zero still count as neutral, and the seed does not
  // matter.
  const struct {
    std::string name;
    CamcorderParams p;
    bool neutral;
  } cases[] = {
      {"chroma 0.999", with([](auto& p) { p.macro.chromaDetail = 0.999f; }), true},
      {"chroma 0.998", with([](auto& p) { p.macro.chromaDetail = 0.998f; }), false},
      {"negative macros", with([](auto& p) { p.macro.noise = -1.0f; p.macro.lens = -3.0f; }), true},
      {"sensor oneCcd", with([](auto& p) { p.advanced.sensor = Sensor::OneCcd; }), false},
      {"subsampling full", with([](auto& p) { p.advanced.subsampling = Subsampling::Full; }), false},
      {"explicit zero", with([](auto& p) { p.advanced.wbSpeed = 0.0f; }), false},
      {"lens 0.1", with([](auto& p) { p.macro.lens = 0.1f; }), false},
      {"seed only", with([](auto& p) { p.seed = 7; }), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.is_neutral(), c.neutral) << c.name;
}

TEST(CamcorderResolve, MacrosAndSensorsDriveTheAutomaticValues) {
  // lens 0.1 without a sensor: the oneCcd values come with it.
  CamcorderResolved r = resolve(with([](auto& p) { p.macro.lens = 0.1f; }));
  // Written as the same product resolve() computes, so exact equality holds.
  EXPECT_EQ(r.chromaticAberration, 0.0035f * 0.1f);
  EXPECT_EQ(r.cornerSoftness, 0.75f * 0.1f);
  EXPECT_EQ(r.saturation, 0.97f);
  EXPECT_EQ(r.moire, 0.45f);

  // cmos takes the smear strength away, not the threshold or the decay.
  r = resolve(with([](auto& p) {
    p.macro.sensorSmear = 1.0f;
    p.advanced.sensor = Sensor::Cmos;
  }));
  EXPECT_EQ(r.smearStrength, 0.0f);
  // Exact, because 1 - s is 0 here and the span term vanishes.
  EXPECT_EQ(r.smearThreshold, 0.72f);
  EXPECT_EQ(r.smearDecay, 0.98f + (0.9985f - 0.98f));
  EXPECT_FLOAT_EQ(r.smearDecay, 0.9985f);
  EXPECT_EQ(r.saturation, 1.02f);
  EXPECT_EQ(r.moire, 0.0f);
  EXPECT_EQ(r.registrationError, 0.0f);

  // A fresh block: the sensorSmear of the previous case is gone, and only the sensor differs from
  // the defaults.
  r = resolve(with([](auto& p) { p.advanced.sensor = Sensor::ThreeCcd; }));
  EXPECT_EQ(r.registrationError, 0.35f);
  EXPECT_EQ(r.saturation, 1.12f);
  EXPECT_EQ(r.moire, 0.0f);

  // Every macro at 1, and beyond: clamped to 1 first.
  r = resolve(with([](auto& p) {
    // Filled by position, so reordering the macro struct's fields would change which macros get
    // the out-of-range 5 and 2. No sensor is set, which leaves OneCcd and lets the smear strength
    // reach 0.85.
    p.macro = {5.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f};
  }));
  EXPECT_EQ(r.smearStrength, 0.85f);
  EXPECT_EQ(r.sharpenRadius, 1.0f + (2.4f - 1.0f));
  EXPECT_EQ(r.sharpenAmount, 1.6f);
  EXPECT_EQ(r.sharpenHalo, 0.9f);
  EXPECT_EQ(r.kneePoint, 0.95f - (0.95f - 0.62f));
  EXPECT_FLOAT_EQ(r.kneePoint, 0.62f);
  EXPECT_EQ(r.kneeStrength, 0.85f);
  EXPECT_EQ(r.blackCrush, 0.18f);
  EXPECT_EQ(r.noiseLuma, 0.03f);
  EXPECT_EQ(r.noiseChroma, 0.055f);
  EXPECT_EQ(r.aeDepth, 0.22f);
  EXPECT_EQ(r.wbDepth, 0.09f);

  // Explicit values win, even out of range.
  r = resolve(with([](auto& p) {
    p.advanced.sensor = Sensor::ThreeCcd;
    // An override set to zero is still set, so it beats the 1.12 that ThreeCcd would give.
    p.advanced.saturation = 0.0f;
    p.advanced.kneePoint = -4.0f;
  }));
  EXPECT_EQ(r.saturation, 0.0f);
  EXPECT_EQ(r.kneePoint, -4.0f);
}

TEST(CamcorderResolve, SubsamplingFollowsChromaDetailWithBoundariesGoingCoarser) {
  // Each bound is tried at its exact value or just above: 0.85 gives S422 while 0.86 gives Full.
  // The inputs -1 and 7 are clamped to 0 and 1 first, giving S411 and Full.
  const struct {
    float c;
    Subsampling s;
  } cases[] = {{1.0f, Subsampling::Full},  {0.998f, Subsampling::Full},
               {0.86f, Subsampling::Full}, {0.85f, Subsampling::S422},
               {0.61f, Subsampling::S422}, {0.6f, Subsampling::S420},
               {0.3f, Subsampling::S411},  {-1.0f, Subsampling::S411},
               {7.0f, Subsampling::Full}};
  for (const auto& c : cases) {
    const CamcorderResolved r = resolve(with([&](auto& p) { p.macro.chromaDetail = c.c; }));
    EXPECT_EQ(r.subsampling, c.s) << c.c;
  }
  // Left to the macro, a chromaDetail of 0 would resolve to S411, so Full here shows that the
  // override wins.
  const CamcorderResolved r = resolve(with([](auto& p) {
    p.macro.chromaDetail = 0.0f;
    p.advanced.subsampling = Subsampling::Full;
  }));
  EXPECT_EQ(r.subsampling, Subsampling::Full);
}

}  // namespace
}  // namespace kinoro::camcorder
