// Pixel-centre bilinear stretching: across the two source columns of every output column
// on the upper and the lower source row, then down between them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "resample_stretch.h"

namespace kinoro {

namespace resample {

namespace {

// The stretch of one channel (float) or of whole pixels (F4, F8, F16): across the
// columns on the upper and the lower row, then down between them.
template <class T>
KN_LANE T across(T a, T b, T fx) {
  return a + fx * (b - a);
}
template <class T>
KN_LANE T down(T top, T bottom, float fy) {
  return top + fy * (bottom - top);
}
template <class T>
KN_LANE T stretched(T a, T b, T c, T d, T fx, float fy) {
  return down(across(a, b, fx), across(c, d, fx), fy);
}

// One output row, a channel at a time.
template <class Store>
void stretch_row_scalar(const Column* columns, std::size_t nw, const float* row0,
                        const float* row1, float fy, float* o, const Store& store) {
  for (std::size_t x = 0; x < nw; ++x, o += 4) {
    const Column& col = columns[x];
    for (int k = 0; k < 4; ++k) {
      store(o, k, stretched(row0[col.x0 + k], row0[col.x1 + k], row1[col.x0 + k],
                            row1[col.x1 + k], col.fx, fy));
    }
  }
}

// The pixels of columns c[0], c[1], ... side by side in V (kWidth<V> / 4 of them), each
// from the sample offset `at` gives for its column.
template <class V, class At>
KN_LANE V pixels_of(const Column* c, const At& at) {
  using lanes::F4;
  using lanes::F8;
  constexpr std::size_t kPer = lanes::kWidth<V> / 4;
  F4 q[kPer];
  for (std::size_t i = 0; i < kPer; ++i) q[i] = at(c[i]);
  if constexpr (kPer == 1) {
    return q[0];
  } else if constexpr (kPer == 2) {
    return __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3, 4, 5, 6, 7);
  } else {
    const F8 lo = __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 hi = __builtin_shufflevector(q[2], q[3], 0, 1, 2, 3, 4, 5, 6, 7);
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  }
}

// The pixels x0 (into `first`) and x1 (into `second`) of columns c[0], c[1], ... whose
// two pixels lie side by side (x1 = x0 + 4), each pair read by one load.
template <class V>
KN_LANE void pairs_of(const Column* c, const float* row, V& first, V& second) {
  using lanes::F8;
  constexpr std::size_t kPer = lanes::kWidth<V> / 4;
  F8 q[kPer];
  for (std::size_t i = 0; i < kPer; ++i) q[i] = lanes::load<F8>(row + c[i].x0);
  if constexpr (kPer == 2) {
    first = __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3, 8, 9, 10, 11);
    second = __builtin_shufflevector(q[0], q[1], 4, 5, 6, 7, 12, 13, 14, 15);
  } else {
    const V lo = __builtin_shufflevector(q[0], q[1], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                         13, 14, 15);
    const V hi = __builtin_shufflevector(q[2], q[3], 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                         13, 14, 15);
    first = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26,
                                    27);
    second = __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29,
                                     30, 31);
  }
}

// One output row, whole pixels in the lanes: kWidth<V> / 4 per V while they last (their
// pairs read side by side for the first `paired` columns), then one per F4. fx4 holds
// each column's weight four times.
template <class V, class Store>
KN_LANE void stretch_row_lanes(const Column* columns, const float* fx4, std::size_t paired,
                               std::size_t nw, const float* row0, const float* row1, float fy,
                               float* o, const Store& store) {
  using lanes::F4;
  constexpr std::size_t kPer = lanes::kWidth<V> / 4;
  // A copy the output stores cannot reach, so that its values stay in registers.
  const Store keep = store;
  std::size_t x = 0;
  if constexpr (kPer > 1) {
    for (; x + kPer <= paired; x += kPer) {
      V a, b, c, d;
      pairs_of<V>(columns + x, row0, a, b);
      pairs_of<V>(columns + x, row1, c, d);
      keep.pixels(o + x * 4, stretched(a, b, c, d, lanes::load<V>(fx4 + x * 4), fy));
    }
    for (; x + kPer <= nw; x += kPer) {
      const Column* c = columns + x;
      const auto a = [&](const Column& col) { return lanes::load<F4>(row0 + col.x0); };
      const auto b = [&](const Column& col) { return lanes::load<F4>(row0 + col.x1); };
      const auto cc = [&](const Column& col) { return lanes::load<F4>(row1 + col.x0); };
      const auto d = [&](const Column& col) { return lanes::load<F4>(row1 + col.x1); };
      keep.pixels(o + x * 4, stretched(pixels_of<V>(c, a), pixels_of<V>(c, b),
                                       pixels_of<V>(c, cc), pixels_of<V>(c, d),
                                       lanes::load<V>(fx4 + x * 4), fy));
    }
  }
  for (; x < nw; ++x) {
    const Column& col = columns[x];
    keep.pixels(o + x * 4,
                stretched(lanes::load<F4>(row0 + col.x0), lanes::load<F4>(row0 + col.x1),
                          lanes::load<F4>(row1 + col.x0), lanes::load<F4>(row1 + col.x1),
                          F4{} + col.fx, fy));
  }
}


// One source row stretched across into `wide` (nw pixels), in the lanes of V as
// stretch_row_lanes takes them, or a channel at a time (V float).
template <class V>
KN_LANE void across_row(const Column* columns, const float* fx4, std::size_t paired,
                        std::size_t nw, const float* row, float* wide) {
  using lanes::F4;
  constexpr std::size_t kPer = lanes::kWidth<V> / 4;
  std::size_t x = 0;
  if constexpr (kPer == 0) {
    for (; x < nw; ++x) {
      const Column& col = columns[x];
      for (std::size_t k = 0; k < 4; ++k) {
        wide[x * 4 + k] = across(row[col.x0 + k], row[col.x1 + k], col.fx);
      }
    }
  } else if constexpr (kPer > 1) {
    for (; x + kPer <= paired; x += kPer) {
      V a, b;
      pairs_of<V>(columns + x, row, a, b);
      lanes::store(wide + x * 4, across(a, b, lanes::load<V>(fx4 + x * 4)));
    }
    for (; x + kPer <= nw; x += kPer) {
      const Column* c = columns + x;
      const auto a = [&](const Column& col) { return lanes::load<F4>(row + col.x0); };
      const auto b = [&](const Column& col) { return lanes::load<F4>(row + col.x1); };
      lanes::store(wide + x * 4,
                   across(pixels_of<V>(c, a), pixels_of<V>(c, b), lanes::load<V>(fx4 + x * 4)));
    }
  }
  for (; x < nw; ++x) {
    const Column& col = columns[x];
    lanes::store(wide + x * 4, across(lanes::load<F4>(row + col.x0),
                                      lanes::load<F4>(row + col.x1), F4{} + col.fx));
  }
}

// Output row `o` (nw pixels) down between two source rows stretched across (across_row),
// through `store`, in the lanes of V or a channel at a time (V float).
template <class V, class Store>
KN_LANE void down_row(std::size_t nw, const float* top, const float* bottom, float fy,
                      float* o, const Store& store) {
  using lanes::F4;
  // A copy the output stores cannot reach, so that its values stay in registers.
  const Store keep = store;
  const std::size_t n = nw * 4;
  std::size_t i = 0;
  if constexpr (lanes::kWidth<V> == 1) {
    for (; i < n; i += 4) {
      for (int k = 0; k < 4; ++k) keep(o + i, k, down(top[i + k], bottom[i + k], fy));
    }
  } else {
    for (; i + lanes::kWidth<V> <= n; i += lanes::kWidth<V>) {
      keep.pixels(o + i, down(lanes::load<V>(top + i), lanes::load<V>(bottom + i), fy));
    }
  }
  for (; i < n; i += 4) {
    keep.pixels(o + i, down(lanes::load<F4>(top + i), lanes::load<F4>(bottom + i), fy));
  }
}

}  // namespace

StretchPlan::StretchPlan(std::size_t width, std::size_t height, std::size_t out_w,
                         std::size_t out_h)
    : nw(out_w),
      sy(static_cast<float>(height) / static_cast<float>(out_h)),
      last_y(height - 1),
      columns(out_w),
      fx4(out_w * 4),
      path(lanes::path()) {
  const float sx = static_cast<float>(width) / static_cast<float>(nw);
  const std::size_t last_x = width - 1;
  for (std::size_t x = 0; x < nw; ++x) {
    const float u = num::max_num((static_cast<float>(x) + 0.5f) * sx - 0.5f, 0.0f);
    const std::size_t x0 = std::min(num::sat_cast<std::size_t>(std::floor(u)), last_x);
    columns[x] = {x0 * 4, std::min(x0 + 1, last_x) * 4, u - static_cast<float>(x0)};
    std::fill_n(fx4.begin() + static_cast<std::ptrdiff_t>(x * 4), 4, columns[x].fx);
  }
  // x0 never decreases, so the columns whose second pixel is not the next one (x0 the
  // last, clamped) all come last.
  while (paired < nw && columns[paired].x1 == columns[paired].x0 + 4) ++paired;
}

template <class Store>
void Stretch<Store>::row(std::size_t y) const {
  const StretchPlan& p = plan_;
  const Sources at = p.sources(y);
  const float* row0 = data_ + at.y0 * width_ * 4;
  const float* row1 = data_ + at.y1 * width_ * 4;
  float* o = samples_ + y * p.nw * 4;
  const Column* columns = p.columns.data();
  const float* fx4 = p.fx4.data();
  lanes::on_widest_path(p.path, [&](auto lanes_of) __attribute__((always_inline)) {
    using V = typename decltype(lanes_of)::type;
    if constexpr (lanes::kWidth<V> == 1) {
      stretch_row_scalar(columns, p.nw, row0, row1, at.fy, o, store_);
    } else {
      stretch_row_lanes<V>(columns, fx4, p.paired, p.nw, row0, row1, at.fy, o, store_);
    }
  });
}

template <class Store>
void Stretch<Store>::across_into(const float* row, float* wide) const {
  const StretchPlan& p = plan_;
  lanes::on_widest_path(p.path, [&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    across_row<V>(p.columns.data(), p.fx4.data(), p.paired, p.nw, row, wide);
  });
}

template <class Store>
void Stretch<Store>::down_from(std::size_t y, const Sources& at, const float* top,
                               const float* bottom) const {
  const std::size_t nw = plan_.nw;
  float* o = samples_ + y * nw * 4;
  const float fy = at.fy;
  lanes::on_widest_path(plan_.path, [&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    down_row<V>(nw, top, bottom, fy, o, store_);
  });
}

template class Stretch<Overwrite>;
template class Stretch<MixToward>;

namespace {

template <class Store>
void stretch_bilinear(const ImageBuf& src, ImageBuf& out, const Store& store) {
  if (out.width == 0 || out.height == 0 || src.width == 0 || src.height == 0) return;
  const StretchPlan plan(src.width, src.height, out.width, out.height);
  const Stretch<Store> stretch(src, out, plan, store);
  pool::parallel_rows(out.height, [&](std::size_t y) { stretch.row(y); });
}

}  // namespace

}  // namespace resample

ImageBuf ImageBuf::resize_bilinear(std::size_t nw, std::size_t nh) const {
  ImageBuf out(nw, nh, space);
  resize_bilinear_into(out);
  return out;
}

void ImageBuf::resize_bilinear_into(ImageBuf& out) const {
  resample::stretch_bilinear(*this, out, resample::Overwrite{});
}

}  // namespace kinoro
