// Softness, halation and bloom, and the box blurs they share. The blurs are running sums
// along each row or column of one-sample planes (R, G and B of the softness each in a
// plane of their own); vectors only ever hold independent rows or columns, so every sample
// gets exactly the arithmetic of the one-at-a-time sum.
//
// A row pass blurs as many rows at once as a vector has lanes: the rows of a group are
// transposed in registers so that one vector holds the same column of every row, the
// running sum walks along the interleaved group, and the result is transposed back. A
// column pass walks down a plane one whole row at a time, its running sums kept from one
// band of rows to the next.
//
// The passes of the softness and of the glows run together down the frame (see Stream):
// each works in jobs of a few rows (row passes by groups of rows, column passes by stripes
// of columns, each stripe in turn), which start on any free worker as soon as the rows
// they read are there, and each keeps its rows in a ring just big enough for the pass that
// reads them. The rings are narrow, so that the rows a pass writes are read again while
// they are still in the cache. The frame is read once by the first pass and written by a
// pass of its own that takes the last column pass's rows: once for each blur, or once in
// all when glows follow the softness. Then the softness's R, G and B planes wait in one
// wider ring for the glows to be added to them there (the first glow's highlights taken
// as the softness's last column pass finishes each row).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "film_stages.h"
#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"

namespace kinoro::film {
namespace {

using lanes::F4;
using lanes::F8;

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
KN_LANE void transpose(F8 (&v)[8]) {
  F8 t[8], u[8];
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

KN_LANE void transpose(F4 (&v)[4]) {
  const F4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  const F4 t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  const F4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  const F4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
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

GroupScratch& group_scratch(std::size_t width, std::size_t channels) {
  thread_local GroupScratch s;
  s.filled.resize(width * 4 * kMaxGroup);
  for (std::size_t c = 0; c < channels; ++c) s.in[c].resize(width * kMaxGroup);
  s.out.resize(width * kMaxGroup);
  s.spare.resize(width * 4);
  return s;
}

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
std::size_t narrow_group_rows();
std::size_t group_rows() {
  return lanes::path() == lanes::Path::Sixteen ? 16 : narrow_group_rows();
}

// The rows the narrower lanes of lanes::by_path take together: the same as group_rows
// but on the AVX-512 path, where they are eight.
std::size_t narrow_group_rows() {
  return lanes::by_path(
      [](auto w) __attribute__((always_inline)) { return lanes::kWidth<typename decltype(w)::type>; });
}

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

// The highlight of a pixel for a glow: luma less the threshold, at least 0 (a pixel that
// is not a number gives none, rather than spreading over the whole glow).
template <class V>
KN_LANE V highlight(V r, V g, V b, float threshold) {
  return lanes::max_num(lanes::luma(r, g, b) - threshold, 0.0f);
}

// What a sink does to the pixels it has written besides: the next glow's highlights
// into `next` (indexed like the pixels), and the closing clamp of R, G and B when the
// damage has nothing else for the row.
struct After {
  float* next = nullptr;
  float threshold = 0.0f;
  bool clamp = false;
};

// A glow's value g added to R, G and B: R + v, G + gG·v and B + gB·v with v = k × g,
// where v > 1e-5.
template <class V>
KN_LANE void add_glow_value(V& r, V& gr, V& b, V g, const Glow& glow) {
  const V v = glow.k * g;
  const auto on = v > 1e-5f;
  r = lanes::sel(on, r + v, r);
  gr = lanes::sel(on, gr + glow.gG * v, gr);
  b = lanes::sel(on, b + glow.gB * v, b);
}

// The closing clamp of R, G and B.
template <class V>
KN_LANE void clamp_rgb(V& r, V& g, V& b) {
  r = lanes::clamp(r, 0.0f, 1.0f);
  g = lanes::clamp(g, 0.0f, 1.0f);
  b = lanes::clamp(b, 0.0f, 1.0f);
}

// A glow's value g added to the pixels at p (kWidth<V> of them, g in their natural
// order); then `after`, the highlights going to after.next from index `at`.
template <class V>
KN_LANE void glow_add(float* p, V g, const Glow& glow, const After& after, std::size_t at) {
  if constexpr (lanes::kWidth<V> == 1) {
    add_glow_value(p[0], p[1], p[2], g, glow);
    if (after.next != nullptr) after.next[at] = highlight(p[0], p[1], p[2], after.threshold);
    if (after.clamp) clamp_rgb(p[0], p[1], p[2]);
  } else {
    V r, gr, b, a;
    lanes::load_pixels(p, r, gr, b, a);
    add_glow_value(r, gr, b, lanes::to_pixel_lanes(g), glow);
    if (after.next != nullptr) {
      lanes::store(after.next + at, lanes::from_pixel_lanes(highlight(r, gr, b, after.threshold)));
    }
    if (after.clamp) clamp_rgb(r, gr, b);
    lanes::store_pixels(p, r, gr, b, a);
  }
}

// A glow's values q added to `count` samples of the R, G and B planes rgb[0..2], in place;
// then the next glow's highlights (after.next).
template <class V>
KN_LANE void add_glow_planes(float* const* rgb, const float* q, std::size_t count, const Glow& glow,
                             const After& after) {
  const auto one = [&](auto lane, std::size_t c) __attribute__((always_inline)) {
    using U = decltype(lane);
    U r = lanes::load<U>(rgb[0] + c), g = lanes::load<U>(rgb[1] + c), b = lanes::load<U>(rgb[2] + c);
    add_glow_value(r, g, b, lanes::load<U>(q + c), glow);
    lanes::store(rgb[0] + c, r);
    lanes::store(rgb[1] + c, g);
    lanes::store(rgb[2] + c, b);
    if (after.next != nullptr) lanes::store(after.next + c, highlight(r, g, b, after.threshold));
  };
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) one(V{}, c);
  }
  for (; c < count; ++c) one(0.0f, c);
}

// `count` pixels at p made from the R, G and B planes rgb[0..2] and a glow's values q
// added to them; alpha stays as it is, and R, G and B are clamped when `clamp`.
template <class V>
KN_LANE void write_glowed(float* p, const float* const* rgb, const float* q, std::size_t count,
                          const Glow& glow, bool clamp) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      V r = lanes::load<V>(rgb[0] + c), g = lanes::load<V>(rgb[1] + c), b = lanes::load<V>(rgb[2] + c);
      add_glow_value(r, g, b, lanes::load<V>(q + c), glow);
      if (clamp) clamp_rgb(r, g, b);
      V vr, vg, vb, va;
      lanes::load_pixels(p + c * 4, vr, vg, vb, va);
      lanes::store_pixels(p + c * 4, lanes::to_pixel_lanes(r), lanes::to_pixel_lanes(g),
                          lanes::to_pixel_lanes(b), va);
    }
  }
  for (; c < count; ++c) {
    float r = rgb[0][c], g = rgb[1][c], b = rgb[2][c];
    add_glow_value(r, g, b, q[c], glow);
    if (clamp) clamp_rgb(r, g, b);
    p[c * 4] = r;
    p[c * 4 + 1] = g;
    p[c * 4 + 2] = b;
  }
}

// The highlights of `count` samples of the R, G and B planes rgb[0..2] into out.
template <class V>
KN_LANE void plane_highlights(const float* const* rgb, float* out, std::size_t count,
                              float threshold) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      lanes::store(out + c, highlight(lanes::load<V>(rgb[0] + c), lanes::load<V>(rgb[1] + c),
                                      lanes::load<V>(rgb[2] + c), threshold));
    }
  }
  for (; c < count; ++c) out[c] = highlight(rgb[0][c], rgb[1][c], rgb[2][c], threshold);
}

// R, G and B of `count` pixels at p replaced by q[0..2]; alpha stays as it is. Then the
// next glow's highlights of the new values.
template <class V>
KN_LANE void write_rgb(float* p, const float* const* q, std::size_t count, const After& after) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) {
      V vr, vg, vb, va;
      lanes::load_pixels(p + c * 4, vr, vg, vb, va);
      const V r = lanes::load<V>(q[0] + c), g = lanes::load<V>(q[1] + c), b = lanes::load<V>(q[2] + c);
      lanes::store_pixels(p + c * 4, lanes::to_pixel_lanes(r), lanes::to_pixel_lanes(g),
                          lanes::to_pixel_lanes(b), va);
      if (after.next != nullptr) lanes::store(after.next + c, highlight(r, g, b, after.threshold));
    }
  }
  for (; c < count; ++c) {
    p[c * 4] = q[0][c];
    p[c * 4 + 1] = q[1][c];
    p[c * 4 + 2] = q[2][c];
    if (after.next != nullptr) after.next[c] = highlight(q[0][c], q[1][c], q[2][c], after.threshold);
  }
}

// A glow's values q added to `count` pixels at p, then `after`.
template <class V>
KN_LANE void add_glow(float* p, const float* q, std::size_t count, const Glow& glow,
                      const After& after) {
  constexpr std::size_t k = lanes::kWidth<V>;
  std::size_t c = 0;
  if constexpr (k > 1) {
    for (; c + k <= count; c += k) glow_add<V>(p + c * 4, lanes::load<V>(q + c), glow, after, c);
  }
  for (; c < count; ++c) glow_add<float>(p + c * 4, q[c], glow, after, c);
}

// The stream's lock, held for the microsecond or two of its bookkeeping between jobs: a
// worker that finds it taken tries again for a while before it sleeps, since sleeping and
// being woken cost more than the wait (and every unlock with a sleeper makes a system call).
class SpinFirstMutex {
 public:
  void lock() {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (mutex_.try_lock()) return;
      lanes::spin_pause();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kSpins = 100;
  std::mutex mutex_;
};

}  // namespace

float* Ring::row(std::size_t plane, std::size_t y) const {
  return base + (plane * rows + y % rows) * width;
}

void take_highlights(const float* row, float* out, std::size_t x0, std::size_t x1,
                     float threshold) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    lanes::for_pixel_channels<typename decltype(w)::type>(
        row + x0 * 4, x1 - x0, [&](std::size_t x, auto r, auto g, auto b) __attribute__((always_inline)) {
          lanes::store(out + x0 + x, highlight(r, g, b, threshold));
        });
  });
}

void Then::operator()(float* row, std::size_t y, std::size_t x0, std::size_t x1) const {
  if (damage != nullptr) {
    damage->run(row, y, x0, x1);
  } else if (highlights != nullptr) {
    take_highlights(row, highlights->row(0, y), x0, x1, threshold);
  }
}

void box_blur_h(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  const std::size_t m = std::min(radius, width - 1);
  const lanes::FixedDivisor n(static_cast<float>(2 * m + 1));
  const std::size_t group = group_rows();
  auto source = [&](std::size_t y, float*) { return src + y * width; };
  auto dest = [&](std::size_t, std::size_t y) { return dst + y * width; };
  pool::parallel_rows((height + group - 1) / group, [&](std::size_t g) {
    lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
      blur_group<typename decltype(w)::type, 1>(1, width, g * group,
                                                std::min(group, height - g * group), m, n,
                                                source, dest);
    });
  });
}

void box_blur_v(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  const std::size_t m = std::min(radius, height - 1);
  const lanes::FixedDivisor n(static_cast<float>(2 * m + 1));
  std::vector<float> sums(width);
  float* const acc[1] = {sums.data()};
  auto in = [&](std::size_t, std::size_t y) -> const float* { return src + y * width; };
  auto out = [&](std::size_t, std::size_t y) { return dst + y * width; };
  auto done = [](std::size_t) {};
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    sweep<typename decltype(w)::type, 1>(in, out, done, acc, width, height, m, n, 0, height);
  });
}

int plan_glows(const FilmFrame& fr, Glow (&glows)[2]) {
  const FilmResolved& r = fr.r;
  int count = 0;
  if (fr.halation) {
    const float warmth = num::clamp(r.halationWarmth, 0.0f, 1.0f);
    glows[count++] = Glow{r.halationThreshold, fr.halationRadius, (fr.a * r.halation) * 1.8f,
                          1.0f - 0.45f * warmth, 1.0f - 0.78f * warmth};
  }
  if (fr.bloom) {
    glows[count++] = Glow{r.bloomThreshold, fr.bloomRadius, (fr.a * r.bloom) * 1.5f, 1.0f, 1.0f};
  }
  return count;
}

// --- the stream -----------------------------------------------------------------------

Stream::Stream(ImageBuf& image, const FilmFrame& fr, const WeaveRows* soft_rows,
               const Glow* glows, int count, const Damage& damage, const RowBands* then)
    : image_(image),
      width_(image.width),
      height_(image.height),
      rows_(soft_rows),
      damage_(damage),
      then_(then != nullptr && then->rows > 0 ? then : nullptr) {
  const std::size_t w = width_;
  const std::size_t h = height_;
  // The blurs in order: the softness (three planes, from the weave's rows), then each
  // glow (one plane, from the highlights the stage before it leaves, or from the frame).
  struct Blur {
    std::size_t planes;
    std::size_t radius;
    const Glow* glow;
  };
  std::vector<Blur> blurs;
  if (soft_rows != nullptr) blurs.push_back({3, fr.softRadius, nullptr});
  for (int k = 0; k < count; ++k) blurs.push_back({1, glows[k].radius, &glows[k]});
  // How far above its own row the first pass may read the frame, which the last passes
  // of the blurs write meanwhile.
  reach_ = 0;
  if (soft_rows != nullptr && soft_rows->weave) {
    for (std::size_t y = 0; y < h; ++y) {
      const std::size_t i0 = weave_tap(y, soft_rows->dy, h).i0;
      if (i0 < y) reach_ = std::max(reach_, y - i0);
    }
  }
  // With several workers, column passes run in stripes of columns, so that a pass is not
  // one worker's job down the whole frame, and jobs are larger, so that the workers meet
  // less often. One worker keeps the jobs and rings small, in the cache. The column passes
  // of all the blurs run side by side, so they share the workers out: only a few blurs
  // cut their column passes into stripes, as many as leave each pass's stripes about one
  // worker each, since every stripe costs more jobs and more rows shared between workers.
  const std::size_t workers = pool::max_threads();
  const std::size_t column_passes = 2 * blurs.size();
  const std::size_t stripes =
      std::max<std::size_t>(std::min(workers / column_passes, w / kMinStripe), 1);
  const std::size_t band = workers > 1 ? kBand : kBand / 2;
  // Glows after the softness add to its planes, kept in a ring from its last column pass
  // until the last glow's last pass: that ring spans how far the glows' passes run
  // behind the softness (each column pass reads m + 1 rows past its own, and every pass
  // takes its rows in jobs), and how far the weave keeps the frame from being written.
  const bool kept = soft_rows != nullptr && count > 0;
  const std::size_t final_pass = 5 * blurs.size() - (kept ? 2 : 1);
  std::size_t keep_rows = reach_ + 8 * band + 8 * kMaxGroup;
  for (std::size_t b = 1; b < blurs.size(); ++b) keep_rows += 2 * (std::min(blurs[b].radius, h - 1) + 1);
  std::size_t keep_ring = kNone;
  // Each blur is four passes of box blurs (rows, columns, rows, columns) and the pass that
  // writes the frame from the last one's rows (or, for kept planes, adds to them; the
  // softness's then has nothing left to do and is left out). Rings: every pass but the
  // last of a blur writes one, as does the last of a blur that another follows (the next
  // glow's highlights) unless the planes are kept.
  for (std::size_t b = 0; b < blurs.size(); ++b) {
    const Blur& blur = blurs[b];
    const std::size_t mh = std::min(blur.radius, w - 1);
    const std::size_t mv = std::min(blur.radius, h - 1);
    const lanes::FixedDivisor nh(static_cast<float>(2 * mh + 1));
    const lanes::FixedDivisor nv(static_cast<float>(2 * mv + 1));
    const std::size_t first = passes_.size();
    const int steps = kept && b == 0 ? 4 : 5;
    for (int k = 0; k < steps; ++k) {
      Pass p;
      p.rows = k % 2 == 0;
      p.planes = blur.planes;
      p.m = p.rows ? mh : mv;
      p.n = p.rows ? nh : nv;
      p.glow = blur.glow;
      p.last = k == 4;
      p.from = k > 0 || b > 0 ? Input::Ring : blur.glow == nullptr ? Input::Weave : Input::Highlights;
      p.source_threshold = blur.glow != nullptr ? blur.glow->threshold : 0.0f;
      p.chunk = p.last ? kFrameRows : !p.rows ? band : workers > 1 ? group_rows() : narrow_group_rows();
      if (!p.rows) {
        for (std::size_t s = 0; s < stripes; ++s) {
          Track t;
          t.c0 = stripe_edge(s, stripes);
          t.c1 = stripe_edge(s + 1, stripes);
          p.tracks.push_back(t);
        }
      }
      passes_.push_back(p);
    }
    // A ring feeds every pass after the first, and the first of every blur after the first.
    for (std::size_t k = first; k < passes_.size(); ++k) {
      if (kept && b == 1 && k == first) {
        // The softness's last column pass writes the kept planes, which the last glow's
        // last pass reads last.
        rings_.push_back(Ring{nullptr, 3, std::min(keep_rows, h), w});
        keep_ring = rings_.size() - 1;
        passes_[k - 1].keep = keep_ring;
        reader_.push_back(final_pass);
      }
      if (passes_[k].last && kept) {
        passes_[k].keep = keep_ring;
        passes_[k].frame = k == final_pass;
      }
      if (passes_[k].from != Input::Ring) continue;
      const Pass& reader = passes_[k];
      const std::size_t planes = k == first ? 1 : blur.planes;
      // Rows the reader needs at once and room for a few jobs either side, or the whole
      // plane.
      std::size_t rows = (reader.rows ? 1 : 2 * reader.m + 2) + 4 * band;
      // The softness's rings also absorb how far the first pass runs ahead of the last
      // one to keep clear of the rows the weave reads.
      if (b == 0 && soft_rows != nullptr) rows += reach_ + band;
      rows = std::min(rows, h);
      rings_.push_back(Ring{nullptr, planes, rows, w});
      passes_[k].in = rings_.size() - 1;
      passes_[k - 1].out = rings_.size() - 1;
      reader_.push_back(k);
    }
  }
  // Working memory: the rings, then the column passes' running sums.
  std::size_t floats = 0;
  for (const Ring& r : rings_) floats += r.planes * r.rows * r.width;
  for (const Pass& p : passes_) floats += p.rows ? 0 : p.planes * w;
  float* mem = scratch_plane(0, floats);
  for (Ring& r : rings_) {
    r.base = mem;
    mem += r.planes * r.rows * r.width;
  }
  for (Pass& p : passes_) {
    if (p.rows) continue;
    p.sums = mem;
    mem += p.planes * w;
  }
}

std::size_t Stream::stripe_edge(std::size_t s, std::size_t stripes) const {
  if (s >= stripes) return width_;
  return width_ * s / stripes / kStripeAlign * kStripeAlign;
}

std::size_t Stream::done(std::size_t k) const {
  const Pass& p = passes_[k];
  if (p.rows) {
    std::size_t d = p.next;
    for (const std::size_t y : p.running) d = std::min(d, y);
    return d;
  }
  std::size_t d = height_;
  for (const Track& t : p.tracks) d = std::min(d, t.done);
  return d;
}

std::size_t Stream::first_needed(std::size_t k) const {
  const Pass& p = passes_[k];
  const std::size_t d = done(k);
  return p.rows ? d : d > p.m ? d - p.m : 0;
}

std::size_t Stream::limit(std::size_t k, std::size_t first) const {
  const std::size_t h = height_;
  const Pass& p = passes_[k];
  std::size_t e = std::min(first + p.chunk, h);
  if (p.from == Input::Ring) {
    const std::size_t avail = done(k - 1);
    if (p.rows) {
      e = std::min(e, avail);
    } else if (avail < h) {
      // A column pass reads m rows past its own.
      e = std::min(e, avail > p.m + 1 ? avail - p.m - 1 : 0);
    }
  }
  if (p.out != kNone) e = std::min(e, first_needed(reader_[p.out]) + rings_[p.out].rows);
  if (!p.last && p.keep != kNone) e = std::min(e, first_needed(reader_[p.keep]) + rings_[p.keep].rows);
  if (p.last && p.frame) {
    // Frame rows the first pass still reads are not written yet.
    const std::size_t head = done(0);
    std::size_t frame_free = head;
    if (passes_[0].from == Input::Weave && rows_->weave && head < h) {
      frame_free = std::min(head, weave_tap(head, rows_->dy, h).i0);
    }
    e = std::min(e, frame_free);
  }
  return e;
}

bool Stream::pick(Job& job, bool partial) const {
  const std::size_t h = height_;
  for (std::size_t k = passes_.size(); k-- > 0;) {
    const Pass& p = passes_[k];
    if (p.rows) {
      if (p.next >= h) continue;
      const std::size_t e = limit(k, p.next);
      if (e <= p.next) continue;
      if (!partial && e < std::min(p.next + p.chunk, h)) continue;
      job = Job{k, p.next, e, kNone};
      return true;
    }
    // The stripe furthest behind first.
    std::size_t best = kNone;
    std::size_t best_end = 0;
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
      const Track& track = p.tracks[t];
      if (track.busy || track.done >= h) continue;
      if (best != kNone && p.tracks[best].done <= track.done) continue;
      const std::size_t e = limit(k, track.done);
      if (e <= track.done) continue;
      if (!partial && e < std::min(track.done + p.chunk, h)) continue;
      best = t;
      best_end = e;
    }
    if (best != kNone) {
      job = Job{k, p.tracks[best].done, best_end, best};
      return true;
    }
  }
  // The bands after the stream last: they fill the workers the passes leave idle.
  if (then_ != nullptr && then_next_ < h) {
    const std::size_t e = std::min(then_next_ + then_->rows, h);
    if (done(passes_.size() - 1) >= e) {
      job = Job{kThen, then_next_, e, kNone};
      return true;
    }
  }
  return false;
}

void Stream::execute(const Job& job) const {
  if (job.pass == kThen) {
    (*then_)(image_.data.data() + job.first * width_ * 4, job.first, job.end);
    return;
  }
  const Pass& p = passes_[job.pass];
  const std::size_t count = job.end - job.first;
  if (p.last) {
    last_job(job.pass, job.first, count);
  } else if (p.rows) {
    // The first pass of the softness takes R, G and B of the weave's rows together.
    const std::size_t planes = p.from == Input::Ring ? p.planes : 1;
    for (std::size_t plane = 0; plane < planes; ++plane) {
      row_job(job.pass, job.first, count, plane);
    }
  } else {
    const Track& t = p.tracks[job.track];
    column_job(job.pass, job.first, job.end, t.c0, t.c1);
  }
}

void Stream::run() {
  const std::size_t h = height_;
  const std::size_t workers = pool::max_threads();
  SpinFirstMutex mutex;
  std::condition_variable_any wake;
  std::size_t running = 0;  // jobs started and not finished
  std::size_t waiting = 0;  // workers waiting for one of them
  std::exception_ptr failure;
  std::atomic<std::uint64_t> finishes{0};  // jobs finished so far, or a failure
  constexpr int kSpins = 2000;
  const auto finished = [&] {
    return done(passes_.size() - 1) >= h &&
           (then_ == nullptr || (then_next_ >= h && then_running_ == 0));
  };
  const auto work = [&](std::size_t) {
    std::unique_lock<SpinFirstMutex> lock(mutex);
    while (!finished() && !failure) {
      Job job;
      // Jobs shorter than their pass's chunk only when nothing else is under way: then
      // they are all there is.
      if (!pick(job, false) && !(running == 0 && pick(job, true))) {
        if (running == 0) {
          if (!failure) failure = std::make_exception_ptr(std::logic_error("film blur stream stalled"));
          finishes.fetch_add(1, std::memory_order_release);
          break;
        }
        // A job finishes within microseconds: watch for it a while before sleeping.
        const std::uint64_t seen = finishes.load(std::memory_order_relaxed);
        lock.unlock();
        for (int spin = 0; spin < kSpins && finishes.load(std::memory_order_acquire) == seen; ++spin) {
          if (spin % 16 == 15) std::this_thread::yield();
          lanes::spin_pause();
        }
        lock.lock();
        if (finishes.load(std::memory_order_relaxed) != seen) continue;
        ++waiting;
        wake.wait(lock, [&] { return finishes.load(std::memory_order_relaxed) != seen; });
        --waiting;
        continue;
      }
      Pass* const p = job.pass == kThen ? nullptr : &passes_[job.pass];
      if (p == nullptr) {
        then_next_ = job.end;
        ++then_running_;
      } else if (p->rows) {
        p->next = job.end;
        p->running.push_back(job.first);
      } else {
        p->tracks[job.track].busy = true;
      }
      ++running;
      lock.unlock();
      std::exception_ptr error;
      try {
        execute(job);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      --running;
      if (p == nullptr) {
        --then_running_;
      } else if (p->rows) {
        p->running.erase(std::find(p->running.begin(), p->running.end(), job.first));
      } else {
        p->tracks[job.track].busy = false;
        p->tracks[job.track].done = job.end;
      }
      if (error && !failure) failure = error;
      finishes.fetch_add(1, std::memory_order_release);
      if (waiting > 0) wake.notify_all();
    }
    if (waiting > 0) wake.notify_all();
  };
  pool::parallel_tasks(workers, work);
  if (failure) std::rethrow_exception(failure);
}

void Stream::row_job(std::size_t k, std::size_t y0, std::size_t count, std::size_t plane) const {
  const Pass& p = passes_[k];
  const std::size_t w = width_;
  const Ring& out = rings_[p.out];
  auto dest = [&](std::size_t c, std::size_t y) { return out.row(p.from == Input::Ring ? plane : c, y); };
  float* frame = image_.data.data();
  const auto blur = [&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    if (p.from == Input::Weave) {
      if (!rows_->weave && !rows_->flicker) {
        auto source = [&](std::size_t y, float*) -> const float* { return frame + y * w * 4; };
        blur_group<V, 4>(3, w, y0, count, p.m, p.n, source, dest);
        return;
      }
      // The weave's pixels go straight into the transposes, not through a row buffer.
      constexpr std::size_t lanes_n = lanes::kWidth<V>;
      WeaveRows::Line lines[lanes_n];
      for (std::size_t k = 0; k < count; ++k) lines[k] = rows_->line(y0 + k);
      auto fill = [&](std::size_t x, V* v) __attribute__((always_inline)) {
        if constexpr (lanes_n >= 4) rows_->pixels<V>(lines, count, x, v);
        for (std::size_t k = count; k < lanes_n; ++k) v[k] = V{};
      };
      auto sample = [&](std::size_t k, std::size_t x, std::size_t c) {
        return k < count ? rows_->sample(lines[k], x, c) : 0.0f;
      };
      blur_interleaved<V, 4>(3, w, y0, count, p.m, p.n, fill, sample, dest);
    } else if (p.from == Input::Highlights) {
      auto source = [&](std::size_t y, float* buffer) -> const float* {
        take_highlights(frame + y * w * 4, buffer, 0, w, p.source_threshold);
        return buffer;
      };
      blur_group<V, 1>(1, w, y0, count, p.m, p.n, source, dest);
    } else {
      const Ring& in = rings_[p.in];
      auto source = [&](std::size_t y, float*) -> const float* { return in.row(plane, y); };
      auto one = [&](std::size_t, std::size_t y) { return out.row(plane, y); };
      blur_group<V, 1>(1, w, y0, count, p.m, p.n, source, one);
    }
  };
  // A group that fits the narrower lanes takes them rather than leave half the lanes idle.
  if (count <= narrow_group_rows()) {
    lanes::by_path(blur);
  } else {
    lanes::by_widest_path(blur);
  }
}

void Stream::column_job(std::size_t k, std::size_t a, std::size_t e, std::size_t c0,
                        std::size_t c1) const {
  const Pass& p = passes_[k];
  const std::size_t cols = c1 - c0;
  const Ring& in = rings_[p.in];
  const Ring& out = rings_[p.out];
  auto from = [&](std::size_t plane, std::size_t y) -> const float* { return in.row(plane, y) + c0; };
  auto to = [&](std::size_t plane, std::size_t y) { return out.row(plane, y) + c0; };
  auto done = [](std::size_t) __attribute__((always_inline)) {};
  lanes::by_widest_path([&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    if (p.keep != kNone) {
      // The softness's planes, kept for the glows; the first glow's highlights of each row
      // as it is finished.
      const Ring& kept = rings_[p.keep];
      const float threshold = passes_[k + 1].source_threshold;
      auto to_kept = [&](std::size_t plane, std::size_t y) { return kept.row(plane, y) + c0; };
      auto highlights = [&](std::size_t y) __attribute__((always_inline)) {
        const float* const rgb[3] = {to_kept(0, y), to_kept(1, y), to_kept(2, y)};
        plane_highlights<V>(rgb, out.row(0, y) + c0, cols, threshold);
      };
      float* const sums[3] = {p.sums + c0, p.sums + width_ + c0, p.sums + 2 * width_ + c0};
      sweep<V, 3>(from, to_kept, highlights, sums, cols, height_, p.m, p.n, a, e);
    } else if (p.planes == 3) {
      float* const sums[3] = {p.sums + c0, p.sums + width_ + c0, p.sums + 2 * width_ + c0};
      sweep<V, 3>(from, to, done, sums, cols, height_, p.m, p.n, a, e);
    } else {
      float* const sums[1] = {p.sums + c0};
      sweep<V, 1>(from, to, done, sums, cols, height_, p.m, p.n, a, e);
    }
  });
}

void Stream::last_job(std::size_t k, std::size_t y0, std::size_t count) const {
  const Pass& p = passes_[k];
  const std::size_t w = width_;
  const Ring& in = rings_[p.in];
  float* frame = image_.data.data();
  // After the frame's rows are written they are handed on: the next glow's highlights,
  // or the damage.
  const Then then = k + 1 < passes_.size()
                        ? Then{&rings_[passes_[k + 1].in], passes_[k + 1].source_threshold, nullptr}
                        : Then{nullptr, 0.0f, &damage_};
  // The next glow's highlights are taken while the pixels are in registers; the damage's
  // clamp too where the damage has nothing else for the row.
  const auto after = [&](std::size_t y, bool clamp) __attribute__((always_inline)) {
    return After{then.highlights != nullptr ? then.highlights->row(0, y) : nullptr,
                 then.threshold, clamp};
  };
  lanes::by_widest_path([&](auto lane) __attribute__((always_inline)) {
    using V = typename decltype(lane)::type;
    for (std::size_t y = y0; y < y0 + count; ++y) {
      float* row = frame + y * w * 4;
      if (p.planes == 3) {
        const float* const rgb[3] = {in.row(0, y), in.row(1, y), in.row(2, y)};
        write_rgb<V>(row, rgb, w, after(y, false));
        if (then.damage != nullptr) then.damage->run(row, y, 0, w);
      } else if (p.keep != kNone) {
        const Ring& kept = rings_[p.keep];
        float* const rgb[3] = {kept.row(0, y), kept.row(1, y), kept.row(2, y)};
        if (!p.frame) {
          add_glow_planes<V>(rgb, in.row(0, y), w, *p.glow, after(y, false));
          continue;
        }
        const bool clamp_only = damage_.clamps_only(y);
        write_glowed<V>(row, rgb, in.row(0, y), w, *p.glow, clamp_only);
        if (!clamp_only) damage_.run(row, y, 0, w);
      } else {
        const bool clamp_only = then.damage != nullptr && then.damage->clamps_only(y);
        add_glow<V>(row, in.row(0, y), w, *p.glow, after(y, clamp_only));
        if (then.damage != nullptr && !clamp_only) then.damage->run(row, y, 0, w);
      }
    }
  });
}

}  // namespace kinoro::film
