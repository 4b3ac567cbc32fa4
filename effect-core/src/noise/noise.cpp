// Fractal sums of value noise, and rows of gaussians.

#include "kinoro/noise/detail/noise.h"

#include "kinoro/noise/detail/noise_lanes.h"

namespace kinoro::noise {

float fbm(float x, float y, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed,
          float roughness) {
  return shared::Scalar::kn_fbm(x, y, t, octaves, seed, roughness);
}

// Unlike fbm, the one-dimensional sum gives its callers no roughness to set.
float fbm_1d(float x, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed) {
  return shared::Scalar::kn_fbm_1d(x, t, octaves, seed);
}

void gaussian_row(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                  std::uint32_t salt, float* out, std::size_t n) {
  gaussian_row_on(lanes::path(), ix, iy, t, seed, salt, out, n);
}

// The path decides only how many lanes run at once: out[i] equals gaussian(ix + i, iy, t, seed,
// salt) bit for bit on each, and nothing past out[n - 1] is written.
void gaussian_row_on(lanes::Path p, std::uint32_t ix, std::uint32_t iy, std::uint32_t t,
                     std::uint32_t seed, std::uint32_t salt, float* out, std::size_t n) {
  lanes::on_widest_path(p, [&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    // Columns wrap modulo 2^32: from ix = 0xFFFFFFF5, out[10] is column 0xFFFFFFFF and out[11]
    // column 0.
    gaussians_at<V>(ConsecutiveCells<V>(ix), iy, t, seed, salt, out, n);
  });
}

}  // namespace kinoro::noise
