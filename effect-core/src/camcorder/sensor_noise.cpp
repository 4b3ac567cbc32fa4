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

// The gaussians of every lane (noise::box_muller on each lane's pair of inputs).
template <class V>
KN_LANE V gaussians(noise::LaneU<V> ix, noise::LaneU<V> iy, const NoisePlan& p,
                    std::uint32_t salt) {
  const noise::GaussianInputs<V> in = noise::gaussian_inputs_v<V>(ix, iy, p.frame, p.seed, salt);
  if constexpr (lanes::kWidth<V> == 1) {
    return noise::box_muller(in.u1, in.u2);
  } else {
    return noise::box_muller_v(in);
  }
}

// One row, kWidth<V> columns side by side: the three gaussians of each pixel, then the
// pixel's luma and chroma moved by them, more in the shadows.
template <class V>
KN_LANE void noise_pixels(const NoisePlan& p, float* row, std::size_t w, std::uint32_t iy) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    using U = noise::LaneU<T>;
    U ix = static_cast<U>(U{} + static_cast<std::uint32_t>(x));
    if constexpr (lanes::kWidth<T> > 1) {
      for (std::size_t k = 0; k < lanes::kWidth<T>; ++k) ix[k] += static_cast<std::uint32_t>(k);
    }
    const U iyv = static_cast<U>(U{} + iy);
    const T gl = gaussians<T>(ix, iyv, p, kLumaSalt);
    const T gb = gaussians<T>(ix, iyv, p, kCbSalt);
    const T gr = gaussians<T>(ix, iyv, p, kCrSalt);
    Pixels<T> q = load_px<T>(row + x * 4);
    YccOf<T> c = to_ycc(q.r, q.g, q.b);
    const T u = 1.0f - lanes::clamp(c.y, 0.0f, 1.0f);
    const T wt = p.shadow * (u * u) + 1.0f;
    c.y = c.y + wt * (p.nl * gl);
    c.cb = c.cb + (gb * p.nc) * wt;
    c.cr = c.cr + (gr * p.nc) * wt;
    from_ycc(c, q);
    store_px(row + x * 4, q);
  });
}

}  // namespace

NoisePlan noise_plan(const CamcorderResolved& res, const Frame& f) {
  NoisePlan p;
  p.on = res.noiseLuma > kNoiseOn || res.noiseChroma > kNoiseOn;
  p.nl = f.a * res.noiseLuma;
  p.nc = f.a * res.noiseChroma;
  p.shadow = num::clamp(res.noiseShadowBias, 0.0f, 1.0f) * 2.5f;
  p.frame = f.frame;
  p.seed = f.seed;
  return p;
}

void noise_row(const NoisePlan& p, float* row, std::size_t w, std::size_t y, lanes::Path path) {
  const auto iy = static_cast<std::uint32_t>(y);
  lanes::on_path(path, [&](auto width) __attribute__((always_inline)) {
    noise_pixels<typename decltype(width)::type>(p, row, w, iy);
  });
}

void apply_sensor_noise(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const NoisePlan p = noise_plan(res, f);
  const std::size_t w = image.width;
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  pool::parallel_rows(image.height, [&](std::size_t y) { noise_row(p, data + y * w * 4, w, y, path); });
}

}  // namespace kinoro::camcorder
