// Whether a VHS block can change a picture: the thresholds on the macros and any
// advanced value set, the four that change no picture included.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {
namespace {

// Applies one edit per case to a default block and compares is_neutral with the expected answer,
// so a failure names the setting that moved the boundary.
TEST(VhsNeutral, Table) {
  struct Case {
    const char* what;
    std::function<void(VhsParams&)> edit;
    bool neutral;
  };
  // Pairs of values bracket the limits: signal quality still counts as clean at 0.999 but not at
  // 0.9989, and colour bleed rests at 0.000001 but not at 0.000002. A negative macro is at rest
  // too.
  const std::vector<Case> cases = {
      {"defaults", [](VhsParams&) {}, true},
      {"signal quality 0.999", [](VhsParams& p) { p.macro.signalQuality = 0.999f; }, true},
      {"signal quality 0.9989", [](VhsParams& p) { p.macro.signalQuality = 0.9989f; }, false},
      {"colour bleed 0.000001", [](VhsParams& p) { p.macro.colorBleed = 0.000001f; }, true},
      {"colour bleed 0.000002", [](VhsParams& p) { p.macro.colorBleed = 0.000002f; }, false},
      {"tape wear -0.3", [](VhsParams& p) { p.macro.tapeWear = -0.3f; }, true},
      {"noise balance, snow, seed, condition",
       [](VhsParams& p) {
         // None of these four reaches the test in is_neutral, so even strong values leave the
         // block neutral.
         p.macro.noiseBalance = 1.0f;
         p.macro.snow = 0.0f;
         p.seed = 9;
         p.condition.amount = 1.0f;
       },
       true},
      {"standard pal", [](VhsParams& p) { p.advanced.standard = Standard::Pal; }, false},
      {"snow anisotropy 0", [](VhsParams& p) { p.advanced.snowAnisotropy = 0.0f; }, false},
      {"chroma vertical blend off", [](VhsParams& p) { p.advanced.chromaVerticalBlend = false; },
       false},
      {"dropouts 0.5", [](VhsParams& p) { p.macro.dropouts = 0.5f; }, false},
  };
  for (const Case& c : cases) {
    // A fresh block for each case, so edits never add up.
    VhsParams p;
    c.edit(p);
    EXPECT_EQ(p.is_neutral(), c.neutral) << c.what;
  }
}

}  // namespace
}  // namespace kinoro::vhs
