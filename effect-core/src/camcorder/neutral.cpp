// Whether a camcorder block can change a picture. The pipeline, the recipe's neutrality
// test and the C interface's pass-through all ask this one test.

#include "kinoro/camcorder/camcorder_params.h"
#include "kinoro/common/at_rest.h"

namespace kinoro::camcorder {

bool CamcorderParams::is_neutral() const {
  const CamcorderMacros& m = macro;
  return at_rest::clean_and_at_rest(m.chromaDetail,
                                    {m.sensorSmear, m.sharpening, m.noise, m.lens,
                                     m.videoGamma, m.autoExposure, m.whiteBalance},
                                    advanced);
}

}  // namespace kinoro::camcorder
