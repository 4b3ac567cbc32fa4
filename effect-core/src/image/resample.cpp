// Area-average reduction and pixel-centre bilinear stretching, and the two
// operations built on them.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "kinoro/common/double_lanes.h"

#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"

namespace kinoro {

namespace {

// Where the jobs of the reduction and stretch in one pass over `height` rows begin, for
// `workers` workers, and last `height` itself: each job takes 1 / (kShare × workers) of
// the rows still left, and at least kLeast, so that the first jobs are long and the last,
// which workers finish while others have run out of work, are short; every worker then
// gets about the same share even where some rows cost more than others.
constexpr std::size_t kShare = 2;
constexpr std::size_t kLeast = 8;

std::vector<std::size_t> job_starts(std::size_t height, std::size_t workers) {
  std::vector<std::size_t> starts;
  for (std::size_t y = 0; y < height;) {
    starts.push_back(y);
    const std::size_t left = height - y;
    const std::size_t share = (left + kShare * workers - 1) / (kShare * workers);
    y += std::min(left, std::max(kLeast, share));
  }
  starts.push_back(height);
  return starts;
}

// Where each output pixel of a reduction reads along one axis: its first source pixel
// and how many, for n_out output pixels over n_in source pixels.
struct Span {
  std::size_t first;
  std::size_t count;
};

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

// Where a lane form reads column t of an output pixel's span, for t below the widest
// span: the sample offset of the pixel in a row, and whether it belongs to the span
// (keep all bits set) or lies past it (keep 0; the offset then repeats the span's last
// pixel, so that every read stays in the row and no branch depends on the span).
struct Tap {
  std::size_t at;
  std::int32_t keep;
};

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
// each channel adds the same values in the same order as the one-channel form. The sum
// of output pixel i is scaled by its inverse_count, held four times from weight[4i], once
// for each channel.
template <class D, int kVectors>
KN_LANE void box_pixels(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                        const double* weight, const Tap* taps, std::size_t widest, float* o) {
  constexpr int kPer = static_cast<int>(sizeof(D) / (4 * sizeof(double)));
  using F = std::conditional_t<kPer == 1, lanes::F4, lanes::F8>;
  D sum[kVectors];
  for (int v = 0; v < kVectors; ++v) sum[v] = D{};
  for (std::size_t y = y0; y < y1; ++y) {
    const float* row = src + y * width * 4;
    for (std::size_t t = 0; t < widest; ++t) {
      for (int v = 0; v < kVectors; ++v) {
        const auto pixel = [&](int p) __attribute__((always_inline)) {
          const Tap& tap = taps[static_cast<std::size_t>(v * kPer + p) * widest + t];
          return lanes::as<lanes::F4>(lanes::as<lanes::I4>(lanes::load<lanes::F4>(row + tap.at)) &
                                      (lanes::I4{} + tap.keep));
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
                           const double* weight, const Tap* taps, std::size_t nw,
                           std::size_t widest, float* o) {
  constexpr std::size_t kPixels = kVectors * sizeof(D) / (4 * sizeof(double));
  std::size_t i = 0;
  for (; i + kPixels <= nw; i += kPixels) {
    box_pixels<D, kVectors>(src, width, y0, y1, weight + i * 4, taps + i * widest, widest,
                            o + i * 4);
  }
  for (; i < nw; ++i) {
    box_pixels<lanes::D4, 1>(src, width, y0, y1, weight + i * 4, taps + i * widest, widest,
                             o + i * 4);
  }
}

// One channel at a time, in the order of the lane forms.
void box_row_scalar(const float* src, std::size_t width, std::size_t y0, std::size_t y1,
                    const Span* cols, const double* weight, std::size_t nw, float* o) {
  for (std::size_t i = 0; i < nw; ++i, o += 4) {
    const Span& c = cols[i];
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t y = y0; y < y1; ++y) {
      const float* p = src + (y * width + c.first) * 4;
      for (std::size_t x = 0; x < c.count; ++x, p += 4) {
        for (int k = 0; k < 4; ++k) sum[k] += static_cast<double>(p[k]);
      }
    }
    for (int k = 0; k < 4; ++k) o[k] = num::to_f32(sum[k] * weight[i * 4 + k]);
  }
}

// The area average of the pixels of `src` that fall in each pixel of `out`: each channel
// summed in double precision, row by row and within a row from left to right. The spans
// of the columns and rows, the columns' taps and the weights are worked out once, in a
// plan for the two sizes (ReductionPlan); row(j) makes output row j. The spans of the
// rows take only a few different lengths, so the weights of every output pixel are kept
// once per length (four times, one per channel, so that the lanes load them whole).

struct ReductionPlan {
  ReductionPlan(std::size_t width, std::size_t height, std::size_t out_w, std::size_t out_h)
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

  std::size_t nw;
  std::vector<Span> cols;
  std::vector<Span> rows;
  std::size_t widest = 0;
  lanes::Path path;
  std::vector<Tap> taps;
  std::vector<std::size_t> lengths;  // the different lengths of the rows' spans
  std::vector<double> weights;       // per length, each output pixel's inverse_count, 4 times
};

// The reduction of `src` into `out` by a plan made for their sizes.
class Reduction {
 public:
  Reduction(const ImageBuf& src, ImageBuf& out, const ReductionPlan& plan)
      : data_(src.data.data()), width_(src.width), samples_(out.data.data()), plan_(plan) {}

  // The source rows output row j averages.
  const Span& rows_of(std::size_t j) const { return plan_.rows[j]; }

  void row(std::size_t j) const { row_into(j, samples_ + j * plan_.nw * 4); }

  // Output row j written to `o` (nw × 4 floats) rather than to its place in the output.
  void row_into(std::size_t j, float* o) const {
    const ReductionPlan& p = plan_;
    const std::size_t y0 = p.rows[j].first;
    const std::size_t y1 = y0 + p.rows[j].count;
    const auto length = std::find(p.lengths.begin(), p.lengths.end(), p.rows[j].count);
    const double* w =
        p.weights.data() + static_cast<std::size_t>(length - p.lengths.begin()) * p.nw * 4;
    // Sixteen float lanes take eight doubles four at a time, eight and four float lanes
    // four doubles two at a time (eight in code compiled for AVX2).
    lanes::on_widest_path(p.path, [&](auto lanes_of) __attribute__((always_inline)) {
      constexpr std::size_t n = lanes::kWidth<typename decltype(lanes_of)::type>;
      if constexpr (n == 16) {
        box_row_lanes<lanes::D8, 4>(data_, width_, y0, y1, w, p.taps.data(), p.nw, p.widest, o);
      } else if constexpr (n > 1) {
        box_row_lanes<lanes::D4, 2>(data_, width_, y0, y1, w, p.taps.data(), p.nw, p.widest, o);
      } else {
        box_row_scalar(data_, width_, y0, y1, p.cols.data(), w, p.nw, o);
      }
    });
  }

 private:
  const float* data_;
  std::size_t width_;
  float* samples_;
  const ReductionPlan& plan_;
};

void box_into(const ImageBuf& src, ImageBuf& out) {
  if (out.width == 0 || out.height == 0 || src.width == 0 || src.height == 0) return;
  const ReductionPlan plan(src.width, src.height, out.width, out.height);
  const Reduction reduction(src, out, plan);
  pool::parallel_rows(out.height, [&](std::size_t j) { reduction.row(j); });
}

// The source format's grid of samples, every one written by box_into; its storage comes
// from the process's spare pool, so a stream of frames reduces into memory already mapped.
ImageBuf grid_of(std::size_t w, std::size_t h, Space space) {
  ImageBuf grid;
  grid.width = w;
  grid.height = h;
  grid.space = space;
  grid.data.resize(w * h * 4);
  return grid;
}

}  // namespace

ImageBuf ImageBuf::resize_box(std::size_t nw, std::size_t nh) const {
  ImageBuf out(nw, nh, space);
  box_into(*this, out);
  return out;
}

ImageBuf ImageBuf::resize_bilinear(std::size_t nw, std::size_t nh) const {
  ImageBuf out(nw, nh, space);
  resize_bilinear_into(out);
  return out;
}

namespace {

// Where an output column reads: two source pixels (as sample offsets) and the weight of
// the second.
struct Column {
  std::size_t x0, x1;
  float fx;
};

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

// The output sample takes the stretched value.
struct Overwrite {
  KN_LANE void operator()(float* o, int k, float value) const { o[k] = value; }
  template <class V>
  KN_LANE void pixels(float* o, V value) const {
    lanes::store(o, value);
  }
};

// R, G and B move toward the stretched value by `amount` (x + amount × (r − x)); alpha
// stays.
struct MixToward {
  float amount;
  KN_LANE void operator()(float* o, int k, float value) const {
    if (k < 3) o[k] = o[k] + amount * (value - o[k]);
  }
  // Alpha is put back by bit operations rather than a selection, which GCC would take
  // apart lane by lane at sixteen lanes (see lanes::by_widest_path).
  template <class V>
  KN_LANE void pixels(float* o, V value) const {
    using I = lanes::IntOf<V>;
    const V old = lanes::load<V>(o);
    const I alpha = lanes::alpha_lanes<V>();
    const V mixed = old + amount * (value - old);
    lanes::store(o, lanes::as<V>((lanes::as<I>(old) & alpha) | (lanes::as<I>(mixed) & ~alpha)));
  }
};

// The resample at `amount` through its store: the resampled picture itself at 1 or more,
// a mix toward it below 1. f(store) is called with Overwrite or MixToward.
template <class F>
void with_store(float amount, F&& f) {
  if (amount >= 1.0f) {
    f(Overwrite{});
  } else {
    f(MixToward{amount});
  }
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

// Pixel-centre bilinear stretch of a picture `width` × `height` to `nw` × `nh`: every row
// reads the same source columns with the same weights, worked out once here;
// sources(y) are the source rows of output row y.
struct StretchPlan {
  // The two source rows an output row reads and the weight of the second.
  struct Sources {
    std::size_t y0, y1;
    float fy;
  };

  StretchPlan(std::size_t width, std::size_t height, std::size_t out_w, std::size_t out_h)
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

  Sources sources(std::size_t y) const {
    const float v = num::max_num((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f);
    const std::size_t y0 = std::min(num::sat_cast<std::size_t>(std::floor(v)), last_y);
    return {y0, std::min(y0 + 1, last_y), v - static_cast<float>(y0)};
  }

  std::size_t nw;
  float sy;
  std::size_t last_y;
  std::vector<Column> columns;
  std::vector<float> fx4;  // each column's weight, four times
  std::size_t paired = 0;  // the leading columns that read two pixels side by side
  lanes::Path path;
};

// The stretch of `src` to the size of `out` by a plan made for their sizes; every output
// sample goes through `store` (Overwrite or MixToward). row(y) makes output row y.
template <class Store>
class Stretch {
 public:
  using Sources = StretchPlan::Sources;

  Stretch(const ImageBuf& src, ImageBuf& out, const StretchPlan& plan, const Store& store)
      : data_(src.data.data()),
        width_(src.width),
        samples_(out.data.data()),
        plan_(plan),
        store_(store) {}

  Sources sources(std::size_t y) const { return plan_.sources(y); }

  void row(std::size_t y) const {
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

  // Source row `row` stretched across into `wide` (nw × 4 floats): what every output row
  // that reads it starts from.
  void across_into(const float* row, float* wide) const {
    const StretchPlan& p = plan_;
    lanes::on_widest_path(p.path, [&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      across_row<V>(p.columns.data(), p.fx4.data(), p.paired, p.nw, row, wide);
    });
  }

  // Output row y made from its two source rows (`at`, its sources(y)) stretched across
  // (across_into) at `top` and `bottom`: the same samples as row(y).
  void down_from(std::size_t y, const Sources& at, const float* top, const float* bottom) const {
    const std::size_t nw = plan_.nw;
    float* o = samples_ + y * nw * 4;
    const float fy = at.fy;
    lanes::on_widest_path(plan_.path, [&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      down_row<V>(nw, top, bottom, fy, o, store_);
    });
  }

 private:
  const float* data_;
  std::size_t width_;
  float* samples_;
  const StretchPlan& plan_;
  Store store_;
};

template <class Store>
void stretch_bilinear(const ImageBuf& src, ImageBuf& out, const Store& store) {
  if (out.width == 0 || out.height == 0 || src.width == 0 || src.height == 0) return;
  const StretchPlan plan(src.width, src.height, out.width, out.height);
  const Stretch<Store> stretch(src, out, plan, store);
  pool::parallel_rows(out.height, [&](std::size_t y) { stretch.row(y); });
}

// The rows of a picture that is there already: nothing to read.
struct Present {
  static constexpr bool kReads = false;
  void operator()(std::size_t, float*) const {}
};

// What the pass of through_grid works out from the sizes alone, before it touches a
// sample: the plans of the reduction and the stretch, the jobs of rows, which grid rows
// each job reduces for itself and which go to shared runs, and the slots a job needs. A
// stream of frames makes the same pass every frame, so the last one made on a thread is
// kept and used again while the picture's and the grid's sizes and the workers are the
// same (pass_for).
struct GridPass {
  static constexpr std::size_t kNone = SIZE_MAX;        // no job reads the grid row
  static constexpr std::size_t kShared = SIZE_MAX - 1;  // several do, or its sources lie
                                                        // in another job's rows

  GridPass(std::size_t width, std::size_t height, std::size_t grid_w, std::size_t grid_h,
           std::size_t workers)
      : width(width),
        height(height),
        grid_w(grid_w),
        grid_h(grid_h),
        workers(workers),
        reduction(width, height, grid_w, grid_h),
        stretch(grid_w, grid_h, width, height),
        starts(job_starts(height, workers)),
        job_at(height),
        owner(grid_h, kNone),
        read_early(height, 0) {
    const std::size_t jobs = starts.size() - 1;
    for (std::size_t k = 0; k < jobs; ++k) {
      std::fill(job_at.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                job_at.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]), k);
    }
    const auto read_by = [&](std::size_t j, std::size_t job) {
      owner[j] = owner[j] == kNone || owner[j] == job ? job : kShared;
    };
    for (std::size_t y = 0; y < height; ++y) {
      const auto at = stretch.sources(y);
      read_by(at.y0, job_at[y]);
      read_by(at.y1, job_at[y]);
    }
    // The shared grid rows, in runs whose sources overlap (runs[k] is where run k begins
    // in `shared`), and the rows their tasks read.
    for (std::size_t j = 0; j < grid_h; ++j) {
      const Span& s = reduction.rows[j];
      const std::size_t job = owner[j];
      if (job == kNone) continue;
      if (job == kShared || job_at[s.first] != job || job_at[s.first + s.count - 1] != job) {
        owner[j] = kShared;
        if (shared.empty() || s.first >= end_of(shared.back())) runs.push_back(shared.size());
        shared.push_back(j);
        std::fill_n(read_early.begin() + static_cast<std::ptrdiff_t>(s.first), s.count, 1);
      }
    }
    runs.push_back(shared.size());
    // Slots enough for the grid rows a job has reduced and still reads: from the first
    // that a row reads to the last reduced before it.
    for (std::size_t k = 0; k < jobs; ++k) {
      walk(starts[k], starts[k + 1], [](std::size_t) {},
           [&](std::size_t y, std::size_t next) {
             slots = std::max(slots, next - stretch.sources(y).y0);
           });
    }
  }

  bool fits(std::size_t w, std::size_t h, std::size_t gw, std::size_t gh,
            std::size_t n) const {
    return w == width && h == height && gw == grid_w && gh == grid_h && n == workers;
  }

  std::size_t end_of(std::size_t j) const {
    const Span& s = reduction.rows[j];
    return s.first + s.count;
  }

  // The steps of the job of rows y0..y1 − 1: reduce(j) for each grid row it reduces and
  // stretch_row(y, next) for each of its rows, where grid rows before `next` are reduced.
  template <class Reduce, class StretchRow>
  void walk(std::size_t y0, std::size_t y1, Reduce&& reduce, StretchRow&& stretch_row) const {
    const std::size_t job = job_at[y0];
    // The grid rows this job alone reads lie between the first and the last it reads.
    std::size_t next = stretch.sources(y0).y0;
    const std::size_t end = stretch.sources(y1 - 1).y1 + 1;
    for (std::size_t y = y0; y < y1; ++y) {
      // Its own grid rows up to the last this row reads, and every one whose sources
      // begin at or before this row, which is about to be overwritten.
      const std::size_t needed = stretch.sources(y).y1;
      for (; next < end; ++next) {
        if (next > needed && reduction.rows[next].first > y) break;
        if (owner[next] == job) reduce(next);
      }
      stretch_row(y, next);
    }
  }

  std::size_t width, height, grid_w, grid_h, workers;
  ReductionPlan reduction;
  StretchPlan stretch;
  std::vector<std::size_t> starts;  // where each job's rows begin, and `height` last
  std::vector<std::size_t> job_at;  // the job that holds each row
  std::vector<std::size_t> owner;   // the one job that reads each grid row, or kNone, kShared
  std::vector<std::size_t> shared;  // the shared grid rows, run after run
  std::vector<std::size_t> runs;    // where each run begins in `shared`, and its size last
  std::vector<std::uint8_t> read_early;  // the rows the runs read (with a reader)
  std::size_t slots = 1;
};

// The pass for these sizes and workers: the one kept on this thread when it fits, else a
// new one, which is kept instead. Shared, so that a pass still running keeps its own.
std::shared_ptr<const GridPass> pass_for(std::size_t width, std::size_t height,
                                         std::size_t grid_w, std::size_t grid_h,
                                         std::size_t workers) {
  thread_local std::shared_ptr<const GridPass> kept;
  if (kept == nullptr || !kept->fits(width, height, grid_w, grid_h, workers)) {
    kept = nullptr;
    kept = std::make_shared<const GridPass>(width, height, grid_w, grid_h, workers);
  }
  return kept;
}

// The picture reduced into `grid` and stretched back over itself through `store`, in one
// pass over the picture's rows: jobs of consecutive rows, each reducing the grid rows
// that only it reads, from source rows only it overwrites, just before its first row
// that needs them or overwrites one of their sources, so that the stretch finds those
// source rows still in the cache. A job keeps the grid rows it alone reads in a few rows
// of its own, each in slot j mod `slots`, which stay in the cache and never go out to
// memory; only the grid rows read by more than one job, or averaging source rows another
// job overwrites, go to `grid`, and are reduced in runs of those whose sources overlap,
// each run before every job that reads its grid rows or holds its sources. Every grid
// row and every output row comes out as box_into and stretch_bilinear make it.
//
// With a reader (Read::kReads), the picture's rows are not there yet: read(y, samples)
// writes row y into its place as the pass comes to it, each row at most once: the
// sources of a run of shared grid rows by the run's task, just before it reduces them,
// and every other row by the job that holds it, in order, just before the first grid row
// that averages it is reduced, or before the row is stretched when the store mixes from
// it (MixToward). The picture read is then never held whole, and the reduction and the
// mix find their rows still in the cache.
template <class Store, class Read = Present>
void through_grid(ImageBuf& picture, ImageBuf& grid, const Store& store, const Read& read = {}) {
  if (picture.width == 0 || picture.height == 0) return;
  const std::size_t height = picture.height;
  const std::size_t grid_row = grid.width * 4;
  const std::size_t row_len = picture.width * 4;
  const std::shared_ptr<const GridPass> held =
      pass_for(picture.width, height, grid.width, grid.height, pool::max_threads());
  const GridPass& pass = *held;
  const Reduction reduction(picture, grid, pass.reduction);
  const Stretch<Store> stretch(grid, picture, pass.stretch, store);
  const std::vector<std::size_t>& starts = pass.starts;
  const std::size_t jobs = starts.size() - 1;
  const std::vector<std::size_t>& job_at = pass.job_at;
  const std::vector<std::size_t>& owner = pass.owner;
  const std::vector<std::size_t>& shared = pass.shared;
  const std::vector<std::size_t>& runs = pass.runs;
  const std::vector<std::uint8_t>& read_early = pass.read_early;
  const std::size_t slots = pass.slots;
  const auto end_of = [&](std::size_t j) { return pass.end_of(j); };
  const auto walk = [&](std::size_t y0, std::size_t y1, auto&& reduce, auto&& stretch_row) {
    pass.walk(y0, y1, reduce, stretch_row);
  };
  const auto row_at = [&](std::size_t y) { return picture.data.data() + y * row_len; };
  const std::size_t run_count = runs.size() - 1;
  const auto run = [&](std::size_t k) {
    if constexpr (Read::kReads) {
      for (std::size_t y = reduction.rows_of(shared[runs[k]]).first;
           y < end_of(shared[runs[k + 1] - 1]); ++y) {
        read(y, row_at(y));
      }
    }
    for (std::size_t i = runs[k]; i < runs[k + 1]; ++i) reduction.row(shared[i]);
  };
  // Whether the job of rows y0..y1 − 1 needs run k done before it starts: the run
  // reduces a grid row the job reads, or averages rows of the job, which the job
  // overwrites (and, with a reader, leaves to the run to read).
  const auto needs = [&](std::size_t k, std::size_t y0, std::size_t y1) {
    const std::size_t first = shared[runs[k]];
    const std::size_t last = shared[runs[k + 1] - 1];
    const bool reads = first <= stretch.sources(y1 - 1).y1 && last >= stretch.sources(y0).y0;
    return reads || (reduction.rows_of(first).first < y1 && end_of(last) > y0);
  };
  const auto job_of_rows = [&](std::size_t y0, std::size_t y1) {
    const std::size_t job = job_at[y0];
    thread_local std::vector<float> own;
    thread_local std::vector<float> wide;
    if (own.size() < slots * grid_row) own.resize(slots * grid_row);
    if (wide.size() < 2 * row_len) wide.resize(2 * row_len);
    const auto at = [&](std::size_t j) -> const float* {
      return owner[j] == job ? own.data() + j % slots * grid_row : grid.data.data() + j * grid_row;
    };
    // Grid row j stretched across, kept in slot j mod 2 for the rows that read it: the
    // rows read the grid rows in order, two neighbours at a time.
    std::size_t held[2] = {SIZE_MAX, SIZE_MAX};
    const auto across = [&](std::size_t j) -> const float* {
      float* w = wide.data() + j % 2 * row_len;
      if (held[j % 2] != j) {
        stretch.across_into(at(j), w);
        held[j % 2] = j;
      }
      return w;
    };
    // Rows before `unread` are read, or (where the store overwrites them unread) never
    // needed: the rows of this job that no reduction needs and rows another task read are
    // passed over.
    std::size_t unread = y0;
    const auto read_to = [&](std::size_t end) {
      for (; unread < end; ++unread) {
        if (!read_early[unread]) read(unread, row_at(unread));
      }
    };
    constexpr bool kMixes = !std::is_same_v<Store, Overwrite>;
    walk(
        y0, y1,
        [&](std::size_t j) {
          if constexpr (Read::kReads) {
            if constexpr (!kMixes) unread = std::max(unread, reduction.rows_of(j).first);
            read_to(end_of(j));
          }
          reduction.row_into(j, own.data() + j % slots * grid_row);
        },
        [&](std::size_t y, std::size_t) {
          if constexpr (Read::kReads && kMixes) read_to(y + 1);
          const auto from = stretch.sources(y);
          stretch.down_from(y, from, across(from.y0), across(from.y1));
        });
  };
  // The runs and the jobs in one pool call, so that no worker waits at the end of the
  // runs for the last of them: every worker takes the runs in turn and then the jobs in
  // turn. A job starts once the runs it needs are done; they were all taken before it
  // and most are done long before, so the wait is rare and short, and never for work
  // not yet begun.
  std::vector<std::atomic<bool>> run_done(run_count);
  std::atomic<std::size_t> next{0};
  pool::each_worker([&](const std::atomic<bool>& stop) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < run_count + jobs;) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (i < run_count) {
        run(i);
        run_done[i].store(true, std::memory_order_release);
        continue;
      }
      const std::size_t y0 = starts[i - run_count];
      const std::size_t y1 = starts[i - run_count + 1];
      for (std::size_t k = 0; k < run_count; ++k) {
        if (!needs(k, y0, y1)) continue;
        const auto done = [&] { return run_done[k].load(std::memory_order_acquire); };
        if (!pool::spin_until(done, stop)) return;
      }
      job_of_rows(y0, y1);
    }
  });
}

}  // namespace

void ImageBuf::resize_bilinear_into(ImageBuf& out) const {
  stretch_bilinear(*this, out, Overwrite{});
}

ImageBuf ImageBuf::downscale_to_fit(std::size_t max_side) const {
  const std::size_t longer = std::max(width, height);
  if (max_side == 0 || longer <= max_side) return *this;
  const double s = static_cast<double>(max_side) / static_cast<double>(longer);
  const auto side = [&](std::size_t n) {
    const double r = num::round_away(s * static_cast<double>(n));
    return std::max<std::size_t>(num::sat_cast<std::size_t>(r), 1);
  };
  return resize_box(side(width), side(height));
}

namespace {

// The grid a picture of width × height is resampled through: each side the grid's (a zero
// counting as 1) or the picture's, whichever is smaller; nothing when the grid is nowhere
// coarser than the picture, which the resample then leaves as it is.
std::optional<std::pair<std::size_t, std::size_t>> coarser_grid(std::size_t grid_width,
                                                                std::size_t grid_height,
                                                                std::size_t width,
                                                                std::size_t height) {
  grid_width = std::max<std::size_t>(grid_width, 1);
  grid_height = std::max<std::size_t>(grid_height, 1);
  if (width <= grid_width && height <= grid_height) return std::nullopt;
  return std::pair{std::min(grid_width, width), std::min(grid_height, height)};
}

// Rows of an 8-bit frame read by a RowReader.
struct Packed {
  static constexpr bool kReads = true;
  const ImageBuf::RowReader& reader;
  const std::uint8_t* bytes;
  std::size_t stride;
  std::size_t width;
  bool bgra;
  void operator()(std::size_t y, float* samples) const {
    reader.fn(reader.ctx, bytes + y * stride, width, bgra, samples);
  }
};

}  // namespace

ImageBuf ImageBuf::resample_through(std::size_t grid_width, std::size_t grid_height) const {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  if (!grid) return *this;
  const ImageBuf small = resize_box(grid->first, grid->second);
  return small.resize_bilinear(width, height);
}

void ImageBuf::resample_through_in_place(std::size_t grid_width, std::size_t grid_height) {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  if (!grid) return;
  // The picture is only read to make the small grid, so the stretch can overwrite it.
  ImageBuf small = grid_of(grid->first, grid->second, space);
  through_grid(*this, small, Overwrite{});
}

void ImageBuf::mix_resampled_through(std::size_t grid_width, std::size_t grid_height,
                                     float amount) {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  const MixToward mix{amount};
  if (!grid) {
    // The resampled picture is the picture itself; mixing still runs so that
    // non-finite samples turn out as they would against a copy.
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; i += 4) {
      for (int k = 0; k < 3; ++k) mix(data.data() + i, k, data[i + static_cast<std::size_t>(k)]);
    }
    return;
  }
  // The picture is only read to make the small grid, so the stretch can mix into it.
  ImageBuf small = grid_of(grid->first, grid->second, space);
  through_grid(*this, small, mix);
}

void ImageBuf::resample_through_by(std::size_t grid_width, std::size_t grid_height,
                                   float amount) {
  with_store(amount, [&](const auto& store) {
    if constexpr (std::is_same_v<std::decay_t<decltype(store)>, Overwrite>) {
      resample_through_in_place(grid_width, grid_height);
    } else {
      mix_resampled_through(grid_width, grid_height, store.amount);
    }
  });
}

ImageResult<ImageBuf> ImageBuf::from_packed8_resampled_through(
    std::size_t width, std::size_t height, std::size_t stride,
    std::span<const std::uint8_t> bytes, bool bgra, spare::Floats&& storage,
    const RowReader& reader, std::size_t grid_width, std::size_t grid_height, float amount) {
  const auto grid = coarser_grid(grid_width, grid_height, width, height);
  if (!grid || width == 0 || height == 0) {
    // Nothing to resample row by row: the frame is read whole and resampled as it is.
    ImageResult<ImageBuf> read =
        from_packed8(width, height, stride, bytes, bgra, std::move(storage), reader);
    if (read) read.value().resample_through_by(grid_width, grid_height, amount);
    return read;
  }
  // Checked and sized as from_packed8 checks and sizes the frame; the resample writes
  // every sample of it.
  ImageResult<ImageBuf> frame =
      from_packed8(width, height, stride, bytes, bgra, std::move(storage), RowReader{});
  if (!frame) return frame;
  const Packed rows{reader, bytes.data(), stride == 0 ? width * 4 : stride, width, bgra};
  ImageBuf small = grid_of(grid->first, grid->second, Space::Encoded);
  with_store(amount, [&](const auto& store) { through_grid(frame.value(), small, store, rows); });
  return frame;
}

}  // namespace kinoro
