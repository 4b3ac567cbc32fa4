// The box filter the stages share (the lens's corner blur, the edges' sharpening): running
// sums along rows, several rows side by side; and the radius of a blur in pixels.

#include <cstring>
#include <type_traits>

#include "kinoro/common/detail/exact_divide.h"
#include "kinoro/common/numerics.h"
#include "stages.h"

namespace kinoro::camcorder {

std::size_t radius_px(float v) {
  const float r = num::max_num(num::round_away(v), 1.0f);  // NaN gives 1
  return static_cast<std::size_t>(num::to_u32(r));
}

// The running sum of a box filter of radius rr (already clipped to the row) along the
// elements 0 .. last of one row, a step at a time: `sum` is the sum over the window of
// the element the chain stands at, not yet divided by the width, and advance(x, at)
// moves the window from element x to x + 1 (at(i) gives element i). The window enters
// at x + rr + 1 and leaves at x − rr, both clamped into the row; advance_inside skips the
// clamps where neither applies (rr < x and x + rr + 1 < last).
template <class V>
struct BoxChain {
  std::size_t rr, last;
  V sum{};

  // The window of element 0: element 0 repeated before the row (and the last one after
  // it, where the window is wider than the row).
  template <class At>
  KN_LANE void start(At&& at) {
    const std::size_t top = last < rr ? last : rr;
    sum = at(0) * static_cast<float>(rr + 1);
    for (std::size_t i = 1; i <= top; ++i) sum = sum + at(i);
    if (rr > last) sum = sum + at(last) * static_cast<float>(rr - last);
  }
  template <class At>
  KN_LANE void advance(std::size_t x, At&& at) {
    const std::size_t in = x + rr + 1 < last ? x + rr + 1 : last;
    sum = sum + (at(in) - at(x > rr ? x - rr : 0));
  }
  template <class At>
  KN_LANE void advance_inside(std::size_t x, At&& at) {
    sum = sum + (at(x + rr + 1) - at(x - rr));
  }
  // advance_inside where kInside says so (std::true_type), advance elsewhere.
  template <class At, bool kInside>
  KN_LANE void advance(std::size_t x, At&& at, std::bool_constant<kInside>) {
    if constexpr (kInside) {
      advance_inside(x, at);
    } else {
      advance(x, at);
    }
  }
  bool inside(std::size_t x) const { return x > rr && x + rr + 1 < last; }
};

// The running sums of a box filter of radius rr (already clipped to the row) along n
// elements of K rows: at(k, i) is element i of row k, and put(k, x, sum) receives row
// k's sum over the window of element x, not yet divided by the width. The rows' sums
// are independent chains, taken in turn so that each one's additions overlap the
// others'; in the middle of the row neither end of the window needs the clamp. Returns
// the rows' last sums added together, the check FixedDivisor::divide_line asks for: a
// running sum that was once infinite or NaN stays so, and so does the total (a total
// of finite sums that overflows only sends the line to the true division).
template <class V, std::size_t K, class At, class Put>
KN_LANE V box_sums(std::size_t n, std::size_t rr, At&& at, Put&& put) {
  BoxChain<V> chain[K];
  for (std::size_t k = 0; k < K; ++k) {
    chain[k] = BoxChain<V>{rr, n - 1};
    chain[k].start([&](std::size_t i) __attribute__((always_inline)) { return at(k, i); });
  }
  std::size_t x = 0;
  const auto step = [&](auto inside) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < K; ++k) {
      put(k, x, chain[k].sum);
      chain[k].advance(
          x, [&](std::size_t i) __attribute__((always_inline)) { return at(k, i); }, inside);
    }
  };
  for (; x < n && x <= rr; ++x) step(std::false_type{});
  for (; x + rr + 1 < n - 1; ++x) step(std::true_type{});
  for (; x < n; ++x) step(std::false_type{});
  V total = chain[0].sum;
  for (std::size_t k = 1; k < K; ++k) total = total + chain[k].sum;
  return total;
}

// The radius of a box filter along n elements as it is used: at most max(n − 1, 1).
std::size_t clipped_radius(std::size_t n, std::size_t r) {
  const std::size_t most = n > 1 ? n - 1 : 1;
  return r < most ? r : most;
}

// Four rows of whole pixels packed on lanes L of sixteen or eight floats: an element's
// sixteen floats (the pixel of row 0, then of rows 1, 2 and 3) in kPackedVectors<L>
// vectors, vector c holding the pixels of rows c w/4 .. (c + 1) w/4 - 1 for w lanes. Each
// vector is a chain of running sums of its own.
template <class L>
inline constexpr std::size_t kPackedVectors = 16 / lanes::kWidth<L>;

// Vector c of element i of the four rows at p.
template <class L>
KN_LANE L pack_rows(const float* const* p, std::size_t i, std::size_t c) {
  using V = lanes::F4;
  const auto two = [&](std::size_t k) __attribute__((always_inline)) {
    return lanes::F8(__builtin_shufflevector(lanes::load<V>(p[k] + i * 4),
                                             lanes::load<V>(p[k + 1] + i * 4), 0, 1, 2, 3, 4, 5,
                                             6, 7));
  };
  if constexpr (lanes::kWidth<L> == 8) {
    return two(2 * c);
  } else {
    static_assert(lanes::kWidth<L> == 16);
    const lanes::F8 lo = two(0);
    const lanes::F8 hi = two(2);
    return L(__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  }
}
// Vector c back to element x of its rows at p.
template <class L>
KN_LANE void unpack_rows(L v, float* const* p, std::size_t x, std::size_t c) {
  using V = lanes::F4;
  constexpr std::size_t w = lanes::kWidth<L>;
  lanes::store(p[w / 4 * c] + x * 4, V(__builtin_shufflevector(v, v, 0, 1, 2, 3)));
  lanes::store(p[w / 4 * c + 1] + x * 4, V(__builtin_shufflevector(v, v, 4, 5, 6, 7)));
  if constexpr (w == 16) {
    lanes::store(p[2] + x * 4, V(__builtin_shufflevector(v, v, 8, 9, 10, 11)));
    lanes::store(p[3] + x * 4, V(__builtin_shufflevector(v, v, 12, 13, 14, 15)));
  }
}

// One box pass of radius rr (already clipped) over n elements of four rows packed on
// lanes L: at(c, i) gives vector c of element i, put(c, x, mean) takes vector c of the
// mean of x's window, each quotient what sum / width gives.
template <class L, class At, class Put>
KN_LANE void packed_pass(std::size_t n, std::size_t rr, lanes::FixedDivisor divisor, At&& at,
                         Put&& put) {
  divisor.divide_line<L>([&](auto quotient) __attribute__((always_inline)) {
    return box_sums<L, kPackedVectors<L>>(
        n, rr, at, [&](std::size_t c, std::size_t x, L sum) __attribute__((always_inline)) {
          put(c, x, quotient(sum));
        });
  });
}

// Both passes of four rows of whole pixels (s, rows of src) packed on lanes L, the first
// pass's elements kept packed at `packed` (sixteen floats an element) for the second,
// whose results go to the rows at d.
template <class L>
KN_LANE void packed_pixel_passes(const float* const* s, float* packed, float* const* d,
                                 std::size_t n, std::size_t rr, lanes::FixedDivisor divisor) {
  constexpr std::size_t w = lanes::kWidth<L>;
  // Local copies: read through the closures, the pointers were loaded again after every
  // store (a vector store may alias anything).
  const float* const src[4] = {s[0], s[1], s[2], s[3]};
  float* const dst[4] = {d[0], d[1], d[2], d[3]};
  float* const keep = packed;
  packed_pass<L>(
      n, rr, divisor,
      [&](std::size_t c, std::size_t i) __attribute__((always_inline)) {
        return pack_rows<L>(src, i, c);
      },
      [&](std::size_t c, std::size_t x, L v) __attribute__((always_inline)) {
        lanes::store(keep + x * 16 + c * w, v);
      });
  packed_pass<L>(
      n, rr, divisor,
      [&](std::size_t c, std::size_t i) __attribute__((always_inline)) {
        return lanes::load<L>(keep + i * 16 + c * w);
      },
      [&](std::size_t c, std::size_t x, L v) __attribute__((always_inline)) {
        unpack_rows<L>(v, dst, x, c);
      });
}

// Whether the lanes of `path` pack four rows of whole pixels: sixteen and eight do.
bool packs_pixel_rows(lanes::Path path) {
  return path == lanes::Path::Sixteen || path == lanes::Path::Eight;
}

// f.template operator()<L>() on the lanes L of `path`, one that packs_pixel_rows.
template <class F>
void on_packing_lanes(lanes::Path path, F&& f) {
  lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
    using L = typename decltype(lane)::type;
    if constexpr (lanes::kWidth<L> >= 8) f.template operator()<L>();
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
  if constexpr (s == 4 && K == 4) {
    // Four rows of whole pixels, packed on the lanes that take them.
    if (packs_pixel_rows(path)) {
      on_packing_lanes(path, [&]<class L>() __attribute__((always_inline)) {
        packed_pass<L>(
            n, rr, divisor,
            [&](std::size_t c, std::size_t i) __attribute__((always_inline)) {
              return pack_rows<L>(src, i, c);
            },
            [&](std::size_t c, std::size_t x, L v) __attribute__((always_inline)) {
              unpack_rows<L>(v, dst, x, c);
            });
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

// box_rows<V> twice over `rows` rows: with `packed`, each group of up to four rows goes to
// four(s, t, d), its four source rows (a shorter group's last row repeated in the place
// of the rows it lacks) and its parts of tmp and dst, which hold four rows (the rows a
// group lacks left holding no particular values); without `packed`, or with nothing to
// filter, every row takes box_rows twice.
template <class V, class Four>
void rows_twice(const float* src, float* tmp, float* dst, std::size_t stride, std::size_t rows,
                std::size_t n, std::size_t r, lanes::Path path, bool packed, Four&& four) {
  if (!packed || n == 0 || r == 0) {
    box_rows<V>(src, tmp, stride, rows, n, r, path);
    box_rows<V>(tmp, dst, stride, rows, n, r, path);
    return;
  }
  for (std::size_t y = 0; y < rows; y += kRowGroup) {
    const std::size_t m = rows - y < kRowGroup ? rows - y : kRowGroup;
    const float* s[kRowGroup];
    for (std::size_t k = 0; k < kRowGroup; ++k) s[k] = src + (y + (k < m ? k : m - 1)) * stride;
    four(s, tmp + y * stride, dst + y * stride);
  }
}

// box_rows_twice of whole pixels: on the AVX-512 and AVX2 paths a group of four rows keeps
// its first pass packed on sixteen or eight lanes in its part of tmp (sixteen floats an
// element, n × 16 <= 4 × stride), read back by the second without unpacking.
void pixel_rows_twice(const float* src, float* tmp, float* dst, std::size_t stride,
                      std::size_t rows, std::size_t n, std::size_t r, lanes::Path path) {
  const std::size_t rr = clipped_radius(n, r);
  const lanes::FixedDivisor divisor(static_cast<float>(2 * rr + 1));
  const auto four = [&](const float* const* s, float* t, float* d) {
    float* const to[4] = {d, d + stride, d + 2 * stride, d + 3 * stride};
    on_packing_lanes(path, [&]<class L>() __attribute__((always_inline)) {
      packed_pixel_passes<L>(s, t, to, n, rr, divisor);
    });
  };
  rows_twice<lanes::F4>(src, tmp, dst, stride, rows, n, r, path, packs_pixel_rows(path), four);
}

// Four rows of single values (row k at src[k]) as n elements of four lanes at packed
// (element i holding the rows' values at i), and back (row k to dst + k × stride).
void pack_four(const float* const* src, float* packed, std::size_t n) {
  using V = lanes::F4;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V v0 = lanes::load<V>(src[0] + i), v1 = lanes::load<V>(src[1] + i);
    V v2 = lanes::load<V>(src[2] + i), v3 = lanes::load<V>(src[3] + i);
    lanes::transpose4(v0, v1, v2, v3);
    lanes::store(packed + i * 4, v0);
    lanes::store(packed + i * 4 + 4, v1);
    lanes::store(packed + i * 4 + 8, v2);
    lanes::store(packed + i * 4 + 12, v3);
  }
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < 4; ++k) packed[i * 4 + k] = src[k][i];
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

// Elements of the first pass divided at a time in single_rows_twice: the second pass
// runs that many and the radius behind it, reading only quotients already made.
constexpr std::size_t kDividedRun = 64;

// box_rows_twice of single values: on the lane paths four rows side by side on four lanes,
// one chain a pass for the four, packed into tmp's and dst's parts for the group (4 × n <=
// 4 × stride floats each) and unpacked into dst at the end; the running sums of a pass are
// divided on the widest lanes, the first pass's a run of kDividedRun elements at a time.
// Each pass is one chain of additions: the second runs in the same loop as the first,
// behind it, so that the two chains' additions overlap.
void single_rows_twice(const float* src, float* tmp, float* dst, std::size_t stride,
                       std::size_t rows, std::size_t n, std::size_t r, lanes::Path path) {
  using V = lanes::F4;
  const std::size_t rr = clipped_radius(n, r);
  const lanes::FixedDivisor divisor(static_cast<float>(2 * rr + 1));
  // The sums of `count` elements from `from` at `at`, each divided in place.
  const auto divide = [&](float* at, std::size_t from, std::size_t count) {
    lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
      lanes::map<typename decltype(lane)::type>(
          at + from * 4, at + from * 4, count * 4,
          [&](auto v) __attribute__((always_inline)) { return divisor.divide(v); });
    });
  };
  const auto load_at = [](const float* p) {
    return [p](std::size_t i) __attribute__((always_inline)) { return lanes::load<V>(p + i * 4); };
  };
  // Both passes, t into d and d back into t: the second runs `lag` elements behind the
  // first, which has divided every element before the run it is in, and the second's
  // windows reach at most rr + 1 elements ahead of it.
  const std::size_t lag = ((rr + 1 + kDividedRun - 1) / kDividedRun + 1) * kDividedRun;
  const auto both = [&](float* t, float* d) {
    const auto first_in = load_at(t);
    const auto second_in = load_at(d);
    BoxChain<V> first{rr, n - 1};
    BoxChain<V> second{rr, n - 1};
    first.start(first_in);
    // The chain's sum for element x stored at `to`, then its window moved on.
    const auto step = [](BoxChain<V>& chain, float* to, std::size_t x, const auto& at,
                         auto inside) __attribute__((always_inline)) {
      lanes::store(to + x * 4, chain.sum);
      chain.advance(x, at, inside);
    };
    const auto first_step = [&](std::size_t x, auto inside) __attribute__((always_inline)) {
      step(first, d, x, first_in, inside);
    };
    const auto second_step = [&](std::size_t x, auto inside) __attribute__((always_inline)) {
      step(second, t, x, second_in, inside);
    };
    for (std::size_t x0 = 0; x0 < n + lag; x0 += kDividedRun) {
      const std::size_t end = x0 + kDividedRun;
      if (x0 == lag) second.start(second_in);
      if (x0 >= lag && first.inside(x0) && first.inside(end - 1) && second.inside(x0 - lag)) {
        // The whole run inside the row for both passes (the second's behind the first's).
        for (std::size_t x = x0; x < end; ++x) {
          first_step(x, std::true_type{});
          second_step(x - lag, std::true_type{});
        }
      } else if (x0 >= lag) {
        const std::size_t to = end - lag < n ? end - lag : n;
        std::size_t x = x0;
        for (; x < end && x < n; ++x) {
          first_step(x, std::false_type{});
          second_step(x - lag, std::false_type{});
        }
        for (; x - lag < to; ++x) second_step(x - lag, std::false_type{});
      } else {
        for (std::size_t x = x0; x < end && x < n; ++x) first_step(x, std::false_type{});
      }
      if (x0 < n) divide(d, x0, end < n ? kDividedRun : n - x0);
    }
    divide(t, 0, n);
  };
  rows_twice<float>(src, tmp, dst, stride, rows, n, r, path, path != lanes::Path::One,
                    [&](const float* const* s, float* t, float* d) {
                      pack_four(s, t, n);
                      both(t, d);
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

}  // namespace kinoro::camcorder
