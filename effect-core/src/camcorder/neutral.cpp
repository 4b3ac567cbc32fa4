// Whether a camcorder block can change a picture. The pipeline, the recipe's neutrality
// test and the C interface's pass-through all ask this one test.

#include "kinoro/camcorder/camcorder_params.h"
#include "kinoro/common/at_rest.h"

namespace kinoro::camcorder {

bool CamcorderParams::is_neutral() const {
  const CamcorderMacros& m = macro;
  return m.chromaDetail >= at_rest::kClean &&
         at_rest::all_at_rest({m.sensorSmear, m.sharpening, m.noise, m.lens, m.videoGamma,
                               m.autoExposure, m.whiteBalance}) &&
         at_rest::nothing_set(advanced);
}

}  // namespace kinoro::camcorder
