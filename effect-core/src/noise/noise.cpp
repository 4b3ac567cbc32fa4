// Fractal sums of value noise.

#include "kinoro/noise/noise.h"

namespace kinoro::noise {

float fbm(float x, float y, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed,
          float roughness) {
  return shared::Scalar::kn_fbm(x, y, t, octaves, seed, roughness);
}

float fbm_1d(float x, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed) {
  return shared::Scalar::kn_fbm_1d(x, t, octaves, seed);
}

}  // namespace kinoro::noise
