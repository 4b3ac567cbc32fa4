#pragma once
// Scan lines side by side on vector lanes. The filters that run along a line (box passes,
// smear) carry a running value from one column to the next, so a line cannot be cut
// into lanes; instead a group of as many lines as a vector has lanes is held with
// element x the vector of column x of every line, line r in lane r. Each lane then does
// exactly what the one-line form does on its own line. A group of plain floats is one
// line, so the same code is the one-line form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::vhs {

// Tests run every lane path in one process through lanes::on_path.
using lanes::on_path;

// Lane r of v (for a plain float, v itself), read and written.
template <class V>
KN_LANE float lane(const V& v, std::size_t r) {
  if constexpr (std::is_same_v<V, float>) {
    return v;
  } else {
    return v[r];
  }
}
template <class V>
KN_LANE void set_lane(V& v, std::size_t r, float value) {
  if constexpr (std::is_same_v<V, float>) {
    v = value;
  } else {
    v[r] = value;
  }
}

// A vector of pixels as lanes::load_pixels orders them (for eight lanes the pixels 0, 2,
// 4, 6, 1, 3, 5, 7) put in column order (kToColumns), or back.
template <bool kToColumns, class V>
KN_LANE V reorder(V v) {
  if constexpr (lanes::kWidth<V> == 8 && kToColumns) {
    return __builtin_shufflevector(v, v, 0, 4, 1, 5, 2, 6, 3, 7);
  } else if constexpr (lanes::kWidth<V> == 8) {
    return __builtin_shufflevector(v, v, 0, 2, 4, 6, 1, 3, 5, 7);
  } else {
    return v;
  }
}
// kWidth<V> whole RGBA pixels at p as one vector per channel, and back (alpha as it
// came): lanes::load_pixels and store_pixels, whose lanes in_column_order puts in column
// order; sixteen lanes come in the pixels' own order, taken apart and put together by
// four two-register shuffles each way.
template <class V>
KN_LANE void load_pixels(const float* p, V& r, V& g, V& b, V& a) {
  if constexpr (lanes::kWidth<V> == 16) {
    const V v0 = lanes::load<V>(p);
    const V v1 = lanes::load<V>(p + 16);
    const V v2 = lanes::load<V>(p + 32);
    const V v3 = lanes::load<V>(p + 48);
    // Red and green (blue and alpha) of pixels 0..7, then of pixels 8..15.
    const V rg_lo = __builtin_shufflevector(v0, v1, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17,
                                            21, 25, 29);
    const V rg_hi = __builtin_shufflevector(v2, v3, 0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17,
                                            21, 25, 29);
    const V ba_lo = __builtin_shufflevector(v0, v1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15,
                                            19, 23, 27, 31);
    const V ba_hi = __builtin_shufflevector(v2, v3, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15,
                                            19, 23, 27, 31);
    r = __builtin_shufflevector(rg_lo, rg_hi, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22,
                                23);
    g = __builtin_shufflevector(rg_lo, rg_hi, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28,
                                29, 30, 31);
    b = __builtin_shufflevector(ba_lo, ba_hi, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22,
                                23);
    a = __builtin_shufflevector(ba_lo, ba_hi, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28,
                                29, 30, 31);
  } else {
    lanes::load_pixels(p, r, g, b, a);
  }
}
template <class V>
KN_LANE void store_pixels(float* p, V r, V g, V b, V a) {
  if constexpr (lanes::kWidth<V> == 16) {
    // Red beside green (blue beside alpha) for pixels 0..7, then 8..15.
    const V rg_lo = __builtin_shufflevector(r, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22,
                                            7, 23);
    const V rg_hi = __builtin_shufflevector(r, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29,
                                            14, 30, 15, 31);
    const V ba_lo = __builtin_shufflevector(b, a, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22,
                                            7, 23);
    const V ba_hi = __builtin_shufflevector(b, a, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29,
                                            14, 30, 15, 31);
    lanes::store(p, V(__builtin_shufflevector(rg_lo, ba_lo, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20,
                                              21, 6, 7, 22, 23)));
    lanes::store(p + 16, V(__builtin_shufflevector(rg_lo, ba_lo, 8, 9, 24, 25, 10, 11, 26, 27, 12,
                                                   13, 28, 29, 14, 15, 30, 31)));
    lanes::store(p + 32, V(__builtin_shufflevector(rg_hi, ba_hi, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5,
                                                   20, 21, 6, 7, 22, 23)));
    lanes::store(p + 48, V(__builtin_shufflevector(rg_hi, ba_hi, 8, 9, 24, 25, 10, 11, 26, 27, 12,
                                                   13, 28, 29, 14, 15, 30, 31)));
  } else {
    lanes::store_pixels(p, r, g, b, a);
  }
}

// The image's pixels come from memory (the stage before wrote the whole frame) and a
// line touches each of them once, so a line's loads would wait on every cache line in
// turn: ask for the kAheadPixels pixels on from p, the kWidth<V> RGBA pixels a step is
// about to take, to be read (kWrite false) or rewritten, kept from the second cache level
// out until the line reaches them.
inline constexpr std::size_t kAheadPixels = 256;
template <class V, bool kWrite>
KN_LANE void ask_ahead(const float* p) {
  constexpr std::size_t floats = 4 * lanes::kWidth<V>;
  constexpr auto keep = cache::Keep::kSecondLevel;
  if constexpr (kWrite) {
    cache::span_to_write<keep>(p, floats, 4 * kAheadPixels);
  } else {
    cache::span_to_read<keep>(p, floats, 4 * kAheadPixels);
  }
}

template <class V>
KN_LANE V in_column_order(V v) {
  return reorder<true>(v);
}
template <class V>
KN_LANE V in_pixel_order(V v) {
  return reorder<false>(v);
}

// Columns 0..n of the lines rows[0..W) into the group g of n elements.
template <class V>
KN_LANE void to_group(const float* const* rows, V* g, std::size_t n) {
  constexpr std::size_t W = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (W > 1) {
    for (; x + W <= n; x += W) {
      V t[W];
      for (std::size_t r = 0; r < W; ++r) t[r] = lanes::load<V>(rows[r] + x);
      lanes::transpose_square(t);
      for (std::size_t c = 0; c < W; ++c) g[x + c] = t[c];
    }
  }
  for (; x < n; ++x) {
    for (std::size_t r = 0; r < W; ++r) set_lane(g[x], r, rows[r][x]);
  }
}

// The group g of n elements back into its first `lines` lines rows[0..lines), as their
// columns at..at + n.
template <class V>
KN_LANE void from_group(const V* g, float* const* rows, std::size_t n, std::size_t lines,
                        std::size_t at = 0) {
  constexpr std::size_t W = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (W > 1) {
    for (; x + W <= n; x += W) {
      V t[W];
      for (std::size_t c = 0; c < W; ++c) t[c] = g[x + c];
      lanes::transpose_square(t);
      for (std::size_t r = 0; r < lines; ++r) lanes::store(rows[r] + at + x, t[r]);
    }
  }
  for (; x < n; ++x) {
    for (std::size_t r = 0; r < lines; ++r) rows[r][at + x] = lane(g[x], r);
  }
}

// Lines begin..end of P planes (line begin + k of plane p at lines[p][k]) in groups of W:
// fn(first, count, rows) for each group of `count` lines from line `first`, rows[p][r]
// holding plane p's line first + r (the group's last line again in the lanes past it).
template <class V, std::size_t P, class Fn>
KN_LANE void for_each_group(const std::array<float* const*, P>& lines, std::size_t begin,
                            std::size_t end, Fn&& fn) {
  constexpr std::size_t W = lanes::kWidth<V>;
  for (std::size_t first = begin; first < end; first += W) {
    const std::size_t count = end - first < W ? end - first : W;
    float* rows[P][W];
    for (std::size_t p = 0; p < P; ++p) {
      for (std::size_t r = 0; r < W; ++r) {
        rows[p][r] = lines[p][first - begin + (r < count ? r : count - 1)];
      }
    }
    fn(first, count, rows);
  }
}

// Pieces of one block of work space, each starting on a 64-byte boundary (the base must
// be one): groups of vectors index it directly.
class Carve {
 public:
  explicit Carve(float* base) : next_(base) {}
  // Floats needed for pieces of these sizes.
  static std::size_t size(std::size_t n) { return (n + 15) / 16 * 16; }
  float* floats(std::size_t n) {
    float* p = next_;
    next_ += size(n);
    return p;
  }
  template <class V>
  V* group(std::size_t n) {
    return reinterpret_cast<V*>(floats(n * lanes::kWidth<V>));
  }

 private:
  float* next_;
};

}  // namespace kinoro::vhs
