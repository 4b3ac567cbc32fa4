// Whether a grain layer can change a picture. The record lives with the noise functions
// (noise_layer.h); its test lives here, with the module that renders it. The pipeline,
// the recipe's neutrality test and the C interface's pass-through all ask this one test.

#include "kinoro/common/at_rest.h"
#include "kinoro/noise/noise_layer.h"

namespace kinoro::noise {

bool NoiseLayer::is_neutral() const { return intensity <= at_rest::kTiny; }

}  // namespace kinoro::noise
