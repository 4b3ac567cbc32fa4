// Area-average reduction: every output pixel the mean of the source pixels that fall in
// it, each channel summed in double precision.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "resample_box.h"

namespace kinoro {

namespace resample {

namespace {

std::vector<Span> spans_of(std::size_t n_in, std::size_t n_out) {
  const double s = static_cast<double>(n_in) / static_cast<double>(n_out);
  std::vector<Span> spans(n_out);
  for (std::size_t i = 0; i < n_out; ++i) {
    const auto first = num::sat_cast<std::size_t>(std::floor(s * static_cast<double>(i)));
    const auto end = num::sat_cast<std::size_t>(std::ceil(s * static_cast<double>(i + 1)));
    spans[i] = {first, std::max(first + 1, std::min(n_in, end)) - first};
  }
  return spans;
}

// The weight of each source pixel in an average of rows × columns of them.
inline double inverse_count(std::size_t rows, std::size_t columns) {
  return 1.0 / static_cast<double>(rows * columns);
}

// The taps of every output pixel of a row, `widest` each.
std::vector<Tap> taps_of(const std::vector<Span>& cols, std::size_t widest) {
  std::vector<Tap> taps(cols.size() * widest);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const Span& c = cols[i];
    for (std::size_t t = 0; t < widest; ++t) {
      taps[i * widest + t] = {(c.first + std::min(t, c.count - 1)) * 4, t < c.count ? -1 : 0};
    }
  }
  return taps;
}

// Output pixels of one row, whole pixels side by side in the lanes: each vector of doubles
// D holds kPer pixels (one in D4, two in D8), kVectors vectors at a time. Every lane sums
// its channel over the rows y0..y1 and, in each, over the `widest` taps of its pixel:
// the taps past its span add +0, which changes nothing (a sum from +0 is never -0), so
// each channel adds the same values in the same order as the one-channel form. The first
// `inside` taps lie in the span of every pixel of the group, so they add their pixels as
// read, without the mask. The sum of output pixel i is scaled by its inverse_count, held
// four times from weight[4i], once for each channel. `sums` (the group's place in a
// Carry's sums, or null) carries the sums between calls as `first` and `last` say.
template <class D, int kVectors>
KN_LANE void box_pixels(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                        const double* weight, const Tap* taps, std::size_t widest,
                        std::size_t inside, double* sums, bool first, bool last, float* o) {
  constexpr int kPer = static_cast<int>(sizeof(D) / (4 * sizeof(double)));
  using F = std::conditional_t<kPer == 1, lanes::F4, lanes::F8>;
  D sum[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    if (first) {
      sum[v] = D{};
    } else {
      std::memcpy(&sum[v], sums + v * kPer * 4, sizeof(D));
    }
  }
  const auto add_taps = [&](const float* row, std::size_t t0, std::size_t t1, auto masked)
                            __attribute__((always_inline)) {
    for (std::size_t t = t0; t < t1; ++t) {
      for (int v = 0; v < kVectors; ++v) {
        const auto pixel = [&](int p) __attribute__((always_inline)) {
          const Tap& tap = taps[static_cast<std::size_t>(v * kPer + p) * widest + t];
          const lanes::F4 read = lanes::load<lanes::F4>(row + tap.at);
          if constexpr (decltype(masked)::value) {
            return lanes::as<lanes::F4>(lanes::as<lanes::I4>(read) & (lanes::I4{} + tap.keep));
          } else {
            return read;
          }
        };
        F f;
        if constexpr (kPer == 1) {
          f = pixel(0);
        } else {
          f = __builtin_shufflevector(pixel(0), pixel(1), 0, 1, 2, 3, 4, 5, 6, 7);
        }
        sum[v] = sum[v] + lanes::cvt<D>(f);
      }
    }
  };
  for (std::size_t y = y0; y < y1; ++y) {
    const float* row = src + y * width * 4;
    add_taps(row, 0, inside, std::false_type{});
    add_taps(row, inside, widest, std::true_type{});
  }
  if (!last) {
    for (int v = 0; v < kVectors; ++v) std::memcpy(sums + v * kPer * 4, &sum[v], sizeof(D));
    return;
  }
  for (int v = 0; v < kVectors; ++v) {
    D inv;
    std::memcpy(&inv, weight + v * kPer * 4, sizeof(D));
    // A double beyond the float range converts to the largest float or an infinity by
    // the same rounding as num::to_f32.
    const F mean = __builtin_convertvector(sum[v] * inv, F);
    lanes::store(o + v * kPer * 4, mean);
  }
}

// One output row: groups of kVectors vectors of D while they last, then one pixel at a
// time.
template <class D, int kVectors>
KN_LANE void box_row_lanes(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                           const double* weight, const Tap* taps, const Span* cols,
                           std::size_t nw, std::size_t widest, const Carry& carry, float* o) {
  constexpr std::size_t kPixels = kVectors * sizeof(D) / (4 * sizeof(double));
  const auto sums_at = [&](std::size_t i) { return carry.sums != nullptr ? carry.sums + i * 4 : nullptr; };
  std::size_t i = 0;
  for (; i + kPixels <= nw; i += kPixels) {
    std::size_t inside = cols[i].count;
    for (std::size_t k = 1; k < kPixels; ++k) inside = std::min(inside, cols[i + k].count);
    box_pixels<D, kVectors>(src, width, y0, y1, weight + i * 4, taps + i * widest, widest,
                            inside, sums_at(i), carry.first, carry.last, o + i * 4);
  }
  for (; i < nw; ++i) {
    box_pixels<lanes::D4, 1>(src, width, y0, y1, weight + i * 4, taps + i * widest, widest,
                             cols[i].count, sums_at(i), carry.first, carry.last, o + i * 4);
  }
}

// One channel at a time, in the order of the lane forms.
void box_row_scalar(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                    const Span* cols, const double* weight, std::size_t nw, const Carry& carry,
                    float* o) {
  for (std::size_t i = 0; i < nw; ++i, o += 4) {
    const Span& c = cols[i];
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    if (!carry.first) std::memcpy(sum, carry.sums + i * 4, sizeof sum);
    for (std::size_t y = y0; y < y1; ++y) {
      const float* p = src + (y * width + c.first) * 4;
      for (std::size_t x = 0; x < c.count; ++x, p += 4) {
        for (int k = 0; k < 4; ++k) sum[k] += static_cast<double>(p[k]);
      }
    }
    if (!carry.last) {
      std::memcpy(carry.sums + i * 4, sum, sizeof sum);
      continue;
    }
    for (int k = 0; k < 4; ++k) o[k] = num::to_f32(sum[k] * weight[i * 4 + k]);
  }
}

// Rows y0..y1 of `src` (rows of `width` pixels) added into output row j, as `carry` says.
void add_rows(const ReductionPlan& p, std::size_t j, const float* src, std::size_t width,
              std::size_t y0, std::size_t y1, const Carry& carry, float* o) {
  const auto length = std::find(p.lengths.begin(), p.lengths.end(), p.rows[j].count);
  const double* w =
      p.weights.data() + static_cast<std::size_t>(length - p.lengths.begin()) * p.nw * 4;
  // Sixteen float lanes take eight doubles four at a time, eight and four float lanes
  // four doubles two at a time (eight in code compiled for AVX2).
  lanes::on_widest_path(p.path, [&](auto lanes_of) __attribute__((always_inline)) {
    constexpr std::size_t n = lanes::kWidth<typename decltype(lanes_of)::type>;
    if constexpr (n == 16) {
      box_row_lanes<lanes::D8, 4>(src, width, y0, y1, w, p.taps.data(), p.cols.data(), p.nw,
                                   p.widest, carry, o);
    } else if constexpr (n > 1) {
      box_row_lanes<lanes::D4, 2>(src, width, y0, y1, w, p.taps.data(), p.cols.data(), p.nw,
                                   p.widest, carry, o);
    } else {
      box_row_scalar(src, width, y0, y1, p.cols.data(), w, p.nw, carry, o);
    }
  });
}

}  // namespace

ReductionPlan::ReductionPlan(std::size_t width, std::size_t height, std::size_t out_w,
                             std::size_t out_h)
    : nw(out_w),
      cols(spans_of(width, out_w)),
      rows(spans_of(height, out_h)),
      path(lanes::path()) {
  for (const Span& c : cols) widest = std::max(widest, c.count);
  if (path != lanes::Path::One) taps = taps_of(cols, widest);
  for (const Span& r : rows) {
    if (std::find(lengths.begin(), lengths.end(), r.count) != lengths.end()) continue;
    lengths.push_back(r.count);
    for (const Span& c : cols) {
      weights.insert(weights.end(), 4, inverse_count(r.count, c.count));
    }
  }
}

void Reduction::row_into(std::size_t j, float* o) const {
  const Span& r = plan_.rows[j];
  add_rows(plan_, j, data_, width_, r.first, r.first + r.count, Carry{}, o);
}

void box_into(const ImageBuf& src, ImageBuf& out) {
  if (out.width == 0 || out.height == 0 || src.width == 0 || src.height == 0) return;
  const ReductionPlan plan(src.width, src.height, out.width, out.height);
  const Reduction reduction(src, out, plan);
  pool::parallel_rows(out.height, [&](std::size_t j) { reduction.row(j); });
}

void box_rows_into(std::size_t width, std::size_t height, const RowSource& source, ImageBuf& out) {
  if (out.width == 0 || out.height == 0 || width == 0 || height == 0) return;
  const ReductionPlan plan(width, height, out.width, out.height);
  pool::parallel_rows(out.height, [&](std::size_t j) {
    std::vector<float> row(width * 4);
    std::vector<double> sums(plan.nw * 4);
    const Span& r = plan.rows[j];
    float* o = out.data.data() + j * plan.nw * 4;
    for (std::size_t k = 0; k < r.count; ++k) {
      source.fn(source.ctx, r.first + k, row.data());
      add_rows(plan, j, row.data(), width, 0, 1, Carry{sums.data(), k == 0, k + 1 == r.count}, o);
    }
  });
}

std::optional<std::pair<std::size_t, std::size_t>> fit_size(std::size_t width, std::size_t height,
                                                            std::size_t max_side) {
  const std::size_t longer = std::max(width, height);
  if (max_side == 0 || longer <= max_side) return std::nullopt;
  const double s = static_cast<double>(max_side) / static_cast<double>(longer);
  const auto side = [&](std::size_t n) {
    const double r = num::round_away(s * static_cast<double>(n));
    return std::max<std::size_t>(num::sat_cast<std::size_t>(r), 1);
  };
  return std::pair{side(width), side(height)};
}

}  // namespace resample

ImageBuf ImageBuf::resize_box(std::size_t nw, std::size_t nh) const {
  ImageBuf out(nw, nh, space);
  resample::box_into(*this, out);
  return out;
}

ImageBuf ImageBuf::downscale_to_fit(std::size_t max_side) const {
  const auto size = resample::fit_size(width, height, max_side);
  if (!size) return *this;
  return resize_box(size->first, size->second);
}

}  // namespace kinoro
