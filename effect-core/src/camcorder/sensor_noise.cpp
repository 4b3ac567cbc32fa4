// Sensor noise: gaussian noise on luma and on both chroma planes, new on every frame and
// stronger in the shadows.

#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/noise_lanes.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

constexpr std::uint32_t kLumaSalt = 0x00C50001u;
constexpr std::uint32_t kCbSalt = 0x00C50002u;
constexpr std::uint32_t kCrSalt = 0x00C50003u;

struct NoiseValues {
  float nl, nc, shadow;  // luma and chroma deviations, shadow weight sb × 2.5
  std::uint32_t frame, seed;
};

// One row, V lanes of columns at a time: the three gaussians of each pixel are drawn on
// the lanes, then each pixel takes them as one pixel would.
template <class V>
KN_LANE void noise_row(const NoiseValues& nv, float* row, std::size_t w, std::uint32_t iy) {
  using U = noise::LaneU<V>;
  constexpr std::size_t n = lanes::kWidth<V>;
  U lane{};
  for (std::size_t k = 0; k < n; ++k) lane[k] = static_cast<std::uint32_t>(k);
  const U iyv = U{} + iy;
  for (std::size_t x0 = 0; x0 < w; x0 += n) {
    const U ix = lane + static_cast<std::uint32_t>(x0);
    const V gl = noise::box_muller_v(noise::gaussian_inputs_v<V>(ix, iyv, nv.frame, nv.seed, kLumaSalt));
    const V gb = noise::box_muller_v(noise::gaussian_inputs_v<V>(ix, iyv, nv.frame, nv.seed, kCbSalt));
    const V gr = noise::box_muller_v(noise::gaussian_inputs_v<V>(ix, iyv, nv.frame, nv.seed, kCrSalt));
    const std::size_t m = w - x0 < n ? w - x0 : n;
    for (std::size_t k = 0; k < m; ++k) {
      float* px = row + (x0 + k) * 4;
      Ycc c = to_ycc(px[0], px[1], px[2]);
      const float u = 1.0f - num::clamp(c.y, 0.0f, 1.0f);
      const float wt = nv.shadow * (u * u) + 1.0f;
      c.y = c.y + wt * (nv.nl * gl[k]);
      c.cb = c.cb + (gb[k] * nv.nc) * wt;
      c.cr = c.cr + (gr[k] * nv.nc) * wt;
      from_ycc(c, px);
    }
  }
}

__attribute__((target("avx2"))) void noise_row_avx2(const NoiseValues& nv, float* row,
                                                    std::size_t w, std::uint32_t iy) {
  noise_row<lanes::F8>(nv, row, w, iy);
}
void noise_row_sse(const NoiseValues& nv, float* row, std::size_t w, std::uint32_t iy) {
  noise_row<lanes::F4>(nv, row, w, iy);
}

}  // namespace

void apply_sensor_noise(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  NoiseValues nv;
  nv.nl = f.a * res.noiseLuma;
  nv.nc = f.a * res.noiseChroma;
  nv.shadow = num::clamp(res.noiseShadowBias, 0.0f, 1.0f) * 2.5f;
  nv.frame = f.frame;
  nv.seed = f.seed;
  const std::size_t w = image.width;
  float* data = image.data.data();
  const bool avx2 = lanes::has_avx2();
  pool::parallel_rows(image.height, [&](std::size_t y) {
    float* row = data + y * w * 4;
    const auto iy = static_cast<std::uint32_t>(y);
    if (avx2) {
      noise_row_avx2(nv, row, w, iy);
    } else {
      noise_row_sse(nv, row, w, iy);
    }
  });
}

}  // namespace kinoro::camcorder
