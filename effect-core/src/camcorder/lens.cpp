// Lens: chromatic aberration (red magnified about the centre, blue shrunk) and a
// horizontal blur that grows towards the corners; and the helpers the other stages
// share: the box filter, the taps of a position and kept planes.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kinoro/common/exact_divide.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "stages.h"
#include "taps.h"

namespace kinoro::camcorder {

float* kept_plane(PlaneSlot slot, std::size_t n) {
  static const char owner = 0;
  return spare::kept_floats(&owner, slot, n);
}

std::size_t radius_px(float v) {
  const float r = num::max_num(num::round_away(v), 1.0f);  // NaN gives 1
  return static_cast<std::size_t>(num::to_u32(r));
}

Tap tap(float position, std::size_t n) {
  const float p = num::clamp_num(position, 0.0f, static_cast<float>(n - 1));
  const float fl = std::floor(p);
  std::size_t i0 = static_cast<std::size_t>(fl);
  // n − 1 as a float rounds up past the last sample only for n beyond 2^24.
  if (i0 > n - 1) i0 = n - 1;
  return {i0, i0 + 1 < n ? i0 + 1 : n - 1, p - fl};
}

// The running sums of a box filter of radius rr (already clipped to the row) along n
// elements of K rows: at(k, i) is element i of row k, and put(k, x, sum) receives row
// k's sum over the window of element x, not yet divided by the width. The rows' sums
// are independent chains, taken in turn so that each one's additions overlap the
// others'. The window enters at x + rr + 1 and leaves at x − rr, both clamped into the
// row; in the middle of the row neither needs the clamp. Returns the first row's sum after
// its last (for one row, the line's last running sum, which FixedDivisor::divide_line
// asks for).
template <class V, std::size_t K, class At, class Put>
KN_LANE V box_sums(std::size_t n, std::size_t rr, At&& at, Put&& put) {
  const std::size_t last = n - 1;
  const std::size_t top = last < rr ? last : rr;
  V sum[K];
  for (std::size_t k = 0; k < K; ++k) {
    sum[k] = at(k, 0) * static_cast<float>(rr + 1);
    for (std::size_t i = 1; i <= top; ++i) sum[k] = sum[k] + at(k, i);
    if (rr >= n) sum[k] = sum[k] + at(k, last) * static_cast<float>(rr - last);
  }
  std::size_t x = 0;
  const auto step = [&](std::size_t in, std::size_t out) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < K; ++k) {
      put(k, x, sum[k]);
      sum[k] = sum[k] + (at(k, in) - at(k, out));
    }
  };
  for (; x < n && x <= rr; ++x) step(x + rr + 1 < last ? x + rr + 1 : last, 0);
  for (; x + rr + 1 < last; ++x) step(x + rr + 1, x - rr);
  for (; x < n; ++x) step(last, x - rr);
  return sum[0];
}

// The radius of a box filter along n elements as it is used: at most max(n − 1, 1).
std::size_t clipped_radius(std::size_t n, std::size_t r) {
  const std::size_t most = n > 1 ? n - 1 : 1;
  return r < most ? r : most;
}

// Four rows of whole pixels on sixteen lanes: lanes 4k..4k + 3 hold the pixel of row k.
template <class L>
KN_LANE L pack_rows(const float* p0, const float* p1, const float* p2, const float* p3) {
  using V = lanes::F4;
  const lanes::F8 lo = __builtin_shufflevector(lanes::load<V>(p0), lanes::load<V>(p1), 0, 1, 2, 3,
                                               4, 5, 6, 7);
  const lanes::F8 hi = __builtin_shufflevector(lanes::load<V>(p2), lanes::load<V>(p3), 0, 1, 2, 3,
                                               4, 5, 6, 7);
  return L(__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
template <class L>
KN_LANE void unpack_rows(L v, float* p0, float* p1, float* p2, float* p3) {
  using V = lanes::F4;
  lanes::store(p0, V(__builtin_shufflevector(v, v, 0, 1, 2, 3)));
  lanes::store(p1, V(__builtin_shufflevector(v, v, 4, 5, 6, 7)));
  lanes::store(p2, V(__builtin_shufflevector(v, v, 8, 9, 10, 11)));
  lanes::store(p3, V(__builtin_shufflevector(v, v, 12, 13, 14, 15)));
}

// One box pass of radius rr (already clipped) over n elements of four rows packed on
// sixteen lanes, one chain for the four rows: at(i) gives element i, put(x, mean) takes
// the mean of x's window, each quotient what sum / width gives.
template <class L, class At, class Put>
KN_LANE void packed_pass(std::size_t n, std::size_t rr, lanes::FixedDivisor divisor, At&& at,
                         Put&& put) {
  divisor.divide_line<L>([&](auto quotient) __attribute__((always_inline)) {
    return box_sums<L, 1>(
        n, rr, [&](std::size_t, std::size_t i) __attribute__((always_inline)) { return at(i); },
        [&](std::size_t, std::size_t x, L sum) __attribute__((always_inline)) {
          put(x, quotient(sum));
        });
  });
}

template <class V, std::size_t K>
void box_rows(const float* const* rows_in, float* const* rows_out, std::size_t n, std::size_t r,
              lanes::Path path) {
  constexpr std::size_t s = lanes::kWidth<V>;
  // Local copies, which the stores below cannot change.
  const float* src[K];
  float* dst[K];
  for (std::size_t k = 0; k < K; ++k) {
    src[k] = rows_in[k];
    dst[k] = rows_out[k];
  }
  if (n == 0 || r == 0) {
    if (n != 0) {
      for (std::size_t k = 0; k < K; ++k) std::memcpy(dst[k], src[k], n * s * sizeof(float));
    }
    return;
  }
  const std::size_t rr = clipped_radius(n, r);
  const float width = static_cast<float>(2 * rr + 1);
  // The quotients by the width on eight and sixteen lanes without a division each
  // (each one what sum / width gives).
  const lanes::FixedDivisor divisor(width);
  constexpr bool kPacked = s == 4 && K == 4;
  if constexpr (kPacked) {
    if (path == lanes::Path::Sixteen) {
      lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
        using L = typename decltype(lane)::type;
        if constexpr (lanes::kWidth<L> == 16) {
          const float *s0 = src[0], *s1 = src[1], *s2 = src[2], *s3 = src[3];
          float *d0 = dst[0], *d1 = dst[1], *d2 = dst[2], *d3 = dst[3];
          packed_pass<L>(
              n, rr, divisor,
              [&](std::size_t i) __attribute__((always_inline)) {
                return pack_rows<L>(s0 + i * 4, s1 + i * 4, s2 + i * 4, s3 + i * 4);
              },
              [&](std::size_t x, L v) __attribute__((always_inline)) {
                unpack_rows(v, d0 + x * 4, d1 + x * 4, d2 + x * 4, d3 + x * 4);
              });
        }
      });
      return;
    }
  }
  // Every running sum divided by the width: a vector element's as it is stored, single
  // values' afterwards on the widest lanes (one at a time, the division would cost more
  // than the sums).
  constexpr bool kDivideLater = s == 1;
  box_sums<V, K>(
      n, rr,
      [&](std::size_t k, std::size_t i) __attribute__((always_inline)) {
        return lanes::load<V>(src[k] + i * s);
      },
      [&](std::size_t k, std::size_t x, V sum) __attribute__((always_inline)) {
        lanes::store(dst[k] + x * s, kDivideLater ? sum : sum / width);
      });
  if constexpr (kDivideLater) {
    lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
      for (std::size_t k = 0; k < K; ++k) {
        lanes::map<typename decltype(lane)::type>(dst[k], dst[k], n,
                                                  [&](auto v) __attribute__((always_inline)) {
                                                    return divisor.divide(v);
                                                  });
      }
    });
  }
}

template <class V>
void box_row(const float* src, float* dst, std::size_t n, std::size_t r) {
  box_rows<V, 1>(&src, &dst, n, r, lanes::Path::One);
}
template void box_row<float>(const float*, float*, std::size_t, std::size_t);
template void box_row<lanes::F4>(const float*, float*, std::size_t, std::size_t);

template <class V>
void box_rows(const float* src, float* dst, std::size_t stride, std::size_t rows, std::size_t n,
              std::size_t r, lanes::Path path) {
  for (std::size_t y = 0; y < rows; y += kRowGroup) {
    const float* s[kRowGroup];
    float* d[kRowGroup];
    const std::size_t m = rows - y < kRowGroup ? rows - y : kRowGroup;
    for (std::size_t k = 0; k < m; ++k) {
      s[k] = src + (y + k) * stride;
      d[k] = dst + (y + k) * stride;
    }
    static_assert(kRowGroup == 4);
    switch (m) {
      case 1:
        box_rows<V, 1>(s, d, n, r, path);
        break;
      case 2:
        box_rows<V, 2>(s, d, n, r, path);
        break;
      case 3:
        box_rows<V, 3>(s, d, n, r, path);
        break;
      default:
        box_rows<V, 4>(s, d, n, r, path);
        break;
    }
  }
}
template void box_rows<float>(const float*, float*, std::size_t, std::size_t, std::size_t,
                              std::size_t, lanes::Path);
template void box_rows<lanes::F4>(const float*, float*, std::size_t, std::size_t, std::size_t,
                                  std::size_t, lanes::Path);

namespace {

// box_rows<V> twice over `rows` rows: with `packed`, each group of four whole rows goes
// to four(s, t, d), its parts of src, tmp and dst; the other rows (every row without
// `packed`, or with nothing to filter) take box_rows twice.
template <class V, class Four>
void rows_twice(const float* src, float* tmp, float* dst, std::size_t stride, std::size_t rows,
                std::size_t n, std::size_t r, lanes::Path path, bool packed, Four&& four) {
  const auto plain = [&](const float* s, float* t, float* d, std::size_t m) {
    box_rows<V>(s, t, stride, m, n, r, path);
    box_rows<V>(t, d, stride, m, n, r, path);
  };
  if (!packed || n == 0 || r == 0) {
    plain(src, tmp, dst, rows);
    return;
  }
  for (std::size_t y = 0; y < rows; y += kRowGroup) {
    const std::size_t m = rows - y < kRowGroup ? rows - y : kRowGroup;
    if (m < kRowGroup) {
      plain(src + y * stride, tmp + y * stride, dst + y * stride, m);
    } else {
      four(src + y * stride, tmp + y * stride, dst + y * stride);
    }
  }
}

// box_rows_twice of whole pixels: on the AVX-512 path a group of four rows keeps its first
// pass packed on sixteen lanes in its part of tmp.
void pixel_rows_twice(const float* src, float* tmp, float* dst, std::size_t stride,
                      std::size_t rows, std::size_t n, std::size_t r, lanes::Path path) {
  const std::size_t rr = clipped_radius(n, r);
  const lanes::FixedDivisor divisor(static_cast<float>(2 * rr + 1));
  const auto four = [&](const float* s, float* t, float* d) {
    // Four rows whose first pass stays packed in their part of tmp (sixteen floats an
    // element, n × 16 <= 4 × stride), read back by the second without unpacking.
    lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
      using L = typename decltype(lane)::type;
      if constexpr (lanes::kWidth<L> == 16) {
        const float *s0 = s, *s1 = s + stride, *s2 = s + 2 * stride, *s3 = s + 3 * stride;
        float *d0 = d, *d1 = d + stride, *d2 = d + 2 * stride, *d3 = d + 3 * stride;
        packed_pass<L>(
            n, rr, divisor,
            [&](std::size_t i) __attribute__((always_inline)) {
              return pack_rows<L>(s0 + i * 4, s1 + i * 4, s2 + i * 4, s3 + i * 4);
            },
            [&](std::size_t x, L v) __attribute__((always_inline)) {
              lanes::store(t + x * 16, v);
            });
        packed_pass<L>(
            n, rr, divisor,
            [&](std::size_t i) __attribute__((always_inline)) {
              return lanes::load<L>(t + i * 16);
            },
            [&](std::size_t x, L v) __attribute__((always_inline)) {
              unpack_rows(v, d0 + x * 4, d1 + x * 4, d2 + x * 4, d3 + x * 4);
            });
      }
    });
  };
  rows_twice<lanes::F4>(src, tmp, dst, stride, rows, n, r, path, path == lanes::Path::Sixteen,
                        four);
}


// Four rows of single values (row k at src + k × stride) as n elements of four lanes at
// packed (element i holding the rows' values at i), and back.
void pack_four(const float* src, std::size_t stride, float* packed, std::size_t n) {
  using V = lanes::F4;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V v0 = lanes::load<V>(src + i), v1 = lanes::load<V>(src + stride + i);
    V v2 = lanes::load<V>(src + 2 * stride + i), v3 = lanes::load<V>(src + 3 * stride + i);
    lanes::transpose4(v0, v1, v2, v3);
    lanes::store(packed + i * 4, v0);
    lanes::store(packed + i * 4 + 4, v1);
    lanes::store(packed + i * 4 + 8, v2);
    lanes::store(packed + i * 4 + 12, v3);
  }
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < 4; ++k) packed[i * 4 + k] = src[k * stride + i];
  }
}
void unpack_four(const float* packed, float* dst, std::size_t stride, std::size_t n) {
  using V = lanes::F4;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V v0 = lanes::load<V>(packed + i * 4), v1 = lanes::load<V>(packed + i * 4 + 4);
    V v2 = lanes::load<V>(packed + i * 4 + 8), v3 = lanes::load<V>(packed + i * 4 + 12);
    lanes::transpose4(v0, v1, v2, v3);
    lanes::store(dst + i, v0);
    lanes::store(dst + stride + i, v1);
    lanes::store(dst + 2 * stride + i, v2);
    lanes::store(dst + 3 * stride + i, v3);
  }
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < 4; ++k) dst[k * stride + i] = packed[i * 4 + k];
  }
}

// box_rows_twice of single values: on the lane paths four rows side by side on four lanes,
// one chain for the four, packed into tmp's and dst's parts for the group (4 × n <= 4 ×
// stride floats each) and unpacked into dst at the end; the running sums of a pass are
// divided afterwards on the widest lanes.
void single_rows_twice(const float* src, float* tmp, float* dst, std::size_t stride,
                       std::size_t rows, std::size_t n, std::size_t r, lanes::Path path) {
  using V = lanes::F4;
  const std::size_t rr = clipped_radius(n, r);
  const lanes::FixedDivisor divisor(static_cast<float>(2 * rr + 1));
  // One pass from the packed elements at `in` into `out`, each sum divided.
  const auto pass = [&](const float* in, float* out) {
    box_sums<V, 1>(
        n, rr,
        [&](std::size_t, std::size_t i) __attribute__((always_inline)) {
          return lanes::load<V>(in + i * 4);
        },
        [&](std::size_t, std::size_t x, V sum) __attribute__((always_inline)) {
          lanes::store(out + x * 4, sum);
        });
    lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
      lanes::map<typename decltype(lane)::type>(
          out, out, n * 4,
          [&](auto v) __attribute__((always_inline)) { return divisor.divide(v); });
    });
  };
  rows_twice<float>(src, tmp, dst, stride, rows, n, r, path, path != lanes::Path::One,
                    [&](const float* s, float* t, float* d) {
                      pack_four(s, stride, t, n);
                      pass(t, d);
                      pass(d, t);
                      unpack_four(t, d, stride, n);
                    });
}

}  // namespace

template <class V>
void box_rows_twice(const float* src, float* tmp, float* dst, std::size_t stride, std::size_t rows,
                    std::size_t n, std::size_t r, lanes::Path path) {
  if constexpr (lanes::kWidth<V> == 1) {
    single_rows_twice(src, tmp, dst, stride, rows, n, r, path);
  } else {
    pixel_rows_twice(src, tmp, dst, stride, rows, n, r, path);
  }
}
template void box_rows_twice<float>(const float*, float*, float*, std::size_t, std::size_t,
                                    std::size_t, std::size_t, lanes::Path);
template void box_rows_twice<lanes::F4>(const float*, float*, float*, std::size_t, std::size_t,
                                        std::size_t, std::size_t, lanes::Path);

namespace {

// A ring of at most this many rows besides a row group's: past it, every source row goes
// into the planes.
constexpr std::size_t kMostReach = 8;

// The red and blue taps of row y: the rows the aberration reads for it.
struct RowTaps {
  Tap red, blue;
};
RowTaps row_taps(const LensPlan& p, std::size_t y) {
  const float dy = static_cast<float>(y) - p.cy;
  return {tap(p.cy + dy * p.grow, p.h), tap(p.cy + dy * p.shrink, p.h)};
}

// f(r) for each source row r that row y reads.
template <class F>
void each_source_row(const RowTaps& t, F&& f) {
  f(t.red.i0);
  f(t.red.i1);
  f(t.blue.i0);
  f(t.blue.i1);
}

}  // namespace

LensPlan lens_plan(const CamcorderResolved& res, const Frame& f, std::size_t w, std::size_t h) {
  LensPlan p;
  const float ca = f.a * res.chromaticAberration;
  p.cs = num::clamp(f.a * res.cornerSoftness, 0.0f, 1.0f);
  p.aberration = ca > 1e-5f;
  p.soften = p.cs > 0.001f;
  p.on = p.aberration || p.soften;
  p.w = w;
  p.h = h;
  p.radius = p.soften ? radius_px(f.sx * (p.cs * 6.0f) + 2.0f) : 0;
  p.cx = static_cast<float>(w) * 0.5f;
  p.cy = static_cast<float>(h) * 0.5f;
  p.max_r = num::max_num(std::sqrt(p.cx * p.cx + p.cy * p.cy), 1.0f);
  p.grow = 1.0f + ca;
  p.shrink = 1.0f - ca;
  if (p.aberration) {
    // The same for every frame of the same height and magnifications: walked once for
    // them on each thread.
    struct Reach {
      TableKey<3> key;
      std::size_t rows = 0;
    };
    thread_local Reach known;
    const TableKey<3>::Inputs inputs = {h, key_bits(p.grow), key_bits(p.shrink)};
    if (!known.key.same(inputs)) {
      known.key.forget();
      std::size_t reach = 0;
      for (std::size_t y = 0; y < h; ++y) {
        each_source_row(row_taps(p, y), [&](std::size_t r) {
          const std::size_t d = r > y ? r - y : y - r;
          if (d > reach) reach = d;
        });
      }
      known.rows = reach;
      known.key.set(inputs);
    }
    p.reach = known.rows;
    // A group's rows, and the rows its taps reach before and after it.
    if (p.reach <= kMostReach) p.window = kRowGroup + 2 * p.reach;
  }
  return p;
}

namespace {

// The calling thread's column tables and the rows the planes hold, kept between frames
// and made again only when what they are made from changes.
struct ColumnTables {
  ColumnTaps red, blue;
  std::vector<float> dx2;
  std::vector<std::uint8_t> shared;
  std::vector<std::size_t> rows;
  TableKey<1> dx2_key;   // width
  TableKey<4> taps_key;  // width, lanes, magnifications
  TableKey<4> rows_key;  // height, band, magnifications
};

ColumnTables& column_tables() {
  thread_local ColumnTables t;
  return t;
}

// Source row `row` (RGBA) sampled at the red and blue taps into red and blue (w each).
void sample_source_row(const LensPlan& p, const float* row, float* red, float* blue,
                       lanes::Path path) {
  float* split_red = scratch(0, p.w);
  float* split_blue = scratch(1, p.w);
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    split_red_blue<V>(row, split_red, split_blue, p.w);
    sample_row<V>(split_red, *p.red_taps, red, p.w);
    sample_row<V>(split_blue, *p.blue_taps, blue, p.w);
  });
}

// The samples of source row r for a row of the window's band: its own band's from the
// ring, another band's from the plane.
const float* source(const LensPlan& p, const LensWindow& win, const float* plane,
                    const float* ring, std::size_t r) {
  if (r >= win.y0 && r < win.y1) return ring + (r % p.window) * p.w;
  return plane + r * p.w;
}

// The lens on one row: red and blue from the sampled source rows between the row's two
// neighbouring source rows, then the corner blend with the row's blurred copy.
template <class V>
KN_LANE void lens_pixels(const LensPlan& p, const LensWindow& win, float* row, std::size_t y,
                         const float* blurred) {
  const float dy = static_cast<float>(y) - p.cy;
  const float dy2 = dy * dy;
  const RowTaps taps = p.aberration ? row_taps(p, y) : RowTaps{};
  const Tap& tr = taps.red;
  const Tap& tb = taps.blue;
  const float* r0 = p.aberration ? source(p, win, p.red, win.red, tr.i0) : nullptr;
  const float* r1 = p.aberration ? source(p, win, p.red, win.red, tr.i1) : nullptr;
  const float* b0 = p.aberration ? source(p, win, p.blue, win.blue, tb.i0) : nullptr;
  const float* b1 = p.aberration ? source(p, win, p.blue, win.blue, tb.i1) : nullptr;
  each_block<V>(p.w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    Pixels<T> q = load_px<T>(row + x * 4);
    if (p.aberration) {
      q.r = (1.0f - tr.f) * lanes::load<T>(r0 + x) + tr.f * lanes::load<T>(r1 + x);
      q.b = (1.0f - tb.f) * lanes::load<T>(b0 + x) + tb.f * lanes::load<T>(b1 + x);
    }
    if (p.soften) {
      const T q_r = lanes::sqrt(lanes::load<T>(p.dx2 + x) + dy2) / p.max_r;
      const T k = lanes::clamp((q_r * q_r) * p.cs, 0.0f, 1.0f);
      const auto blend = k > 0.0001f;
      const Pixels<T> s = load_px<T>(blurred + x * 4);
      q.r = lanes::sel(blend, (1.0f - k) * q.r + k * s.r, q.r);
      q.g = lanes::sel(blend, (1.0f - k) * q.g + k * s.g, q.g);
      q.b = lanes::sel(blend, (1.0f - k) * q.b + k * s.b, q.b);
    }
    store_px(row + x * 4, q);
  });
}

}  // namespace

std::size_t lens_band_rows(std::size_t h) {
  return pool::even_rounds_job_size(h, kLeastLensBand, kMostLensBand, pool::max_threads());
}

void lens_prepare(LensPlan& p, const ImageBuf& image, std::size_t band, lanes::Path path) {
  const std::size_t w = p.w;
  const std::size_t h = p.h;
  ColumnTables& t = column_tables();
  if (!t.dx2_key.same({w})) {
    t.dx2_key.forget();
    fit(t.dx2, w);
    for (std::size_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) - p.cx;
      t.dx2[x] = dx * dx;
    }
    t.dx2_key.set({w});
  }
  p.dx2 = t.dx2.data();
  if (!p.aberration) return;
  const std::size_t n = lanes::lane_count<lanes::Path::Sixteen>(path);
  const TableKey<4>::Inputs columns = {w, n, key_bits(p.grow), key_bits(p.shrink)};
  if (!t.taps_key.same(columns)) {
    t.taps_key.forget();
    fill_taps(t.red, w, n, [&](std::size_t x) {
      return tap(p.cx + (static_cast<float>(x) - p.cx) * p.grow, w);
    });
    fill_taps(t.blue, w, n, [&](std::size_t x) {
      return tap(p.cx + (static_cast<float>(x) - p.cx) * p.shrink, w);
    });
    t.taps_key.set(columns);
  }
  p.red_taps = &t.red;
  p.blue_taps = &t.blue;
  // The source rows that a row of another band reads go into the planes before any row
  // of the frame changes; all of them when the rows' taps reach too far for a ring.
  p.band = p.window != 0 ? band : 0;
  const TableKey<4>::Inputs rows = {h, p.band, key_bits(p.grow), key_bits(p.shrink)};
  if (!t.rows_key.same(rows)) {
    t.rows_key.forget();
    fit(t.shared, h);
    for (std::size_t y = 0; y < h; ++y) t.shared[y] = p.band == 0 ? 1 : 0;
    if (p.band != 0) {
      for (std::size_t y = 0; y < h; ++y) {
        each_source_row(row_taps(p, y), [&](std::size_t r) {
          if (r / p.band != y / p.band) t.shared[r] = 1;
        });
      }
    }
    t.rows.clear();
    for (std::size_t y = 0; y < h; ++y) {
      if (t.shared[y] != 0) t.rows.push_back(y);
    }
    t.rows_key.set(rows);
  }
  p.red = kept_plane(kRedPlane, w * h);
  p.blue = kept_plane(kBluePlane, w * h);
  const float* data = image.data.data();
  const LensPlan& plan = p;
  pool::parallel_rows(t.rows.size(), [&](std::size_t k) {
    const std::size_t y = t.rows[k];
    sample_source_row(plan, data + y * w * 4, plan.red + y * w, plan.blue + y * w, path);
  });
}

LensWindow::LensWindow(const LensPlan& p, const float* frame_rows, std::size_t first)
    : frame(frame_rows), y0(first), next(first) {
  if (p.aberration && p.band != 0) {
    y1 = p.h - first < p.band ? p.h : first + p.band;
    red = scratch(4, p.window * p.w);
    blue = scratch(5, p.window * p.w);
  } else {
    y1 = first;  // an empty band: every source row from the planes
  }
}

void lens_rows(const LensPlan& p, float* rows, std::size_t y0, std::size_t count,
               LensWindow& win, lanes::Path path) {
  // The band's source rows that these rows read, and the rows themselves, sampled
  // before they change.
  if (win.y1 > win.y0) {
    std::size_t need = y0 + count;
    for (std::size_t k = 0; k < count; ++k) {
      each_source_row(row_taps(p, y0 + k), [&](std::size_t r) {
        if (r >= need && r < win.y1) need = r + 1;
      });
    }
    for (; win.next < need; ++win.next) {
      const std::size_t r = win.next;
      const std::size_t slot = (r % p.window) * p.w;
      sample_source_row(p, win.frame + r * p.w * 4, win.red + slot, win.blue + slot, path);
    }
  }
  // The corner blur reads the rows as they came in: R, G and B (and alpha, unused) of
  // every pixel filtered side by side, twice.
  const std::size_t stride = p.w * 4;
  float* blurred = nullptr;
  if (p.soften) {
    float* tmp = scratch(0, count * stride);
    blurred = scratch(1, count * stride);
    box_rows_twice<lanes::F4>(rows, tmp, blurred, stride, count, p.w, p.radius, path);
  }
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < count; ++k) {
      lens_pixels<typename decltype(width)::type>(p, win, rows + k * stride, y0 + k,
                                                  blurred ? blurred + k * stride : nullptr);
    }
  });
}

void apply_lens(ImageBuf& image, const CamcorderResolved& res, const Frame& f) {
  LensPlan p = lens_plan(res, f, image.width, image.height);
  if (!p.on) return;
  const lanes::Path path = lanes::path();
  const std::size_t band = lens_band_rows(image.height);
  lens_prepare(p, image, band, path);
  float* data = image.data.data();
  const std::size_t stride = image.width * 4;
  each_lens_band(p, data, image.height, band, [&](std::size_t y, std::size_t n, LensWindow& win) {
    lens_rows(p, data + y * stride, y, n, win, path);
  });
}

}  // namespace kinoro::camcorder
