// CCD smear: light above a threshold leaves a peak-held trail up and down its column,
// fading by a constant factor per row, which brightens and whitens the picture.

#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

namespace {

// Columns per pool job. Each column's accumulators walk its rows in order, so the
// split over columns never changes a value. Narrow enough for several jobs a worker
// (30 at 1920 columns): with 15, the second round left workers idle.
constexpr std::size_t kBand = 64;
// Rows a walk asks for its next cache lines ahead of the row it steps through.
constexpr std::size_t kAhead = 16;

// The larger of two values neither of which is NaN (maxNum of such values).
template <class V>
KN_LANE V larger(V a, V b) {
  return lanes::sel(a > b, a, b);
}

// The walks work in one plane. Walking down, each pixel's excess e is replaced by the
// running peak d (d[y] = max(e[y], decay × d[y − 1])). Walking up over d,
// v[y] = max(d[y], decay × v[y + 1]) is each pixel's trail, and st × v its smear.
//
// v is the larger of the two trails that a walk over e in each direction gives, bit for
// bit: m(x) = decay × x rounded is non-decreasing and never above x (decay < 1, x >= 0),
// so rounding commutes with max and a chain of more products gives no more than a chain
// of fewer. Unrolled, d[y] is the max over j <= y of m applied y − j times to e[j], and
// v[y] the max over j and k >= max(j, y) of m applied 2k − y − j times to e[j]: the
// largest of each e[j]'s terms is the one with k = max(j, y), which is d[y]'s term for
// j <= y and the upward trail's term for j > y.

// One step down a column group: the running peak acc of the excess, over the excess.
template <class V>
KN_LANE void down_step(float decay, float* e, V& acc) {
  acc = larger(lanes::load<V>(e), decay * acc);
  lanes::store(e, acc);
}

// One step up: the peak acc of the downward trail, and the pixel's smear over the trail.
template <class V>
KN_LANE void up_step(float decay, float st, float* e, V& acc) {
  acc = larger(lanes::load<V>(e), decay * acc);
  lanes::store(e, st * acc);
}

// The n columns from x0 of one band, walked down and then up, kWidth<V> columns side by
// side and the last few one by one; `plane` (w per row) holds the excess and is left
// holding each pixel's smear. kWhole is the band's count of groups when it is known to be
// a whole band (kBand columns), which keeps the groups' peaks in registers; 0 takes the
// count from n.
template <class V, std::size_t kWhole>
KN_LANE void smear_band(const SmearPlan& p, float* plane, std::size_t w, std::size_t h,
                        std::size_t x0, std::size_t n) {
  constexpr std::size_t nv = lanes::kWidth<V>;
  const std::size_t groups = kWhole != 0 ? kWhole : n / nv;
  const std::size_t single = groups * nv;
  // Local copies, which the stores into the plane cannot change: read through p, they
  // were loaded again after every store.
  const float decay = p.decay;
  const float st = p.st;
  V acc[kBand / nv] = {};
  float acc1[kBand] = {};
  // Each row's step reads a few cache lines a whole row away from the last ones, which
  // the processor does not fetch ahead by itself: ask for the lines kAhead rows on.
  const auto fetch = [&](std::size_t y) __attribute__((always_inline)) {
    cache::span_to_write(plane + y * w + x0, n);
  };
  for (std::size_t y = 0; y < h; ++y) {
    if (y + kAhead < h) fetch(y + kAhead);
    float* e = plane + y * w + x0;
    for (std::size_t g = 0; g < groups; ++g) down_step(decay, e + g * nv, acc[g]);
    for (std::size_t i = single; i < n; ++i) down_step(decay, e + i, acc1[i]);
  }
  for (V& a : acc) a = V{};
  for (float& a : acc1) a = 0.0f;
  for (std::size_t y = h; y-- > 0;) {
    if (y >= kAhead) fetch(y - kAhead);
    float* e = plane + y * w + x0;
    for (std::size_t g = 0; g < groups; ++g) up_step(decay, st, e + g * nv, acc[g]);
    for (std::size_t i = single; i < n; ++i) up_step(decay, st, e + i, acc1[i]);
  }
}

// The pixels of a row lit by their smear v; only blocks that some lane lights are read.
template <class V>
KN_LANE void smear_pixels(float* row, const float* smear, std::size_t w) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const T v = lanes::load<T>(smear + x);
    if (!lanes::any_set(smear_lit(v))) return;
    Pixels<T> q = load_px<T>(row + x * 4);
    smear_px(q, v);
    store_px(row + x * 4, q);
  });
}

// The excess of kWidth<V> pixels over the threshold.
template <class V>
KN_LANE void excess_pixels(const SmearPlan& p, const float* row, std::size_t w, float* e) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    lanes::store(e + x, excess_px(p, load_px<T>(row + x * 4)));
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
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    excess_pixels<typename decltype(width)::type>(p, row, w, excess);
  });
}

void smear_walks(const SmearPlan& p, std::size_t w, std::size_t h, float* plane,
                 lanes::Path path) {
  const std::size_t bands = (w + kBand - 1) / kBand;
  // Bands one job each, numbered so that the first jobs, one per worker, lie far apart
  // across the width, and so do the bands the workers walk at the same time after them:
  // workers walking neighbouring bands at once slow each other down. A number past the
  // last band is an empty job.
  const std::size_t workers = pool::max_threads();
  const std::size_t per_worker = (bands + workers - 1) / workers;
  pool::parallel_tasks(per_worker * workers, [&](std::size_t job) {
    const std::size_t band = job % workers * per_worker + job / workers;
    if (band >= bands) return;
    const std::size_t x0 = band * kBand;
    const std::size_t end = w - x0 < kBand ? w : x0 + kBand;
    lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
      using V = typename decltype(width)::type;
      if (end - x0 == kBand) {
        smear_band<V, kBand / lanes::kWidth<V>>(p, plane, w, h, x0, kBand);
      } else {
        smear_band<V, 0>(p, plane, w, h, x0, end - x0);
      }
    });
  });
}

void smear_row(float* row, const float* smear, std::size_t w, lanes::Path path) {
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    smear_pixels<typename decltype(width)::type>(row, smear, w);
  });
}

void apply_smear(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  const SmearPlan p = smear_plan(res, f);
  if (!p.on) return;
  const std::size_t w = image.width;
  float* data = image.data.data();
  const lanes::Path path = lanes::path();
  float* excess = kept_plane(kExcessPlane, w * image.height);
  pool::parallel_rows(image.height, [&](std::size_t y) {
    smear_excess_row(p, data + y * w * 4, w, excess + y * w, path);
  });
  smear_walks(p, w, image.height, excess, path);
  pool::parallel_rows(image.height,
                      [&](std::size_t y) { smear_row(data + y * w * 4, excess + y * w, w, path); });
}

}  // namespace kinoro::camcorder
