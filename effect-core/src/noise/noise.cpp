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
    // Copies that the stores below cannot reach (the captured ones could be anywhere), so
    // that the loop keeps them in registers.
    const std::uint32_t first = ix;
    const std::uint32_t time = t;
    const std::uint32_t key = seed;
    const std::uint32_t change = salt;
    float* const to = out;
    const std::size_t count = n;
    U lane{};
    if constexpr (kW > 1) {
      for (std::size_t k = 0; k < kW; ++k) lane[k] = static_cast<std::uint32_t>(k);
    }
    const U row = U{} + iy;
    // The last vector may run past n: it is computed whole and stored in part.
    for (std::size_t i = 0; i < count; i += kW) {
      const U x = lane + (first + static_cast<std::uint32_t>(i));
      const V g = box_muller_v(gaussian_inputs_v<V>(x, row, time, key, change));
      if (i + kW <= count) {
        lanes::store(to + i, g);
      } else {
        float part[kW];
        lanes::store(part, g);
        for (std::size_t k = 0; i + k < count; ++k) to[i + k] = part[k];
      }
    }
  });
}

}  // namespace kinoro::noise
