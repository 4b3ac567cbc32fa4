// Sensor noise: gaussian noise on luma and on both chroma planes, new on every frame and
// stronger in the shadows.

#include <cstring>
#include <vector>

#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/noise/detail/noise_lanes.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

// The salts of the luma, Cb and Cr gaussians.
constexpr std::uint32_t kSalts[3] = {0x00C50001u, 0x00C50002u, 0x00C50003u};

// Every lane width reads whole vectors from the column tables: their entries run to the
// width rounded up to this.
constexpr std::size_t kWidest = 16;

// One row, kWidth<V> columns side by side: each pixel lit by its smear (with one), then
// its luma and chroma moved by its three gaussians (gl, gb, gr), more in the shadows;
// with `luma`, the luma of each pixel as it is stored goes there.
template <class V>
KN_LANE void noise_pixels(const NoisePlan& p, float* row, std::size_t w, const float* smear,
                          const float* gl, const float* gb, const float* gr, float* luma) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    Pixels<T> q = load_px<T>(row + x * 4);
    if (smear != nullptr) smear_px(q, lanes::load<T>(smear + x));
    YccOf<T> c = to_ycc(q.r, q.g, q.b);
    const T u = 1.0f - lanes::clamp(c.y, 0.0f, 1.0f);
    const T wt = p.shadow * (u * u) + 1.0f;
    c.y = c.y + wt * (p.nl * lanes::load<T>(gl + x));
    c.cb = c.cb + (lanes::load<T>(gb + x) * p.nc) * wt;
    c.cr = c.cr + (lanes::load<T>(gr + x) * p.nc) * wt;
    from_ycc(c, q);
    if (luma != nullptr) lanes::store(luma + x, lanes::luma(q.r, q.g, q.b));
    store_px(row + x * 4, q);
  });
}

}  // namespace

NoisePlan noise_plan(const CamcorderResolved& res, const Frame& f, std::size_t w) {
  NoisePlan p;
  p.on = res.noiseLuma > kNoiseOn || res.noiseChroma > kNoiseOn;
  p.nl = f.a * res.noiseLuma;
  p.nc = f.a * res.noiseChroma;
  p.shadow = num::clamp(res.noiseShadowBias, 0.0f, 1.0f) * 2.5f;
  p.frame = f.frame;
  p.seed = f.seed;
  if (p.on) {
    // Kept between frames so that a stream of frames allocates nothing (until the spare
    // pool lets it go).
    thread_local spare::ThreadCache<spare::Vector<std::uint32_t>> kept;
    spare::Vector<std::uint32_t>& hashed = kept.get();
    p.stride = (w + kWidest - 1) / kWidest * kWidest;
    hashed.resize(6 * p.stride);
    lanes::on_widest_path(lanes::path(), [&](auto width) __attribute__((always_inline)) {
      using V = typename decltype(width)::type;
      using U = noise::LaneU<V>;
      const noise::ConsecutiveCells<V> columns(0);
      for (std::size_t c = 0; c < 3; ++c) {
        std::uint32_t* first = hashed.data() + 2 * c * p.stride;
        std::uint32_t* second = first + p.stride;
        for (std::size_t x = 0; x < p.stride; x += lanes::kWidth<V>) {
          const U one = noise::hash_column_v<V>(columns(x), p.seed, kSalts[c]);
          const U two = noise::hash_column_v<V>(columns(x), p.seed, kSalts[c] ^ noise::kGaussianSalt2);
          std::memcpy(first + x, &one, sizeof one);
          std::memcpy(second + x, &two, sizeof two);
        }
      }
    });
    p.hashed = hashed.data();
  }
  return p;
}

void noise_row(const NoisePlan& p, float* row, std::size_t w, std::size_t y, lanes::Path path,
               const float* smear, float* luma) {
  // The row in pieces of kPiece pixels: each piece's three gaussians first, each computed
  // once per pixel from the plan's column tables, then the pixels. The piece's pixels are
  // asked for from memory while its gaussians are computed, in four parts (two before the
  // first gaussians, one before each of the others), so that no part asks for more lines
  // than the core can fetch at once; the piece's smear, when there is one, with the last.
  constexpr std::size_t kPiece = 256;
  constexpr std::size_t kPart = kPiece;  // a quarter of a piece's floats, 16 lines
  const auto iy = static_cast<std::uint32_t>(y);
  float* g[3] = {scratch(0, kPiece), scratch(1, kPiece), scratch(2, kPiece)};
  // One lane path for the whole row: its constants are set up once, not per piece.
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    for (std::size_t x0 = 0; x0 < w; x0 += kPiece) {
      const std::size_t n = w - x0 < kPiece ? w - x0 : kPiece;
      float* px = row + x0 * 4;
      const std::size_t floats = n * 4;
      const auto part = [&](std::size_t k) __attribute__((always_inline)) {
        const std::size_t from = k * kPart < floats ? k * kPart : floats;
        cache::span_to_write(px + from, (floats - from < kPart ? floats - from : kPart));
      };
      part(0);
      for (std::size_t c = 0; c < 3; ++c) {
        part(c + 1);
        if (c == 2 && smear != nullptr) cache::span_to_read(smear + x0, n);
        const std::uint32_t* first = p.hashed + 2 * c * p.stride + x0;
        noise::gaussians_at<V>(noise::HashedCells<V>{first, first + p.stride}, iy, p.frame,
                               p.seed, kSalts[c], g[c], n);
      }
      noise_pixels<V>(p, px, n, smear != nullptr ? smear + x0 : nullptr, g[0], g[1], g[2],
                      luma != nullptr ? luma + x0 : nullptr);
    }
  });
}

void apply_sensor_noise(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const std::size_t w = image.width;
  const NoisePlan p = noise_plan(res, f, w);
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  pool::parallel_rows(image.height, [&](std::size_t y) { noise_row(p, data + y * w * 4, w, y, path); });
}

}  // namespace kinoro::camcorder
