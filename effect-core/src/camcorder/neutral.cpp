// Whether a camcorder block can change a picture. The pipeline, the recipe's neutrality
// test and the C interface's pass-through all ask this one test.

#include "kinoro/camcorder/camcorder_params.h"
#include "kinoro/common/at_rest.h"

namespace kinoro::camcorder {

bool CamcorderParams::is_neutral() const {
  using namespace at_rest;
  const CamcorderMacros& m = macro;
  if (!(m.chromaDetail >= kClean)) return false;
  if (!(m.sensorSmear <= kTiny && m.sharpening <= kTiny && m.noise <= kTiny &&
        m.lens <= kTiny && m.videoGamma <= kTiny && m.autoExposure <= kTiny &&
        m.whiteBalance <= kTiny)) {
    return false;
  }
  return nothing_set(advanced);
}

}  // namespace kinoro::camcorder
