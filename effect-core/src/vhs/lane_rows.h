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
#include <utility>

#include "kinoro/common/lanes.h"

namespace kinoro::vhs {

// Tests run every lane path in one process through lanes::on_path.
using lanes::on_path;

namespace turn {
// One step of the turn on rows a and b, s rows apart: the s × s blocks off the diagonal of
// their pair of blocks change places (lane j of the new a is b's lane j − s where j has
// the bit s, and the new b is a's lane j + s where j has not).
template <int S, int W, int... J, class V>
KN_LANE void swap_blocks(V& a, V& b, std::integer_sequence<int, J...>) {
  const V lo = __builtin_shufflevector(a, b, ((J & S) != 0 ? W + J - S : J)...);
  const V hi = __builtin_shufflevector(a, b, ((J & S) != 0 ? W + J : J + S)...);
  a = lo;
  b = hi;
}
template <int S, class V>
KN_LANE void step(V* v) {
  constexpr int W = static_cast<int>(lanes::kWidth<V>);
  for (int k = 0; k < W; ++k) {
    if ((k & S) == 0) swap_blocks<S, W>(v[k], v[k + S], std::make_integer_sequence<int, W>{});
  }
}
}  // namespace turn

// The W × W block v[0..W) (v[r] holding W columns of line r) turned so that v[c] holds
// column c of every line, line r in lane r: blocks of 8, 4, 2 and 1 lanes change places in
// turn. The turn is its own inverse.
template <class V>
KN_LANE void transpose_square(V* v) {
  constexpr std::size_t W = lanes::kWidth<V>;
  if constexpr (W >= 16) turn::step<8>(v);
  if constexpr (W >= 8) turn::step<4>(v);
  if constexpr (W >= 4) {
    turn::step<2>(v);
    turn::step<1>(v);
  }
}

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
      transpose_square(t);
      for (std::size_t c = 0; c < W; ++c) g[x + c] = t[c];
    }
  }
  for (; x < n; ++x) {
    for (std::size_t r = 0; r < W; ++r) set_lane(g[x], r, rows[r][x]);
  }
}

// The group g of n elements back into its first `lines` lines rows[0..lines).
template <class V>
KN_LANE void from_group(const V* g, float* const* rows, std::size_t n, std::size_t lines) {
  constexpr std::size_t W = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (W > 1) {
    for (; x + W <= n; x += W) {
      V t[W];
      for (std::size_t c = 0; c < W; ++c) t[c] = g[x + c];
      transpose_square(t);
      for (std::size_t r = 0; r < lines; ++r) lanes::store(rows[r] + x, t[r]);
    }
  }
  for (; x < n; ++x) {
    for (std::size_t r = 0; r < lines; ++r) rows[r][x] = lane(g[x], r);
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
