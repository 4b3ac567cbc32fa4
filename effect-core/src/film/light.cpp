// Flicker, softness, halation and bloom, and the box blurs they share. The blurs are
// running sums along each row or column; rows and column strips run on the worker pool,
// and vectors only ever hold independent rows, columns or channels, so every sample gets
// exactly the arithmetic of the one-at-a-time sum.

#include <algorithm>
#include <cstring>
#include <memory>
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
// first). Outputs are stored in increasing order, so a V wider than dst_step only ever
// spills into the next element's place before that one is written.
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

// Rows blurred together in the lanes of one vector.
constexpr std::size_t kRowGroup = 8;

__attribute__((target("avx2"))) void line_f8_avx2(const float* src, float* dst,
                                                  std::size_t len, std::size_t step,
                                                  std::size_t m, float n) {
  box_line<F8>(src, step, dst, step, len, m, n);
}
void line_f8_sse(const float* src, float* dst, std::size_t len, std::size_t step,
                 std::size_t m, float n) {
  // Two halves of four lanes: the same sums.
  box_line<F4>(src, step, dst, step, len, m, n);
  box_line<F4>(src + 4, step, dst + 4, step, len, m, n);
}
void line_f8(const float* src, float* dst, std::size_t len, std::size_t step, std::size_t m,
             float n) {
  if (lanes::has_avx2()) {
    line_f8_avx2(src, dst, len, step, m, n);
  } else {
    line_f8_sse(src, dst, len, step, m, n);
  }
}

// Horizontal pass over a group of up to eight rows of a one-sample plane: `fill(k, row)`
// writes the group's row k (width samples); the rows are interleaved so that one vector
// holds the same column of every row, blurred together, and spread back into dst.
template <class Fill>
void blur_row_group(float* dst, std::size_t width, std::size_t rows, std::size_t m, float n,
                    Fill&& fill) {
  thread_local std::vector<float> row;
  thread_local std::vector<float> in;
  thread_local std::vector<float> out;
  row.resize(width);
  in.resize(width * kRowGroup);
  out.resize(width * kRowGroup);
  // Lanes of missing rows are blurred on zeros and dropped.
  if (rows < kRowGroup) std::fill(in.begin(), in.end(), 0.0f);
  for (std::size_t k = 0; k < rows; ++k) {
    fill(k, row.data());
    for (std::size_t x = 0; x < width; ++x) in[x * kRowGroup + k] = row[x];
  }
  line_f8(in.data(), out.data(), width, kRowGroup, m, n);
  for (std::size_t k = 0; k < rows; ++k) {
    float* d = dst + k * width;
    for (std::size_t x = 0; x < width; ++x) d[x] = out[x * kRowGroup + k];
  }
}

// Horizontal pass of a one-sample plane whose rows `fill(y, row)` writes.
template <class Fill>
void blur_rows_filled(float* dst, std::size_t width, std::size_t height, std::size_t radius,
                      Fill&& fill) {
  const std::size_t m = std::min(radius, width - 1);
  const auto n = static_cast<float>(2 * m + 1);
  const std::size_t groups = (height + kRowGroup - 1) / kRowGroup;
  pool::parallel_rows(groups, [&](std::size_t g) {
    const std::size_t y0 = g * kRowGroup;
    const std::size_t rows = std::min(kRowGroup, height - y0);
    blur_row_group(dst + y0 * width, width, rows, m, n,
                   [&](std::size_t k, float* row) { fill(y0 + k, row); });
  });
}

// Columns handled by one job of a vertical pass; all of them move down the plane together,
// so every row is read as one contiguous piece.
constexpr std::size_t kColumnStrip = 240;  // whole RGB pixels and whole vectors

// Vertical running sums over the columns [0, width) of a strip, width ≤ kColumnStrip, rows
// `row_len` floats apart: the same steps as box_line for each column, done for the whole
// strip row by row. Each output row of the strip goes to sink(y, values).
template <class V, class Sink>
KN_LANE void sweep_strip(const float* src, std::size_t width, std::size_t row_len,
                         std::size_t height, std::size_t m, float n, Sink& sink) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t kW = lanes::kWidth<V>;
  alignas(64) float sum[kColumnStrip];
  alignas(64) float q[kColumnStrip];
  const std::size_t vec_end = width / kW * kW;
  const auto mp1 = static_cast<float>(m + 1);
  for (std::size_t c = 0; c < vec_end; c += kW) store(sum + c, load<V>(src + c) * mp1);
  for (std::size_t c = vec_end; c < width; ++c) sum[c] = src[c] * mp1;
  for (std::size_t k = 1; k <= m; ++k) {
    const float* row = src + k * row_len;
    for (std::size_t c = 0; c < vec_end; c += kW) store(sum + c, load<V>(sum + c) + load<V>(row + c));
    for (std::size_t c = vec_end; c < width; ++c) sum[c] = sum[c] + row[c];
  }
  const std::size_t last = height - 1;
  for (std::size_t y = 0; y < height; ++y) {
    const float* in = src + std::min(y + m + 1, last) * row_len;
    const float* leave = src + (y >= m ? y - m : 0) * row_len;
    for (std::size_t c = 0; c < vec_end; c += kW) {
      const V s = load<V>(sum + c);
      store(q + c, s / n);
      store(sum + c, s + (load<V>(in + c) - load<V>(leave + c)));
    }
    for (std::size_t c = vec_end; c < width; ++c) {
      q[c] = sum[c] / n;
      sum[c] = sum[c] + (in[c] - leave[c]);
    }
    sink(y, static_cast<const float*>(q));
  }
}

template <class Sink>
__attribute__((target("avx2"))) void sweep_strip_avx2(const float* src, std::size_t width,
                                                      std::size_t row_len, std::size_t height,
                                                      std::size_t m, float n, Sink& sink) {
  sweep_strip<F8>(src, width, row_len, height, m, n, sink);
}

// Vertical pass over `row_len` floats per row (a plane's width, or four times it for an
// RGBA plane), strips of columns on the pool. make_sink(begin, width) gives the sink of
// the strip starting at column `begin`.
template <class MakeSink>
void blur_columns_into(const float* src, std::size_t row_len, std::size_t height,
                       std::size_t radius, MakeSink&& make_sink) {
  const std::size_t m = std::min(radius, height - 1);
  const auto n = static_cast<float>(2 * m + 1);
  const std::size_t strips = (row_len + kColumnStrip - 1) / kColumnStrip;
  const bool avx2 = lanes::has_avx2();
  pool::parallel_rows(strips, [&](std::size_t s) {
    const std::size_t begin = s * kColumnStrip;
    const std::size_t width = std::min(kColumnStrip, row_len - begin);
    auto sink = make_sink(begin, width);
    if (avx2) {
      sweep_strip_avx2(src + begin, width, row_len, height, m, n, sink);
    } else {
      sweep_strip<F4>(src + begin, width, row_len, height, m, n, sink);
    }
  });
}

// The plain vertical pass into a plane.
void blur_columns(const float* src, float* dst, std::size_t row_len, std::size_t height,
                  std::size_t radius) {
  blur_columns_into(src, row_len, height, radius, [&](std::size_t begin, std::size_t width) {
    return [=](std::size_t y, const float* q) {
      std::memcpy(dst + y * row_len + begin, q, width * sizeof(float));
    };
  });
}

// R, G and B planes of the softness: three samples per pixel and one spare float at the
// end of each row, which takes the fourth lane of the row's last four-lane store.
std::size_t rgb_row_len(std::size_t width) { return width * 3 + 1; }

// Horizontal pass of `height` rows of pixels whose R, G and B start `src_step` floats
// apart in `src` (rows src_row_len apart) into an RGB plane; one pixel per four-lane
// vector, its fourth lane carried along and never used.
void blur_rgb_rows(const float* src, std::size_t src_step, std::size_t src_row_len,
                   float* dst, std::size_t width, std::size_t height, std::size_t radius) {
  const std::size_t m = std::min(radius, width - 1);
  const auto n = static_cast<float>(2 * m + 1);
  const std::size_t row_len = rgb_row_len(width);
  pool::parallel_rows(height, [&](std::size_t y) {
    box_line<F4>(src + y * src_row_len, src_step, dst + y * row_len, 3, width, m, n);
  });
}

float luma(const float* p) { return (p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f; }

}  // namespace

void box_blur_h(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  blur_rows_filled(dst, width, height, radius, [&](std::size_t y, float* row) {
    std::memcpy(row, src + y * width, width * sizeof(float));
  });
}

void box_blur_v(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  blur_columns(src, dst, width, height, radius);
}

void apply_softness(ImageBuf& image, const FilmFrame& fr, const WeaveRows* rows) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const std::size_t r = fr.softRadius;
  const std::size_t rgba_len = w * 4;
  const std::size_t rgb_len = rgb_row_len(w);
  // R, G and B blur side by side in RGB planes, first written by the pool's jobs. The
  // first pass reads the frame (or the weave's rows) four floats per pixel.
  float* const a = scratch_plane(0, rgb_len * h);
  float* const b = scratch_plane(1, rgb_len * h);
  float* data = image.data.data();
  if (rows != nullptr) {
    const std::size_t m = std::min(r, w - 1);
    const auto n = static_cast<float>(2 * m + 1);
    pool::parallel_rows(h, [&](std::size_t y) {
      thread_local std::vector<float> shifted;
      shifted.resize(rgba_len);
      rows->row(y, shifted.data());
      box_line<F4>(shifted.data(), 4, b + y * rgb_len, 3, w, m, n);
    });
  } else {
    blur_rgb_rows(data, 4, rgba_len, b, w, h, r);
  }
  blur_columns(b, a, rgb_len, h, r);
  blur_rgb_rows(a, 3, rgb_len, b, w, h, r);
  // The last pass writes R, G and B straight into the frame; alpha stays as it is and
  // the spare float is dropped.
  const std::size_t samples = w * 3;
  blur_columns_into(b, rgb_len, h, r, [&](std::size_t begin, std::size_t width) {
    return [=](std::size_t y, const float* q) {
      float* row = data + y * rgba_len;
      const std::size_t end = std::min(begin + width, samples);
      for (std::size_t c = begin; c < end; ++c) row[c / 3 * 4 + c % 3] = q[c - begin];
    };
  });
}

// One glow: the frame's highlights above `threshold` (a pixel that is not a number gives
// none, rather than spreading over the whole glow), blurred h, v, h, v with `radius`,
// then add(pixel, glow) for every pixel; the first pass reads the highlights straight from
// the frame and the last one hands its rows to `add` without storing them.
template <class Add>
void glow(ImageBuf& image, float threshold, std::size_t radius, float* a, float* b, Add&& add) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  float* data = image.data.data();
  blur_rows_filled(b, w, h, radius, [&](std::size_t y, float* row) {
    const float* p = data + y * w * 4;
    for (std::size_t x = 0; x < w; ++x) {
      row[x] = num::max_num(luma(p + x * 4) - threshold, 0.0f);
    }
  });
  box_blur_v(b, a, w, h, radius);
  box_blur_h(a, b, w, h, radius);
  blur_columns_into(b, w, h, radius, [&](std::size_t begin, std::size_t width) {
    return [=, &add](std::size_t y, const float* q) {
      float* p = data + (y * w + begin) * 4;
      for (std::size_t c = 0; c < width; ++c) add(p + c * 4, q[c]);
    };
  });
}

void apply_glows(ImageBuf& image, const FilmFrame& fr) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  const FilmResolved& r = fr.r;
  float* const a = scratch_plane(0, w * h);
  float* const b = scratch_plane(1, w * h);

  if (fr.halation) {
    const float k = (fr.a * r.halation) * 1.8f;
    const float warmth = num::clamp(r.halationWarmth, 0.0f, 1.0f);
    const float gG = 1.0f - 0.45f * warmth;
    const float gB = 1.0f - 0.78f * warmth;
    glow(image, r.halationThreshold, fr.halationRadius, a, b, [=](float* p, float g) {
      const float v = k * g;
      if (v > 1e-5f) {
        p[0] = p[0] + v;
        p[1] = p[1] + gG * v;
        p[2] = p[2] + gB * v;
      }
    });
  }

  if (fr.bloom) {
    const float k = (fr.a * r.bloom) * 1.5f;
    glow(image, r.bloomThreshold, fr.bloomRadius, a, b, [=](float* p, float g) {
      const float v = k * g;
      if (v > 1e-5f) {
        p[0] = p[0] + v;
        p[1] = p[1] + v;
        p[2] = p[2] + v;
      }
    });
  }
}

void clamp_rgb(ImageBuf& image) {
  const std::size_t w = image.width;
  float* data = image.data.data();
  pool::parallel_rows(image.height, [&](std::size_t y) {
    float* p = data + y * w * 4;
    for (std::size_t x = 0; x < w; ++x, p += 4) {
      p[0] = num::clamp(p[0], 0.0f, 1.0f);
      p[1] = num::clamp(p[1], 0.0f, 1.0f);
      p[2] = num::clamp(p[2], 0.0f, 1.0f);
    }
  });
}

}  // namespace kinoro::film
