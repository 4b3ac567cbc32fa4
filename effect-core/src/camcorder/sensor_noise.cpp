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

// One row, kWidth<V> columns side by side: each pixel's luma and chroma moved by its
// three gaussians (gl, gb, gr), more in the shadows.
template <class V>
KN_LANE void noise_pixels(const NoisePlan& p, float* row, std::size_t w, const float* gl,
                          const float* gb, const float* gr) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    Pixels<T> q = load_px<T>(row + x * 4);
    YccOf<T> c = to_ycc(q.r, q.g, q.b);
    const T u = 1.0f - lanes::clamp(c.y, 0.0f, 1.0f);
    const T wt = p.shadow * (u * u) + 1.0f;
    c.y = c.y + wt * (p.nl * lanes::load<T>(gl + x));
    c.cb = c.cb + (lanes::load<T>(gb + x) * p.nc) * wt;
    c.cr = c.cr + (lanes::load<T>(gr + x) * p.nc) * wt;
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
  // The row in pieces of kPiece pixels: each piece's three gaussians first, each computed
  // once per pixel on the widest lanes, then the pixels. The piece's pixels are asked for
  // from memory while its gaussians are computed, in four parts (two before the first
  // gaussians, one before each of the others), so that no part asks for more lines than
  // the core can fetch at once.
  constexpr std::size_t kPiece = 256;
  constexpr std::size_t kLine = 16;      // floats of a cache line
  constexpr std::size_t kPart = kPiece;  // a quarter of a piece's floats, 16 lines
  const auto iy = static_cast<std::uint32_t>(y);
  float* gl = scratch(0, kPiece);
  float* gb = scratch(1, kPiece);
  float* gr = scratch(2, kPiece);
  const auto fetch = [](const float* from, std::size_t floats) {
    for (std::size_t i = 0; i < floats; i += kLine) __builtin_prefetch(from + i, 1);
  };
  for (std::size_t x0 = 0; x0 < w; x0 += kPiece) {
    const std::size_t n = w - x0 < kPiece ? w - x0 : kPiece;
    float* px = row + x0 * 4;
    const std::size_t floats = n * 4;
    const auto part = [&](std::size_t k) {
      const std::size_t from = k * kPart < floats ? k * kPart : floats;
      fetch(px + from, (floats - from < kPart ? floats - from : kPart));
    };
    const auto ix = static_cast<std::uint32_t>(x0);
    part(0);
    part(1);
    noise::gaussian_row(ix, iy, p.frame, p.seed, kLumaSalt, gl, n);
    part(2);
    noise::gaussian_row(ix, iy, p.frame, p.seed, kCbSalt, gb, n);
    part(3);
    noise::gaussian_row(ix, iy, p.frame, p.seed, kCrSalt, gr, n);
    lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
      noise_pixels<typename decltype(width)::type>(p, px, n, gl, gb, gr);
    });
  }
}

void apply_sensor_noise(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const NoisePlan p = noise_plan(res, f);
  const std::size_t w = image.width;
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  pool::parallel_rows(image.height, [&](std::size_t y) { noise_row(p, data + y * w * 4, w, y, path); });
}

}  // namespace kinoro::camcorder
