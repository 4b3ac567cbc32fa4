// Whether a VHS block can change a picture. The pipeline, the recipe's neutrality test
// and the C interface's pass-through all ask this one test.

#include "kinoro/common/at_rest.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

bool VhsParams::is_neutral() const {
  using namespace at_rest;
  const VhsMacros& m = macro;
  if (!(m.signalQuality >= kClean)) return false;
  if (!(m.colorBleed <= kTiny && m.tapeWear <= kTiny && m.tracking <= kTiny &&
        m.noise <= kTiny && m.jitter <= kTiny && m.dropouts <= kTiny &&
        m.scanlines <= kTiny)) {
    return false;
  }
  return nothing_set(advanced);
}

}  // namespace kinoro::vhs
