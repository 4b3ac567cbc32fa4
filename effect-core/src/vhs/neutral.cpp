// Whether a VHS block can change a picture. The pipeline, the recipe's neutrality test
// and the C interface's pass-through all ask this one test.

#include "kinoro/common/at_rest.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

bool VhsParams::is_neutral() const {
  const VhsMacros& m = macro;
  return at_rest::clean_and_at_rest(
      m.signalQuality,
      {m.colorBleed, m.tapeWear, m.tracking, m.noise, m.jitter, m.dropouts, m.scanlines},
      advanced);
}

}  // namespace kinoro::vhs
