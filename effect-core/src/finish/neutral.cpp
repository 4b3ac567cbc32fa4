// Whether a finish block can change a picture. The module itself, the pipeline, the
// recipe's neutrality test and the C interface's pass-through all ask this one test.

#include <cmath>

#include "kinoro/common/at_rest.h"
#include "kinoro/finish/finish_params.h"

namespace kinoro::finish {

bool FinishParams::is_neutral() const {
  using at_rest::kTiny;
  return std::fabs(vignette) < kTiny && std::fabs(fade) < kTiny &&
         std::fabs(saturation - 1.0f) < kTiny && std::fabs(tintAmount) < kTiny;
}

}  // namespace kinoro::finish
