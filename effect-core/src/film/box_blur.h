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
#include <bit>
#include <cstddef>
#include <vector>

#include "kinoro/common/detail/cache_ahead.h"
#include "kinoro/common/detail/exact_divide.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/spare_pool.h"

namespace kinoro::film {

// Rows of `pixels` pixels of S floats each (S = 1 for a plane, 4 for RGBA), one per lane of
// V, interleaved by channel: out[c][(x & mask)·w + k] = row k's sample x·S + c for the
// first C channels (w = kWidth<V>), for the pixels x0..x1 − 1 (x0 a whole number of w / S;
// mask + 1 a power of two of at least w pixels, so that a block of w / S pixels never
// wraps). fill(x, v) puts w floats of each row from pixel x in v[0..w − 1] (w / S pixels),
// sample(k, x, c) gives one sample.
template <class V, std::size_t S, std::size_t C, class Fill, class Sample>
KN_LANE void interleave(Fill& fill, Sample& sample, std::size_t x0, std::size_t x1,
                        std::size_t mask, float* const* out) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t x = x0;
  if constexpr (w > 1) {
    // Blocks of w floats of every row: w / S pixels.
    constexpr std::size_t per = w / S;
    for (; x + per <= x1; x += per) {
      V v[w];
      fill(x, v);
      lanes::transpose_square(v);
      const std::size_t at = x & mask;
      for (std::size_t j = 0; j < w; ++j) {
        if (j % S < C) lanes::store(out[j % S] + (at + j / S) * w, v[j]);
      }
    }
  }
  for (; x < x1; ++x) {
    for (std::size_t c = 0; c < C; ++c) {
      for (std::size_t k = 0; k < w; ++k) out[c][(x & mask) * w + k] = sample(k, x, c);
    }
  }
}

// The pixels of an interleaved group a row pass keeps (a power of two): those its window
// spans while the next stretches are interleaved ahead of it, at most 2m + 2w, or the whole
// row where that is shorter, so that the group stays in the nearer caches however wide
// the row.
inline std::size_t interleaved_span(std::size_t width, std::size_t m, std::size_t w) {
  return std::bit_ceil(std::min(width, 2 * m + 2 * w));
}

// The inverse for `pixels` (at most w) one-sample pixels from x0 of every row:
// rows[k][x0 + x] = in[x·w + k]; whole vectors by lanes::store_streaming with kStreaming.
template <class V, bool kStreaming = false>
KN_LANE void spread(const float* in, std::size_t x0, std::size_t pixels, float* const* rows) {
  constexpr std::size_t w = lanes::kWidth<V>;
  if constexpr (w > 1) {
    if (pixels == w) {
      V v[w];
      for (std::size_t k = 0; k < w; ++k) v[k] = lanes::load<V>(in + k * w);
      lanes::transpose_square(v);
      for (std::size_t k = 0; k < w; ++k) {
        lanes::store_as<kStreaming>(rows[k] + x0, v[k]);
      }
      return;
    }
  }
  for (std::size_t x = 0; x < pixels; ++x) {
    for (std::size_t k = 0; k < w; ++k) rows[k][x0 + x] = in[x * w + k];
  }
}

// Working rows of one job of a row pass, kept by each thread between its calls and let go
// with the spare pool's spares.
struct GroupScratch {
  spare::Vector<float> filled;  // rows a source fills: up to kMaxGroup rows of RGBA
  spare::Vector<float> in[3];   // the group interleaved, one ring per channel (grown to fit)
  spare::Vector<float> spare;   // input row of missing lanes
  spare::Vector<float> sink;    // output row of missing lanes
};

// The most rows a row-pass job takes together: sixteen lanes.
constexpr std::size_t kMaxGroup = 16;

// This thread's working rows, sized for rows of `width` samples; they serve until the
// thread's call (a job) ends.
GroupScratch& group_scratch(std::size_t width);

// A row pass over a group of `rows` rows from y0 (at most kWidth<V>), `width` samples per
// row, whose input is read by fill and sample (as interleave reads them; lanes of rows past
// the last one take zeros and are dropped): with S = 4, RGBA pixels whose first C samples
// are blurred; with S = 1, one sample per pixel. dest(c, y) is where output row y of
// channel c goes, written past this core's caches with kStreaming (spread).
//
// Each channel's interleaved group is one line of running sums (each a V of independent
// rows): the sum starts with the first element counted m + 1 times plus the next m; each
// output is sum / n (n = 2m + 1, correctly rounded), then the element leaving the window
// is replaced by the one entering it (the difference formed first). The line walks w
// pixels at a time, interleaving the input just ahead of the window and writing each
// stretch of results back to the rows as soon as it is made, so the interleaved samples
// are read again while they are in the first-level cache; the channels' sums step
// together, independent chains side by side.
template <class V, std::size_t S, std::size_t C, bool kStreaming = false, class Fill,
          class Sample, class Dest>
KN_LANE void blur_interleaved(std::size_t width, std::size_t y0, std::size_t rows,
                              std::size_t m, lanes::FixedDivisor n, Fill& fill, Sample& sample,
                              Dest& dest) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t w = lanes::kWidth<V>;
  GroupScratch& s = group_scratch(width);
  // The interleaved group is a ring of `span` pixels: pixel x in slot x & mask.
  const std::size_t span = interleaved_span(width, m, w);
  const std::size_t mask = span - 1;
  float* in[C];
  for (std::size_t c = 0; c < C; ++c) {
    if (s.in[c].size() < span * w) s.in[c].resize(span * w);
    in[c] = s.in[c].data();
  }
  float* out[C][w];
  for (std::size_t c = 0; c < C; ++c) {
    for (std::size_t k = 0; k < w; ++k) out[c][k] = k < rows ? dest(c, y0 + k) : s.sink.data();
  }
  alignas(64) float tile[C][w * w];
  const std::size_t last = width - 1;
  n.divide_line<V>([&](auto quotient) __attribute__((always_inline)) {
    // Pixels interleaved so far: always whole stretches of w, or the whole row.
    std::size_t made = 0;
    const auto make = [&](std::size_t upto) __attribute__((always_inline)) {
      if (made >= std::min(upto, width)) return;
      const std::size_t end = std::min((upto + w - 1) / w * w, width);
      interleave<V, S, C>(fill, sample, made, end, mask, in);
      made = end;
    };
    make(m + 1);
    V sum[C];
    for (std::size_t c = 0; c < C; ++c) {
      sum[c] = load<V>(in[c]) * static_cast<float>(m + 1);
      for (std::size_t k = 1; k <= m; ++k) sum[c] = sum[c] + load<V>(in[c] + (k & mask) * w);
    }
    for (std::size_t t = 0; t < width; t += w) {
      const std::size_t te = std::min(t + w, width);
      // The elements entering the window on this stretch.
      make(te + m + 1);
      const auto step = [&](std::size_t x, std::size_t enter, std::size_t leave)
                            __attribute__((always_inline)) {
        for (std::size_t c = 0; c < C; ++c) {
          store(tile[c] + (x - t) * w, quotient(sum[c]));
          sum[c] = sum[c] + (load<V>(in[c] + (enter & mask) * w) - load<V>(in[c] + (leave & mask) * w));
        }
      };
      std::size_t x = t;
      // While the leaving element is still the first one.
      for (; x < te && x < m && x + m + 1 <= last; ++x) step(x, x + m + 1, 0);
      // Both ends inside the line.
      for (; x < te && x + m + 1 <= last; ++x) step(x, x + m + 1, x - m);
      // The entering element is the last one.
      for (; x < te; ++x) step(x, last, x >= m ? x - m : 0);
      for (std::size_t c = 0; c < C; ++c) spread<V, kStreaming>(tile[c], t, te - t, out[c]);
    }
    // The last sums, added up: infinite or NaN if any is.
    V total = sum[0];
    for (std::size_t c = 1; c < C; ++c) total = total + sum[c];
    return total;
  });
}

// blur_interleaved of rows given one at a time: source(y, buffer) gives input row y (width ×
// S floats). It may fill `buffer` and return it.
template <class V, std::size_t S, std::size_t C, bool kStreaming = false, class Source,
          class Dest>
KN_LANE void blur_group(std::size_t width, std::size_t y0, std::size_t rows, std::size_t m,
                        lanes::FixedDivisor n, Source& source, Dest& dest) {
  constexpr std::size_t w = lanes::kWidth<V>;
  GroupScratch& s = group_scratch(width);
  if (rows < w) std::fill(s.spare.begin(), s.spare.end(), 0.0f);
  const float* src[w];
  for (std::size_t k = 0; k < w; ++k) {
    src[k] = k < rows ? source(y0 + k, s.filled.data() + k * width * S) : s.spare.data();
  }
  auto fill = [&](std::size_t x, V* v) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < w; ++k) v[k] = lanes::load<V>(src[k] + x * S);
  };
  auto sample = [&](std::size_t k, std::size_t x, std::size_t c) { return src[k][x * S + c]; };
  blur_interleaved<V, S, C, kStreaming>(width, y0, rows, m, n, fill, sample, dest);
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
// processor's prefetching follows. With kStreaming the output goes past this core's
// caches (lanes::store_streaming), but for the columns past the last whole vector.
template <class V, std::size_t P, bool kStreaming = false, class In, class Out, class Done>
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
  constexpr std::size_t kDropAhead = 2 * kBlock;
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
            // The leaving row was written 2m + 1 rows ago, far out of the nearer caches
            // for a glow's wide window, and the entering row was just written, with
            // several workers most likely by another: the lines of both a few blocks on
            // are asked for now.
            for (std::size_t v = 0; v < kVectors; ++v) {
              cache::line_to_read(drop[i] + c + v * kW, kDropAhead);
            }
            for (std::size_t v = 0; v < kVectors; ++v) {
              cache::line_to_read(add[i] + c + v * kW, kDropAhead);
            }
            for (std::size_t v = 0; v < kVectors; ++v) {
              const std::size_t at = c + v * kW;
              lanes::store_as<kStreaming>(q[i] + at, quotient(s[v]));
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
            lanes::store_as<kStreaming>(q[i] + c, quotient(s));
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
