// The grain module's entry: per-frame constants once, then one pool job per row. A row
// is processed a few pixels at a time on vector lanes with the per-element functions of
// sampling.h and blend.h.

#include <algorithm>

#include "blend.h"
#include "kinoro/common/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/grain/grain.h"
#include "sampling.h"

namespace kinoro::grain {

namespace {

// The gaussian grain of every lane at its lattice point.
template <class V>
KN_LANE V gaussian_lanes(const LatticePoint<V>& at, std::uint32_t t, std::uint32_t seed) {
  return noise::box_muller_v(noise::gaussian_inputs_v<V>(at.ix, at.iy, t, seed, 0u)) * 0.45f;
}

template <class V>
KN_LANE V sample_lanes(const GrainFrame& g, int c, V p, V q, V luma) {
  const LatticePoint<V> at = lattice_point(g, c, p, q);
  const V own = uses_gaussian(g.distribution) ? gaussian_lanes(at, g.t, g.seed_c[c])
                                              : splat<V>(0.0f);
  const V common = needs_common(g, c) ? gaussian_lanes(at, g.t, g.seed) : splat<V>(0.0f);
  return sample_at(g, c, at, luma, own, common);
}

template <class V>
KN_LANE void grain_row_lanes(const GrainFrame& g, float* row, std::size_t width, float y) {
  constexpr std::size_t n = lanes::kWidth<V>;
  const bool mono = g.mono >= 1.0f;
  alignas(32) float ch[3][n];
  alignas(32) float xs[n];
  bool active[n];
  for (std::size_t x0 = 0; x0 < width; x0 += n) {
    const std::size_t m = std::min(n, width - x0);
    float* px = row + x0 * 4;
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t c = 0; c < 3; ++c) ch[c][k] = k < m ? px[k * 4 + c] : 0.0f;
      xs[k] = static_cast<float>(x0 + k);
    }
    V rgb[3] = {lanes::load<V>(ch[0]), lanes::load<V>(ch[1]), lanes::load<V>(ch[2])};
    const V luma = pixel_luma(rgb[0], rgb[1], rgb[2]);
    const V w = luminance_weight(g, luma);
    // A pixel whose weight is at most 1e-5 keeps its values and draws nothing.
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
      active[k] = k < m && !(w[k] <= 1e-5f);
      any = any || active[k];
    }
    if (!any) continue;
    const V x = lanes::load<V>(xs);
    const V p = rotated_p(g, x, y);
    const V q = rotated_q(g, x, y);
    const V g0 = sample_lanes(g, 0, p, q, luma);
    V own1 = splat<V>(0.0f);
    V own2 = splat<V>(0.0f);
    if (!mono) {
      own1 = sample_lanes(g, 1, p, q, luma);
      own2 = sample_lanes(g, 2, p, q, luma);
    }
    V out[3] = {rgb[0], rgb[1], rgb[2]};
    blend_pixel(g, out, w, g0, own1, own2);
    for (std::size_t k = 0; k < m; ++k) {
      if (!active[k]) continue;
      for (std::size_t c = 0; c < 3; ++c) px[k * 4 + c] = out[c][k];
    }
  }
}

__attribute__((target("avx2"))) void grain_row_avx2(const GrainFrame& g, float* row,
                                                    std::size_t width, float y) {
  grain_row_lanes<lanes::F8>(g, row, width, y);
}

void grain_row_sse(const GrainFrame& g, float* row, std::size_t width, float y) {
  grain_row_lanes<lanes::F4>(g, row, width, y);
}

}  // namespace

void grain_row(const GrainFrame& g, float* row, std::size_t width, float y, bool avx2) {
  if (avx2) {
    grain_row_avx2(g, row, width, y);
  } else {
    grain_row_sse(g, row, width, y);
  }
}

void apply(ImageBuf& image, const noise::NoiseLayer& layer, const ModuleCall& call) {
  if (!(call.amount > 1e-6f) || layer.is_neutral()) return;
  if (image.width == 0 || image.height == 0) return;
  const float long_side = static_cast<float>(std::max(image.width, image.height));
  const GrainFrame g = prepare(layer, long_side, time_step(layer, call.frame_index), call.amount);
  float* data = image.data.data();
  const std::size_t width = image.width;
  const bool avx2 = lanes::has_avx2();
  pool::parallel_rows(image.height, [&](std::size_t y) {
    grain_row(g, data + y * width * 4, width, static_cast<float>(y), avx2);
  });
}

float luminance_weight(const noise::NoiseLayer& layer, float luma) {
  return luminance_weight(prepare(layer, 1.0f, 0, 1.0f), luma);
}

float sample(const noise::NoiseLayer& layer, int channel, std::uint32_t t, float x, float y,
             float luma, float long_side) {
  const GrainFrame g = prepare(layer, long_side, t, 1.0f);
  return grain::sample(g, channel, rotated_p(g, x, y), rotated_q(g, x, y), luma);
}

}  // namespace kinoro::grain
