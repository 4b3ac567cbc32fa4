// Whether a VHS block can change a picture. The pipeline, the recipe's neutrality test
// and the C interface's pass-through all ask this one test.

#include "kinoro/common/at_rest.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

bool VhsParams::is_neutral() const {
  const VhsMacros& m = macro;
  return m.signalQuality >= at_rest::kClean &&
         at_rest::all_at_rest({m.colorBleed, m.tapeWear, m.tracking, m.noise, m.jitter,
                               m.dropouts, m.scanlines}) &&
         at_rest::nothing_set(advanced);
}

}  // namespace kinoro::vhs
