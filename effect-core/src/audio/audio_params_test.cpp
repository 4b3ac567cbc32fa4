// Neutrality of the audio block and its resolution into effective settings.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kinoro/audio/audio_params.h"
#include "kinoro/audio/resolved_audio.h"

namespace kinoro::audio {
namespace {

// The settings of an untouched block.
ResolvedAudio defaults() {
  // Written as literals and not taken from resolve(), so the formulas are checked against
  // independent numbers: at bandwidth 1 the low cut is 180 - 145 = 35 and the high cut 3500 +
  // 14500 = 18000.
  ResolvedAudio r;
  r.lowCutHz = 35.0f;
  r.highCutHz = 18000.0f;
  r.hissLevel = 0.0f;
  r.modulationNoise = 0.0f;
  r.wowDepth = 0.0f;
  r.wowRateHz = 1.6f;
  r.flutterDepth = 0.0f;
  r.flutterRateHz = 11.0f;
  r.drive = 1.0f;
  r.agc = 0.0f;
  r.agcTarget = 0.22f;
  r.agcAttackMs = 8.0f;
  r.agcReleaseMs = 420.0f;
  r.dropoutRate = 0.0f;
  r.dropoutMs = 18.0f;
  r.humHz = 50.0f;
  r.humLevel = 0.0f;
  r.stereoWidth = 1.0f;
  return r;
}

// One row of the table: set changes a fresh AudioParams and expect edits a copy of defaults().
// Settings that expect leaves alone must keep their default, so a macro that leaks into an
// unrelated setting fails the case.
struct ResolveCase {
  std::string name;
  std::function<void(AudioParams&)> set;
  std::function<void(ResolvedAudio&)> expect;  // changes from defaults()
};

TEST(AudioResolve, MacrosAndOverridesGiveTheEffectiveSettings) {
  const std::vector<ResolveCase> cases = {
      {"defaults", [](AudioParams&) {}, [](ResolvedAudio&) {}},
      {"bandwidth 0.5", [](AudioParams& p) { p.macro.bandwidth = 0.5f; },
       [](ResolvedAudio& r) {
         // 180 - 145 × 0.5 = 107.5.
         r.lowCutHz = 107.5f;
         r.highCutHz = 12425.797f;
       }},
      {"bandwidth 0", [](AudioParams& p) { p.macro.bandwidth = 0.0f; },
       [](ResolvedAudio& r) {
         // Zero to the power 0.7 is 0, so both cuts fall back to their constant terms.
         r.lowCutHz = 180.0f;
         r.highCutHz = 3500.0f;
       }},
      {"bandwidth 1.5 acts as 1", [](AudioParams& p) { p.macro.bandwidth = 1.5f; },
       [](ResolvedAudio&) {}},
      {"bandwidth -1 acts as 0", [](AudioParams& p) { p.macro.bandwidth = -1.0f; },
       [](ResolvedAudio& r) {
         r.lowCutHz = 180.0f;
         r.highCutHz = 3500.0f;
       }},
      {"dropouts 1", [](AudioParams& p) { p.macro.dropouts = 1.0f; },
       [](ResolvedAudio& r) {
         // One to any power is 1, which leaves the plain factor 2.2; the slot length is 18 + 60 =
         // 78.
         r.dropoutRate = 2.2f;
         r.dropoutMs = 78.0f;
       }},
      {"hiss, wow and flutter, saturation, hum at 1",
       [](AudioParams& p) {
         // Hiss and wowFlutter each feed two settings, so four macros move six values. Drive rests
         // at 1, hence 1 + 5 = 6.
         p.macro.hiss = 1.0f;
         p.macro.wowFlutter = 1.0f;
         p.macro.saturation = 1.0f;
         p.macro.hum = 1.0f;
       },
       [](ResolvedAudio& r) {
         r.hissLevel = 0.02f;
         r.modulationNoise = 0.035f;
         r.wowDepth = 0.0035f;
         r.flutterDepth = 0.0012f;
         r.drive = 6.0f;
         r.humLevel = 0.012f;
       }},
      {"unclamped macros pass through",
       [](AudioParams& p) {
         // Values on both sides of 0..1: hiss 2 doubles its two levels, and saturation -1 gives 1
         // - 5 = -4.
         p.macro.hiss = 2.0f;
         p.macro.saturation = -1.0f;
       },
       [](ResolvedAudio& r) {
         r.hissLevel = 0.04f;
         r.modulationNoise = 0.07f;
         r.drive = -4.0f;
       }},
      {"agc and stereo width are clamped",
       [](AudioParams& p) {
         // One value above the range and one below it, so both ends of the clamp are exercised.
         p.macro.agc = 2.0f;
         p.macro.stereoWidth = -0.5f;
       },
       [](ResolvedAudio& r) {
         r.agc = 1.0f;
         r.stereoWidth = 0.0f;
       }},
      {"every override wins over its macro",
       [](AudioParams& p) {
         // Positional, in the member order of AudioMacros. The fifth and eighth values are agc and
         // stereoWidth, which have no override, so 0.5 and 0.25 must come through from here.
         p.macro = {0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.25f};
         AudioAdvanced& a = p.advanced;
         // The overrides all differ, so two settings swapped in resolve() would show up as wrong
         // values.
         a.lowCutHz = 1.0f;
         a.highCutHz = 2.0f;
         a.hissLevel = 3.0f;
         a.modulationNoise = 4.0f;
         a.wowDepth = 5.0f;
         a.wowRateHz = 6.0f;
         a.flutterDepth = 7.0f;
         a.flutterRateHz = 8.0f;
         a.drive = 9.0f;
         a.agcTarget = 10.0f;
         a.agcAttackMs = 11.0f;
         a.agcReleaseMs = 12.0f;
         a.dropoutRate = 13.0f;
         a.dropoutMs = 14.0f;
         a.humHz = 15.0f;
         // Negative, to show that an override is not clamped.
         a.humLevel = -16.0f;
       },
       [](ResolvedAudio& r) {
         // Also positional: the agc value 0.5 sits between drive and agcTarget, and stereoWidth
         // comes last.
         r = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5f, 10, 11, 12, 13, 14, 15, -16, 0.25f};
       }},
  };
  // Each case starts from new parameters, so none depends on the one before. All share one
  // assertion, so the name printed on failure is what identifies the case.
  for (const ResolveCase& c : cases) {
    AudioParams p;
    c.set(p);
    ResolvedAudio want = defaults();
    c.expect(want);
    EXPECT_EQ(p.resolve(), want) << c.name;
  }
}

// The rate goes through a single-precision power, whose last bit may differ between
// maths libraries.
TEST(AudioResolve, HalfDropoutsGiveRateAndSlotLength) {
  AudioParams p;
  p.macro.dropouts = 0.5f;
  const ResolvedAudio r = p.resolve();
  // 0.5 to the power 1.6 is about 0.33, times 2.2. This check allows a few units in the last
  // place.
  EXPECT_FLOAT_EQ(r.dropoutRate, 0.7257293f);
  // 18 + 60 × 0.5 involves no power and is exact in single precision, so strict equality holds.
  EXPECT_EQ(r.dropoutMs, 48.0f);
}

// A negative base with the fractional exponent 1.6 yields NaN, which resolve() passes on. It
// stands outside the table because NaN never equals itself, so comparing whole structs could not
// succeed.
TEST(AudioResolve, NegativeDropoutsGiveAnUndefinedRate) {
  AudioParams p;
  p.macro.dropouts = -0.5f;
  EXPECT_TRUE(std::isnan(p.resolve().dropoutRate));
  // The slot length has no power in it and simply goes below zero: 18 - 30 = -12.
  EXPECT_EQ(p.resolve().dropoutMs, -12.0f);
}

// Like ResolveCase, but the outcome is a single flag.
struct NeutralCase {
  std::string name;
  std::function<void(AudioParams&)> set;
  bool neutral;
};

// Pairs of cases close in on each threshold from both sides: 0.9995 passes as clean and 0.998 does
// not, 0.000001 is still at rest and 0.000002 is not. Each remaining macro is then moved alone, so
// dropping one from the check would fail its own case.
TEST(AudioNeutral, OnlyAnUnchangingTreatmentIsNeutral) {
  const std::vector<NeutralCase> cases = {
      {"defaults", [](AudioParams&) {}, true},
      {"bandwidth and width at 0.9995",
       [](AudioParams& p) { p.macro.bandwidth = p.macro.stereoWidth = 0.9995f; }, true},
      {"bandwidth 0.998", [](AudioParams& p) { p.macro.bandwidth = 0.998f; }, false},
      {"stereo width 0.998", [](AudioParams& p) { p.macro.stereoWidth = 0.998f; }, false},
      {"hiss 0.000001", [](AudioParams& p) { p.macro.hiss = 0.000001f; }, true},
      {"hiss 0.000002", [](AudioParams& p) { p.macro.hiss = 0.000002f; }, false},
      {"wow and flutter", [](AudioParams& p) { p.macro.wowFlutter = 0.1f; }, false},
      {"saturation", [](AudioParams& p) { p.macro.saturation = 0.1f; }, false},
      {"agc", [](AudioParams& p) { p.macro.agc = 0.1f; }, false},
      {"dropouts", [](AudioParams& p) { p.macro.dropouts = 0.1f; }, false},
      {"hum", [](AudioParams& p) { p.macro.hum = 0.1f; }, false},
      {"negative macros are at rest",
       [](AudioParams& p) { p.macro.hiss = p.macro.hum = p.macro.dropouts = -1.0f; }, true},
      {"override equal to the derived value",
       [](AudioParams& p) { p.advanced.highCutHz = 18000.0f; }, false},
      {"last override", [](AudioParams& p) { p.advanced.humLevel = 0.0f; }, false},
      {"disabled whatever the macros",
       [](AudioParams& p) {
         // Every macro is off its rest value and an override is set, so only the switch can make
         // this neutral.
         p.enabled = false;
         p.macro = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
         p.advanced.drive = 3.0f;
       },
       true},
      {"amount 0", [](AudioParams& p) { p.amount = 0.0f; p.macro.hiss = 1.0f; }, true},
      {"amount 0.000001", [](AudioParams& p) { p.amount = 0.000001f; p.macro.hiss = 1.0f; }, true},
      {"amount 0.000002", [](AudioParams& p) { p.amount = 0.000002f; p.macro.hiss = 1.0f; }, false},
  };
  for (const NeutralCase& c : cases) {
    AudioParams p;
    c.set(p);
    EXPECT_EQ(p.is_neutral(), c.neutral) << c.name;
  }
}

}  // namespace
}  // namespace kinoro::audio
