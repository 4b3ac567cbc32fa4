// Fractal sums of value noise, and rows of gaussians.

#include "kinoro/noise/noise.h"

#include <algorithm>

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
  gaussian_row_on(lanes::path(), ix, iy, t, seed, salt, out, n);
}

// A row runs in blocks of kBlock lanes, each in three passes over arrays that stay in the
// first-level cache: the two uniform values of every lane; their logarithms and cosines;
// the deviates. Each pass's chain of dependent operations is short enough that the
// processor overlaps several vectors of it, where one pass through the whole deviate
// overlapped fewer than two (its sixteen lanes took about 1.6 times as long).
void gaussian_row_on(lanes::Path p, std::uint32_t ix, std::uint32_t iy, std::uint32_t t,
                     std::uint32_t seed, std::uint32_t salt, float* out, std::size_t n) {
  constexpr std::size_t kBlock = 256;
  lanes::on_widest_path(p, [&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    using U = LaneU<V>;
    constexpr std::size_t kW = lanes::kWidth<V>;
    // Copies that the stores below cannot reach (the captured ones could be anywhere), so
    // that the loops keep them in registers.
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
    alignas(64) float u1[kBlock];
    alignas(64) float angle[kBlock];
    alignas(64) float log_u1[kBlock];
    alignas(64) float cos_angle[kBlock];
    for (std::size_t b = 0; b < count; b += kBlock) {
      const std::size_t m = std::min(kBlock, count - b);
      const std::size_t whole = (m + kW - 1) / kW * kW;  // the last vector may run past m
      for (std::size_t i = 0; i < whole; i += kW) {
        const U x = lane + (first + static_cast<std::uint32_t>(b + i));
        const GaussianInputs<V> in = gaussian_inputs_v<V>(x, row, time, key, change);
        lanes::store(u1 + i, in.u1);
        lanes::store(angle + i, angle_v(in.u2));
      }
      log_cos_arrays<V, kBlock>(u1, angle, log_u1, cos_angle, whole);
      for (std::size_t i = 0; i < whole; i += kW) {
        const V g = deviate_v(lanes::load<V>(log_u1 + i), lanes::load<V>(cos_angle + i));
        if (i + kW <= m) {
          lanes::store(to + b + i, g);
        } else {
          float part[kW];
          lanes::store(part, g);
          for (std::size_t k = 0; i + k < m; ++k) to[b + i + k] = part[k];
        }
      }
    }
  });
}

}  // namespace kinoro::noise
