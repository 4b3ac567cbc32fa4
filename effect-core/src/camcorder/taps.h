#pragma once
// Sampling a channel along a row at positions that are the same on every row (the
// lens's magnified columns, the registration's shifted ones): the two neighbours and the
// weight of every column are worked out once (and kept while the frames' inputs stay the
// same), and the row sampled on vector lanes, with plain loads for the blocks of lanes
// whose neighbours are consecutive.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stages.h"

namespace kinoro::camcorder {

// The taps of every column of a row, and per block of lanes whether its columns read
// consecutive samples (i0 = the block's first i0 + k, i1 = i0 + 1).
struct ColumnTaps {
  std::vector<std::uint32_t> i0, i1;
  std::vector<float> f;
  std::vector<std::uint8_t> run;
};

template <class T>
void fit(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

// The inputs that a table kept between frames was last made from, floats bit for bit:
// a frame whose inputs are all the same takes the table as it is.
template <std::size_t N>
class TableKey {
 public:
  using Inputs = std::array<std::uint64_t, N>;
  bool same(const Inputs& now) const { return made_ && now == last_; }
  // Called before the table starts to change, so that a remake cut short (by a failed
  // allocation) is never taken for a table made from the old inputs.
  void forget() { made_ = false; }
  // Called once the table is made from `now`.
  void set(const Inputs& now) {
    last_ = now;
    made_ = true;
  }

 private:
  Inputs last_{};
  bool made_ = false;
};
inline std::uint64_t key_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The taps of every column x < w from at(x), and the runs of blocks of n lanes.
template <class At>
void fill_taps(ColumnTaps& t, std::size_t w, std::size_t n, At at) {
  fit(t.i0, w);
  fit(t.i1, w);
  fit(t.f, w);
  fit(t.run, w / n + 1);
  for (std::size_t x = 0; x < w; ++x) {
    const Tap k = at(x);
    t.i0[x] = static_cast<std::uint32_t>(k.i0);
    t.i1[x] = static_cast<std::uint32_t>(k.i1);
    t.f[x] = k.f;
  }
  for (std::size_t b = 0; b * n + n <= w; ++b) {
    bool run = true;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t x = b * n + k;
      run = run && t.i0[x] == t.i0[b * n] + k && t.i1[x] == t.i0[x] + 1;
    }
    t.run[b] = run ? 1 : 0;
  }
}

// One channel of a row (c, contiguous) sampled at the column taps:
// out[x] = (1 − f) × c[i0] + f × c[i1], the row's two neighbours of each column.
template <class V>
KN_LANE void sample_row(const float* c, const ColumnTaps& t, float* out, std::size_t w) {
  constexpr std::size_t n = lanes::kWidth<V>;
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    T a{}, b{};
    if constexpr (lanes::kWidth<T> == 1) {
      a = c[t.i0[x]];
      b = c[t.i1[x]];
    } else if (t.run[x / n] != 0) {
      a = lanes::load<T>(c + t.i0[x]);
      b = lanes::load<T>(c + t.i0[x] + 1);
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        a[k] = c[t.i0[x + k]];
        b[k] = c[t.i1[x + k]];
      }
    }
    const T fx = lanes::load<T>(t.f.data() + x);
    lanes::store(out + x, (1.0f - fx) * a + fx * b);
  });
}

// Red and blue of an RGBA row as two rows of w.
template <class V>
KN_LANE void split_red_blue(const float* row, float* red, float* blue, std::size_t w) {
  each_block<V>(w, [&](auto width, std::size_t x) __attribute__((always_inline)) {
    using T = typename decltype(width)::type;
    const Pixels<T> q = load_px<T>(row + x * 4);
    lanes::store(red + x, q.r);
    lanes::store(blue + x, q.b);
  });
}

}  // namespace kinoro::camcorder
