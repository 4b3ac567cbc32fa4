// Softness, halation and bloom, and the box blurs they share. The blurs are running sums
// along each row or column of one-sample planes (R, G and B of the softness each in a
// plane of their own); vectors only ever hold independent rows or columns, so every sample
// gets exactly the arithmetic of the one-at-a-time sum.
//
// A horizontal pass blurs as many rows at once as a vector has lanes: the rows of a group
// are transposed in registers so that one vector holds the same column of every row, the
// running sum walks along the interleaved group, and the result is transposed back. A
// vertical pass walks strips of columns down the plane on the pool, every row of a strip
// one contiguous piece. The first pass of a blur takes its rows straight from the frame,
// and the last one hands its rows to the frame without storing them.

#include <algorithm>
#include <cstring>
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
// the first element counted m + 1 times plus the next m; each output is sum / n, then the
// element leaving the window is replaced by the one entering it (the difference formed
// first).
template <class V>
KN_LANE void box_line(const float* src, std::size_t src_step, float* dst, std::size_t dst_step,
                      std::size_t len, std::size_t m, float n) {
  using lanes::load;
  using lanes::store;
  V sum = load<V>(src) * static_cast<float>(m + 1);
  for (std::size_t k = 1; k <= m; ++k) sum = sum + load<V>(src + k * src_step);
  const std::size_t last = len - 1;
  std::size_t x = 0;
  // While the leaving element is still the first one.
  for (; x < m && x + m + 1 <= last; ++x) {
    store(dst + x * dst_step, sum / n);
    sum = sum + (load<V>(src + (x + m + 1) * src_step) - load<V>(src));
  }
  // Both ends inside the line.
  for (; x + m + 1 <= last; ++x) {
    store(dst + x * dst_step, sum / n);
    sum = sum + (load<V>(src + (x + m + 1) * src_step) - load<V>(src + (x - m) * src_step));
  }
  // The entering element is the last one.
  for (; x < len; ++x) {
    store(dst + x * dst_step, sum / n);
    const std::size_t leave = x >= m ? x - m : 0;
    sum = sum + (load<V>(src + last * src_step) - load<V>(src + leave * src_step));
  }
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

// Rows of `pixels` pixels of S floats each (S = 1 for a plane, 4 for RGBA), one per lane of
// V, interleaved by channel: out[c][x·w + k] = rows[k][x·S + c] for the first `channels`
// channels (w = kWidth<V>).
template <class V, std::size_t S>
KN_LANE void interleave(const float* const* rows, std::size_t pixels, float* const* out,
                        std::size_t channels) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t x = 0;
  if constexpr (w > 1) {
    // Blocks of w floats of every row: w / S pixels.
    constexpr std::size_t per = w / S;
    for (; x + per <= pixels; x += per) {
      V v[w];
      for (std::size_t k = 0; k < w; ++k) v[k] = lanes::load<V>(rows[k] + x * S);
      transpose(v);
      for (std::size_t j = 0; j < w; ++j) {
        if (j % S < channels) lanes::store(out[j % S] + (x + j / S) * w, v[j]);
      }
    }
  }
  for (; x < pixels; ++x) {
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t k = 0; k < w; ++k) out[c][x * w + k] = rows[k][x * S + c];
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

// Working rows of one job of a horizontal pass, kept by each thread.
struct GroupScratch {
  std::vector<float> filled;  // rows a source fills: up to 8 rows of RGBA
  std::vector<float> in[3];   // the group interleaved, one buffer per channel
  std::vector<float> out;
  std::vector<float> spare;   // input and output row of missing lanes
};

GroupScratch& group_scratch(std::size_t width, std::size_t channels) {
  thread_local GroupScratch s;
  s.filled.resize(width * 4 * 8);
  for (std::size_t c = 0; c < channels; ++c) s.in[c].resize(width * 8);
  s.out.resize(width * 8);
  s.spare.resize(width * 4);
  return s;
}

// Horizontal pass over a group of `rows` rows from y0 (at most kWidth<V>) into planes
// dst[c] of `width` samples per row. source(plane, y, buffer) gives row y of the input:
// with S = 4, RGBA pixels whose first `channels` samples are blurred, one plane each;
// with S = 1, the samples of input plane `plane` for output plane dst[0]. It may fill
// `buffer` (width × S floats) and return it. Lanes of rows past the last one blur a row
// of zeros and are dropped.
template <class V, std::size_t S, class Source>
KN_LANE void blur_group(float* const* dst, std::size_t plane, std::size_t channels,
                        std::size_t width, std::size_t y0, std::size_t rows, std::size_t m,
                        float n, Source& source) {
  constexpr std::size_t w = lanes::kWidth<V>;
  GroupScratch& s = group_scratch(width, channels);
  if (rows < w) std::fill(s.spare.begin(), s.spare.end(), 0.0f);
  const float* src[w];
  for (std::size_t k = 0; k < w; ++k) {
    src[k] = k < rows ? source(plane, y0 + k, s.filled.data() + k * width * S) : s.spare.data();
  }
  float* in[S] = {};
  for (std::size_t c = 0; c < channels; ++c) in[c] = s.in[c].data();
  interleave<V, S>(src, width, in, channels);
  for (std::size_t c = 0; c < channels; ++c) {
    box_line<V>(in[c], w, s.out.data(), w, width, m, n);
    float* out[w];
    for (std::size_t k = 0; k < w; ++k) {
      out[k] = k < rows ? dst[c] + (y0 + k) * width : s.spare.data();
    }
    spread<V>(s.out.data(), width, out);
  }
}

// Horizontal pass into `channels` planes dst[c] of width × height (see blur_group), one
// job per group of rows and, for one-sample input, per plane.
template <std::size_t S, class Source>
void blur_rows(float* const* dst, std::size_t channels, std::size_t width, std::size_t height,
               std::size_t radius, Source&& source) {
  const std::size_t m = std::min(radius, width - 1);
  const auto n = static_cast<float>(2 * m + 1);
  const std::size_t group = lanes::by_path(
      [](auto w) __attribute__((always_inline)) { return lanes::kWidth<typename decltype(w)::type>; });
  const std::size_t groups = (height + group - 1) / group;
  const std::size_t planes = S == 1 ? channels : 1;
  pool::parallel_rows(groups * planes, [&](std::size_t job) {
    const std::size_t plane = job / groups;
    const std::size_t y0 = job % groups * group;
    const std::size_t rows = std::min(group, height - y0);
    lanes::by_path([&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      if constexpr (S == 1) {
        blur_group<V, S>(dst + plane, plane, 1, width, y0, rows, m, n, source);
      } else {
        blur_group<V, S>(dst, 0, channels, width, y0, rows, m, n, source);
      }
    });
  });
}

// Columns handled by one job of a vertical pass; all of them move down the plane
// together, so every row is read as one contiguous piece.
constexpr std::size_t kColumnStrip = 128;

// Vertical running sums over columns [begin, begin + width) of P planes src[p] whose rows
// are `row_len` floats apart: the same steps as box_line for each column, the whole strip
// row by row. Each output row of the strip goes to sink(y, q), q[p] the row of plane p.
template <class V, std::size_t P, class Sink>
KN_LANE void sweep_strip(const float* const* src, std::size_t begin, std::size_t width,
                         std::size_t row_len, std::size_t height, std::size_t m, float n,
                         Sink& sink) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t kW = lanes::kWidth<V>;
  alignas(64) float sum[P][kColumnStrip];
  alignas(64) float q[P][kColumnStrip];
  const float* q_rows[P];
  for (std::size_t p = 0; p < P; ++p) q_rows[p] = q[p];
  const std::size_t vec_end = width / kW * kW;
  const auto mp1 = static_cast<float>(m + 1);
  for (std::size_t p = 0; p < P; ++p) {
    const float* s = src[p] + begin;
    float* acc = sum[p];
    for (std::size_t c = 0; c < vec_end; c += kW) store(acc + c, load<V>(s + c) * mp1);
    for (std::size_t c = vec_end; c < width; ++c) acc[c] = s[c] * mp1;
    for (std::size_t k = 1; k <= m; ++k) {
      const float* row = s + k * row_len;
      for (std::size_t c = 0; c < vec_end; c += kW) store(acc + c, load<V>(acc + c) + load<V>(row + c));
      for (std::size_t c = vec_end; c < width; ++c) acc[c] = acc[c] + row[c];
    }
  }
  const std::size_t last = height - 1;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t enter = std::min(y + m + 1, last) * row_len + begin;
    const std::size_t leave = (y >= m ? y - m : 0) * row_len + begin;
    for (std::size_t p = 0; p < P; ++p) {
      const float* in = src[p] + enter;
      const float* out = src[p] + leave;
      float* acc = sum[p];
      float* qp = q[p];
      for (std::size_t c = 0; c < vec_end; c += kW) {
        const V s = load<V>(acc + c);
        store(qp + c, s / n);
        store(acc + c, s + (load<V>(in + c) - load<V>(out + c)));
      }
      for (std::size_t c = vec_end; c < width; ++c) {
        qp[c] = acc[c] / n;
        acc[c] = acc[c] + (in[c] - out[c]);
      }
    }
    sink(y, q_rows);
  }
}

// Vertical pass over P planes of width × height, strips of columns on the pool:
// sink(y, begin, count, q) takes row y of columns begin.. begin + count − 1, q[p] the
// values of plane p; it is a generic lambda called with the lane type V first.
template <std::size_t P, class Sink>
void blur_columns(const float* const* src, std::size_t width, std::size_t height,
                  std::size_t radius, Sink&& sink) {
  const std::size_t m = std::min(radius, height - 1);
  const auto n = static_cast<float>(2 * m + 1);
  const std::size_t strips = (width + kColumnStrip - 1) / kColumnStrip;
  pool::parallel_rows(strips, [&](std::size_t s) {
    const std::size_t begin = s * kColumnStrip;
    const std::size_t count = std::min(kColumnStrip, width - begin);
    lanes::by_path([&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      auto row_sink = [&](std::size_t y, const float* const* q) __attribute__((always_inline)) {
        sink(w, y, begin, count, q);
      };
      sweep_strip<V, P>(src, begin, count, width, height, m, n, row_sink);
    });
  });
}

// Plain vertical pass of P planes into P planes.
template <std::size_t P>
void blur_columns_to(const float* const* src, float* const* dst, std::size_t width,
                     std::size_t height, std::size_t radius) {
  blur_columns<P>(src, width, height, radius,
                  [&](auto, std::size_t y, std::size_t begin, std::size_t count,
                      const float* const* q) __attribute__((always_inline)) {
                    for (std::size_t p = 0; p < P; ++p) {
                      std::memcpy(dst[p] + y * width + begin, q[p], count * sizeof(float));
                    }
                  });
}

// A glow's value g added to the pixels at p (kWidth<V> of them, g in their natural
// order): R + v, G + gG·v and B + gB·v with v = k × g, where v > 1e-5.
template <class V>
KN_LANE void glow_add(float* p, V g, const Glow& glow) {
  if constexpr (lanes::kWidth<V> == 1) {
    const float v = glow.k * g;
    if (v > 1e-5f) {
      p[0] = p[0] + v;
      p[1] = p[1] + glow.gG * v;
      p[2] = p[2] + glow.gB * v;
    }
  } else {
    V r, gr, b, a;
    lanes::load_pixels(p, r, gr, b, a);
    const V v = glow.k * pixel_order(g);
    const auto on = v > 1e-5f;
    r = lanes::sel(on, r + v, r);
    gr = lanes::sel(on, gr + glow.gG * v, gr);
    b = lanes::sel(on, b + glow.gB * v, b);
    lanes::store_pixels(p, r, gr, b, a);
  }
}

// The highlights of pixels x0..x1 − 1 of a frame row into out[x0..x1 − 1]: luma less the
// threshold, at least 0 (a pixel that is not a number gives none, rather than spreading
// over the whole glow).
void take_highlights(const float* row, float* out, std::size_t x0, std::size_t x1,
                     float threshold) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    constexpr std::size_t k = lanes::kWidth<V>;
    std::size_t x = x0;
    if constexpr (k > 1) {
      for (; x + k <= x1; x += k) {
        V r, g, b, a;
        lanes::load_pixels(row + x * 4, r, g, b, a);
        V l = lanes::max_num(((r * 0.299f + g * 0.587f) + b * 0.114f) - threshold, 0.0f);
        // Back to the pixels' own order (load_pixels's eight lanes hold 0, 2, 4, 6, 1, 3,
        // 5, 7).
        if constexpr (k == 8) l = __builtin_shufflevector(l, l, 0, 4, 1, 5, 2, 6, 3, 7);
        lanes::store(out + x, l);
      }
    }
    for (; x < x1; ++x) {
      const float* p = row + x * 4;
      out[x] = num::max_num(((p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f) - threshold, 0.0f);
    }
  });
}

}  // namespace

void Then::operator()(float* row, std::size_t y, std::size_t x0, std::size_t x1,
                      std::size_t width) const {
  if (damage != nullptr) {
    damage->run(row, y, x0, x1);
    return;
  }
  take_highlights(row, highlights + y * width, x0, x1, threshold);
}

void box_blur_h(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  blur_rows<1>(&dst, 1, width, height, radius,
               [&](std::size_t, std::size_t y, float*) { return src + y * width; });
}

void box_blur_v(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  blur_columns_to<1>(&src, &dst, width, height, radius);
}

void apply_softness(ImageBuf& image, const FilmFrame& fr, const WeaveRows& rows, float* a,
                    float* b, const Then& then) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const std::size_t r = fr.softRadius;
  const std::size_t plane = w * h;
  float* const A[3] = {a, a + plane, a + 2 * plane};
  float* const B[3] = {b, b + plane, b + 2 * plane};
  const bool shifted = rows.weave || rows.flicker;
  // R, G and B blur side by side, each in its own plane; the first pass reads the frame
  // (or the weave's rows) four floats per pixel.
  blur_rows<4>(B, 3, w, h, r, [&](std::size_t, std::size_t y, float* buffer) -> const float* {
    if (!shifted) return rows.src + y * w * 4;
    rows.row(y, buffer);
    return buffer;
  });
  blur_columns_to<3>(B, A, w, h, r);
  blur_rows<1>(B, 3, w, h, r, [&](std::size_t c, std::size_t y, float*) -> const float* {
    return A[c] + y * w;
  });
  // The last pass writes R, G and B straight into the frame; alpha stays as it is.
  float* data = image.data.data();
  blur_columns<3>(B, w, h, r,
                  [&](auto lane, std::size_t y, std::size_t begin, std::size_t count,
                      const float* const* q) __attribute__((always_inline)) {
                    using V = typename decltype(lane)::type;
                    constexpr std::size_t k = lanes::kWidth<V>;
                    float* row = data + y * w * 4;
                    float* p = row + begin * 4;
                    std::size_t c = 0;
                    if constexpr (k > 1) {
                      for (; c + k <= count; c += k) {
                        V vr, vg, vb, va;
                        lanes::load_pixels(p + c * 4, vr, vg, vb, va);
                        lanes::store_pixels(p + c * 4, pixel_order(lanes::load<V>(q[0] + c)),
                                            pixel_order(lanes::load<V>(q[1] + c)),
                                            pixel_order(lanes::load<V>(q[2] + c)), va);
                      }
                    }
                    for (; c < count; ++c) {
                      p[c * 4] = q[0][c];
                      p[c * 4 + 1] = q[1][c];
                      p[c * 4 + 2] = q[2][c];
                    }
                    then(row, y, begin, begin + count, w);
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

void apply_glow(ImageBuf& image, const Glow& glow, bool from_frame, float* highlights,
                float* work, const Then& then) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const std::size_t r = glow.radius;
  float* data = image.data.data();
  if (from_frame) {
    // The first pass takes the highlights from each row as it reads it.
    blur_rows<1>(&work, 1, w, h, r, [&](std::size_t, std::size_t y, float* buffer) -> const float* {
      take_highlights(data + y * w * 4, buffer, 0, w, glow.threshold);
      return buffer;
    });
  } else {
    box_blur_h(highlights, work, w, h, r);
  }
  box_blur_v(work, highlights, w, h, r);
  box_blur_h(highlights, work, w, h, r);
  // The last pass adds the glow to the frame row by row.
  const float* const src[1] = {work};
  blur_columns<1>(src, w, h, r,
                  [&](auto lane, std::size_t y, std::size_t begin, std::size_t count,
                      const float* const* q) __attribute__((always_inline)) {
                    using V = typename decltype(lane)::type;
                    constexpr std::size_t k = lanes::kWidth<V>;
                    float* row = data + y * w * 4;
                    float* p = row + begin * 4;
                    std::size_t c = 0;
                    if constexpr (k > 1) {
                        for (; c + k <= count; c += k) glow_add<V>(p + c * 4, lanes::load<V>(q[0] + c), glow);
                    }
                    for (; c < count; ++c) glow_add<float>(p + c * 4, q[0][c], glow);
                    then(row, y, begin, begin + count, w);
                  });
}

}  // namespace kinoro::film
