#pragma once
// The box blurs of the softness and the glows. The blurs are running sums along each row
// or column of one-sample planes (R, G and B of the softness each in a plane of their
// own); vectors only ever hold independent rows or columns, so every sample gets exactly
// the arithmetic of the one-at-a-time sum.
//
// A row pass blurs as many rows at once as a vector has lanes: the rows of a group are
// transposed in registers so that one vector holds the same column of every row, the
// running sum walks along the interleaved group, and the result is transposed back. A
// column pass walks down a plane one whole row at a time, its running sums kept from one
// band of rows to the next.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "kinoro/common/exact_divide.h"
#include "kinoro/common/lanes.h"

namespace kinoro::film {

// One line of a box blur: `len` elements, each a V (one sample, or independent samples
// side by side), read `src_step` and written `dst_step` floats apart. The sum starts with
// the first element counted m + 1 times plus the next m; each output is sum / n (n = 2m + 1,
// correctly rounded), then the element leaving the window is replaced by the one entering
// it (the difference formed first).
template <class V>
KN_LANE void box_line(const float* src, std::size_t src_step, float* dst, std::size_t dst_step,
                      std::size_t len, std::size_t m, lanes::FixedDivisor n) {
  using lanes::load;
  using lanes::store;
  n.divide_line<V>([&](auto quotient) __attribute__((always_inline)) {
    V sum = load<V>(src) * static_cast<float>(m + 1);
    for (std::size_t k = 1; k <= m; ++k) sum = sum + load<V>(src + k * src_step);
    const std::size_t last = len - 1;
    std::size_t x = 0;
    // While the leaving element is still the first one.
    for (; x < m && x + m + 1 <= last; ++x) {
      store(dst + x * dst_step, quotient(sum));
      sum = sum + (load<V>(src + (x + m + 1) * src_step) - load<V>(src));
    }
    // Both ends inside the line.
    for (; x + m + 1 <= last; ++x) {
      store(dst + x * dst_step, quotient(sum));
      sum = sum + (load<V>(src + (x + m + 1) * src_step) - load<V>(src + (x - m) * src_step));
    }
    // The entering element is the last one.
    for (; x < len; ++x) {
      store(dst + x * dst_step, quotient(sum));
      const std::size_t leave = x >= m ? x - m : 0;
      sum = sum + (load<V>(src + last * src_step) - load<V>(src + leave * src_step));
    }
    return sum;
  });
}

// The kWidth<V> × kWidth<V> block in v transposed in place: afterwards v[j] holds what
// was lane j of every v[k], lane k taking v[k].
KN_LANE void transpose(lanes::F8 (&v)[8]) {
  lanes::F8 t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = __builtin_shufflevector(v[k], v[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[k + 1] = __builtin_shufflevector(v[k], v[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

KN_LANE void transpose(lanes::F4 (&v)[4]) {
  const lanes::F4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  const lanes::F4 t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  const lanes::F4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  const lanes::F4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
  v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The sixteen-lane transpose in four rounds of swapping blocks of B lanes between vectors
// B apart (each swap one two-vector permute).
template <int B, int... J>
KN_LANE lanes::F16 swap_low(lanes::F16 a, lanes::F16 b, std::integer_sequence<int, J...>) {
  return __builtin_shufflevector(a, b, ((J & B) == 0 ? J : 16 + J - B)...);
}

template <int B, int... J>
KN_LANE lanes::F16 swap_high(lanes::F16 a, lanes::F16 b, std::integer_sequence<int, J...>) {
  return __builtin_shufflevector(a, b, ((J & B) == 0 ? J + B : 16 + J)...);
}

template <int B>
KN_LANE void swap_blocks(lanes::F16 (&v)[16]) {
  constexpr auto lanes16 = std::make_integer_sequence<int, 16>{};
  for (int i = 0; i < 16; ++i) {
    if ((i & B) != 0) continue;
    const lanes::F16 a = v[i];
    const lanes::F16 b = v[i + B];
    v[i] = swap_low<B>(a, b, lanes16);
    v[i + B] = swap_high<B>(a, b, lanes16);
  }
}

KN_LANE void transpose(lanes::F16 (&v)[16]) {
  swap_blocks<8>(v);
  swap_blocks<4>(v);
  swap_blocks<2>(v);
  swap_blocks<1>(v);
}

// Rows of `pixels` pixels of S floats each (S = 1 for a plane, 4 for RGBA), one per lane of
// V, interleaved by channel: out[c][x·w + k] = row k's sample x·S + c for the first
// `channels` channels (w = kWidth<V>). fill(x, v) puts w floats of each row from pixel x
// in v[0..w − 1] (w / S pixels), sample(k, x, c) gives one sample.
template <class V, std::size_t S, class Fill, class Sample>
KN_LANE void interleave(Fill& fill, Sample& sample, std::size_t pixels, float* const* out,
                        std::size_t channels) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (w > 1) {
    // Blocks of w floats of every row: w / S pixels.
    constexpr std::size_t per = w / S;
    for (; x + per <= pixels; x += per) {
      V v[w];
      fill(x, v);
      transpose(v);
      for (std::size_t j = 0; j < w; ++j) {
        if (j % S < channels) lanes::store(out[j % S] + (x + j / S) * w, v[j]);
      }
    }
  }
  for (; x < pixels; ++x) {
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t k = 0; k < w; ++k) out[c][x * w + k] = sample(k, x, c);
    }
  }
}

// The inverse for one-sample rows: rows[k][x] = in[x·w + k].
template <class V>
KN_LANE void spread(const float* in, std::size_t pixels, float* const* rows) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (w > 1) {
    for (; x + w <= pixels; x += w) {
      V v[w];
      for (std::size_t k = 0; k < w; ++k) v[k] = lanes::load<V>(in + (x + k) * w);
      transpose(v);
      for (std::size_t k = 0; k < w; ++k) lanes::store(rows[k] + x, v[k]);
    }
  }
  for (; x < pixels; ++x) {
    for (std::size_t k = 0; k < w; ++k) rows[k][x] = in[x * w + k];
  }
}

// Working rows of one job of a row pass, kept by each thread.
struct GroupScratch {
  std::vector<float> filled;  // rows a source fills: up to kMaxGroup rows of RGBA
  std::vector<float> in[3];   // the group interleaved, one buffer per channel
  std::vector<float> out;
  std::vector<float> spare;   // input and output row of missing lanes
};

// The most rows a row-pass job takes together: sixteen lanes.
constexpr std::size_t kMaxGroup = 16;

// This thread's working rows, sized for rows of `width` samples and `channels` channels.
GroupScratch& group_scratch(std::size_t width, std::size_t channels);

// A row pass over a group of `rows` rows from y0 (at most kWidth<V>), `width` samples per
// row, whose input is read by fill and sample (as interleave reads them; lanes of rows past
// the last one take zeros and are dropped): with S = 4, RGBA pixels whose first `channels`
// samples are blurred; with S = 1, one sample per pixel. dest(c, y) is where output row y
// of channel c goes.
template <class V, std::size_t S, class Fill, class Sample, class Dest>
KN_LANE void blur_interleaved(std::size_t channels, std::size_t width, std::size_t y0,
                              std::size_t rows, std::size_t m, lanes::FixedDivisor n, Fill& fill,
                              Sample& sample, Dest& dest) {
  constexpr std::size_t w = lanes::kWidth<V>;
  GroupScratch& s = group_scratch(width, channels);
  float* in[S] = {};
  for (std::size_t c = 0; c < channels; ++c) in[c] = s.in[c].data();
  interleave<V, S>(fill, sample, width, in, channels);
  for (std::size_t c = 0; c < channels; ++c) {
    box_line<V>(in[c], w, s.out.data(), w, width, m, n);
    float* out[w];
    for (std::size_t k = 0; k < w; ++k) out[k] = k < rows ? dest(c, y0 + k) : s.spare.data();
    spread<V>(s.out.data(), width, out);
  }
}

// blur_interleaved of rows given one at a time: source(y, buffer) gives input row y (width ×
// S floats). It may fill `buffer` and return it.
template <class V, std::size_t S, class Source, class Dest>
KN_LANE void blur_group(std::size_t channels, std::size_t width, std::size_t y0,
                        std::size_t rows, std::size_t m, lanes::FixedDivisor n, Source& source,
                        Dest& dest) {
  constexpr std::size_t w = lanes::kWidth<V>;
  GroupScratch& s = group_scratch(width, channels);
  if (rows < w) std::fill(s.spare.begin(), s.spare.end(), 0.0f);
  const float* src[w];
  for (std::size_t k = 0; k < w; ++k) {
    src[k] = k < rows ? source(y0 + k, s.filled.data() + k * width * S) : s.spare.data();
  }
  auto fill = [&](std::size_t x, V* v) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < w; ++k) v[k] = lanes::load<V>(src[k] + x * S);
  };
  auto sample = [&](std::size_t k, std::size_t x, std::size_t c) { return src[k][x * S + c]; };
  blur_interleaved<V, S>(channels, width, y0, rows, m, n, fill, sample, dest);
}

// The rows a row-pass job takes together on this processor: the lanes of the widest
// vectors the blurs use (lanes::by_widest_path).
std::size_t group_rows();

// The rows the narrower lanes of lanes::by_path take together: the same as group_rows
// but on the AVX-512 path, where they are eight.
std::size_t narrow_group_rows();

// A column pass over whole rows of P planes, output rows [a, e) of `height`: in(p, y) is
// input row y of plane p, out(p, y) where output row y of plane p goes, sums[p] the
// running sums of plane p's columns (started here when a = 0, kept for the next band
// otherwise). The same steps as box_line for each column, down the column; once a block
// of rows is finished in every plane, done(y) for each of its rows in order. The stream
// hands it a stripe of a few hundred columns or more (in(p, y) and the rest pointing at
// the stripe's first column): a long contiguous piece of every row, which the
// processor's prefetching follows.
template <class V, std::size_t P, class In, class Out, class Done>
KN_LANE void sweep(In& in, Out& out, Done& done, float* const* sums, std::size_t width,
                   std::size_t height, std::size_t m, lanes::FixedDivisor n, std::size_t a,
                   std::size_t e) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t kW = lanes::kWidth<V>;
  const std::size_t vec_end = width / kW * kW;
  if (a == 0) {
    const auto mp1 = static_cast<float>(m + 1);
    for (std::size_t p = 0; p < P; ++p) {
      const float* s = in(p, 0);
      float* acc = sums[p];
      for (std::size_t c = 0; c < vec_end; c += kW) store(acc + c, load<V>(s + c) * mp1);
      for (std::size_t c = vec_end; c < width; ++c) acc[c] = s[c] * mp1;
      for (std::size_t k = 1; k <= m; ++k) {
        const float* row = in(p, k);
        for (std::size_t c = 0; c < vec_end; c += kW) store(acc + c, load<V>(acc + c) + load<V>(row + c));
        for (std::size_t c = vec_end; c < width; ++c) acc[c] = acc[c] + row[c];
      }
    }
  }
  // Blocks of up to kRows rows, and in each a few vectors of columns at a time down all
  // of its rows, their sums kept in registers: each sample of a plane is then read,
  // as the sum's entering and leaving element, and its result written, with nothing else.
  constexpr std::size_t kRows = 16;
  constexpr std::size_t kVectors = 4;
  constexpr std::size_t kBlock = kVectors * kW;
  const std::size_t block_end = vec_end / kBlock * kBlock;
  const std::size_t last = height - 1;
  for (std::size_t y0 = a; y0 < e; y0 += kRows) {
    const std::size_t rows = std::min(kRows, e - y0);
    for (std::size_t p = 0; p < P; ++p) {
      const float* add[kRows];
      const float* drop[kRows];
      float* q[kRows];
      for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t y = y0 + i;
        add[i] = in(p, std::min(y + m + 1, last));
        drop[i] = in(p, y >= m ? y - m : 0);
        q[i] = out(p, y);
      }
      float* const acc = sums[p];
      std::size_t c = 0;
      // Each block of columns down the rows is a line of FixedDivisor::divide_line: its
      // last sums (added up, infinite or NaN if any is) say whether it runs again.
      for (; c < block_end; c += kBlock) {
        V end[kVectors];
        n.divide_line<V>([&](auto quotient) __attribute__((always_inline)) {
          V s[kVectors];
          for (std::size_t v = 0; v < kVectors; ++v) s[v] = load<V>(acc + c + v * kW);
          for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t v = 0; v < kVectors; ++v) {
              const std::size_t at = c + v * kW;
              store(q[i] + at, quotient(s[v]));
              s[v] = s[v] + (load<V>(add[i] + at) - load<V>(drop[i] + at));
            }
          }
          for (std::size_t v = 0; v < kVectors; ++v) end[v] = s[v];
          static_assert(kVectors == 4);
          return (s[0] + s[1]) + (s[2] + s[3]);
        });
        for (std::size_t v = 0; v < kVectors; ++v) store(acc + c + v * kW, end[v]);
      }
      for (; c < vec_end; c += kW) {
        V end;
        n.divide_line<V>([&](auto quotient) __attribute__((always_inline)) {
          V s = load<V>(acc + c);
          for (std::size_t i = 0; i < rows; ++i) {
            store(q[i] + c, quotient(s));
            s = s + (load<V>(add[i] + c) - load<V>(drop[i] + c));
          }
          end = s;
          return s;
        });
        store(acc + c, end);
      }
      for (; c < width; ++c) {
        float s = acc[c];
        for (std::size_t i = 0; i < rows; ++i) {
          q[i][c] = n.divide(s);
          s = s + (add[i][c] - drop[i][c]);
        }
        acc[c] = s;
      }
    }
    for (std::size_t i = 0; i < rows; ++i) done(y0 + i);
  }
}

}  // namespace kinoro::film
