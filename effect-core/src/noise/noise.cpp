// Fractal sums of value noise, and rows of gaussians.

#include "kinoro/noise/noise.h"

#include "kinoro/noise/noise_lanes.h"

namespace kinoro::noise {

float fbm(float x, float y, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed,
          float roughness) {
  return shared::Scalar::kn_fbm(x, y, t, octaves, seed, roughness);
}

float fbm_1d(float x, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed) {
  return shared::Scalar::kn_fbm_1d(x, t, octaves, seed);
}

void gaussian_row(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                  std::uint32_t salt, float* out, std::size_t n) {
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    using U = LaneU<V>;
    constexpr std::size_t kW = lanes::kWidth<V>;
    U lane{};
    if constexpr (kW > 1) {
      for (std::size_t k = 0; k < kW; ++k) lane[k] = static_cast<std::uint32_t>(k);
    }
    const U row = U{} + iy;
    // The last vector may run past n: it is computed whole and stored in part.
    for (std::size_t i = 0; i < n; i += kW) {
      const U x = lane + (ix + static_cast<std::uint32_t>(i));
      const V g = box_muller_v(gaussian_inputs_v<V>(x, row, t, seed, salt));
      if (i + kW <= n) {
        lanes::store(out + i, g);
      } else {
        float part[kW];
        lanes::store(part, g);
        for (std::size_t k = 0; i + k < n; ++k) out[i + k] = part[k];
      }
    }
  });
}

}  // namespace kinoro::noise
