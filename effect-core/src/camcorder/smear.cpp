// CCD smear: light above a threshold leaves a peak-held trail up and down its column,
// fading by a constant factor per row, which brightens and whitens the picture.

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

// Columns per pool job. Each column's accumulators walk its rows in order, so the
// split over columns never changes a value.
constexpr std::size_t kBand = 64;

// The larger of two values neither of which is NaN (maxNum of such values).
template <class V>
KN_LANE V larger(V a, V b) {
  return lanes::sel(a > b, a, b);
}

// One step down a column group: the running peak acc of the excess e, kept as the trail.
template <class V>
KN_LANE void down_step(const SmearPlan& p, const float* e, float* trail, V& acc) {
  acc = larger(lanes::load<V>(e), p.decay * acc);
  lanes::store(trail, acc);
}

// One step up: the upward peak acc, and the pixels lit by the larger of the two trails.
// Only pixels that some lane lights are read.
template <class V>
KN_LANE void up_step(const SmearPlan& p, float* px, const float* e, const float* trail, V& acc) {
  acc = larger(lanes::load<V>(e), p.decay * acc);
  const V v = p.st * larger(lanes::load<V>(trail), acc);
  const auto lit = v > 0.0001f;
  if (!lanes::any_set(lit)) return;
  Pixels<V> q = load_px<V>(px);
  const V k = lanes::clamp(1.0f - 1.2f * v, 0.0f, 1.0f);
  YccOf<V> c = to_ycc(q.r, q.g, q.b);
  c.y = v + c.y;
  c.cb = c.cb * k;
  c.cr = c.cr * k;
  Pixels<V> out = q;
  from_ycc(c, out);
  q.r = lanes::sel(lit, out.r, q.r);
  q.g = lanes::sel(lit, out.g, q.g);
  q.b = lanes::sel(lit, out.b, q.b);
  store_px(px, q);
}

// The n columns from x0 of one band, walked down and then up, kWidth<V> columns side by
// side and the last few one by one; `down` holds the downward trail (w per row).
template <class V>
KN_LANE void smear_band(const SmearPlan& p, float* data, const float* excess, float* down,
                        std::size_t w, std::size_t h, std::size_t x0, std::size_t n) {
  constexpr std::size_t nv = lanes::kWidth<V>;
  const std::size_t groups = n / nv;
  const std::size_t single = groups * nv;
  V acc[kBand / nv] = {};
  float acc1[kBand] = {};
  for (std::size_t y = 0; y < h; ++y) {
    const float* e = excess + y * w + x0;
    float* trail = down + y * w + x0;
    for (std::size_t g = 0; g < groups; ++g) down_step(p, e + g * nv, trail + g * nv, acc[g]);
    for (std::size_t i = single; i < n; ++i) down_step(p, e + i, trail + i, acc1[i]);
  }
  for (V& a : acc) a = V{};
  for (float& a : acc1) a = 0.0f;
  for (std::size_t y = h; y-- > 0;) {
    float* row = data + (y * w + x0) * 4;
    const float* e = excess + y * w + x0;
    const float* trail = down + y * w + x0;
    for (std::size_t g = 0; g < groups; ++g) {
      up_step(p, row + g * nv * 4, e + g * nv, trail + g * nv, acc[g]);
    }
    for (std::size_t i = single; i < n; ++i) up_step(p, row + i * 4, e + i, trail + i, acc1[i]);
  }
}

// The excess of kWidth<V> pixels over the threshold, never NaN (a NaN difference gives 0).
template <class V>
KN_LANE void excess_pixels(const SmearPlan& p, const float* row, std::size_t w, float* e) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const Pixels<T> q = load_px<T>(row + x * 4);
    lanes::store(e + x, lanes::max_num(luma(q.r, q.g, q.b) - p.thr, 0.0f));
  });
}

}  // namespace

SmearPlan smear_plan(const CamcorderResolved& res, const Frame& f) {
  SmearPlan p;
  p.on = res.smearStrength > kSmearOn;
  p.st = num::min_num(f.a * res.smearStrength, 2.0f);
  p.decay = num::clamp(res.smearDecay, 0.5f, 0.99995f);
  p.thr = res.smearThreshold;
  return p;
}

void smear_excess_row(const SmearPlan& p, const float* row, std::size_t w, float* excess,
                      lanes::Path path) {
  lanes::on_path(path, [&](auto width) __attribute__((always_inline)) {
    excess_pixels<typename decltype(width)::type>(p, row, w, excess);
  });
}

void smear(const SmearPlan& p, ImageBuf& image, const float* excess, lanes::Path path) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  float* data = image.data.data();
  float* down = kept_plane(kTrailPlane, w * h);
  const std::size_t bands = (w + kBand - 1) / kBand;
  pool::parallel_rows(bands, [&](std::size_t band) {
    const std::size_t x0 = band * kBand;
    const std::size_t end = w - x0 < kBand ? w : x0 + kBand;
    lanes::on_path(path, [&](auto width) __attribute__((always_inline)) {
      smear_band<typename decltype(width)::type>(p, data, excess, down, w, h, x0, end - x0);
    });
  });
}

void apply_smear(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const SmearPlan p = smear_plan(res, f);
  if (!p.on) return;
  const std::size_t w = image.width;
  float* excess = kept_plane(kExcessPlane, w * image.height);
  const float* data = image.data.data();
  const lanes::Path path = lanes::path();
  pool::parallel_rows(image.height, [&](std::size_t y) {
    smear_excess_row(p, data + y * w * 4, w, excess + y * w, path);
  });
  smear(p, image, excess, path);
}

}  // namespace kinoro::camcorder
