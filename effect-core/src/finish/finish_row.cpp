#include <cmath>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {
FinishDerived derive(const FinishParams& p, float amount, std::size_t width,
                     std::size_t height) {
  FinishDerived d;
  const float a = num::clamp(amount, 0.0f, 4.0f);
  d.vig = a * p.vignette;
  d.fadeK = num::clamp(a * p.fade, 0.0f, 1.0f);
  d.satK = a * (p.saturation - 1.0f) + 1.0f;
  d.tintK = num::clamp(a * p.tintAmount, 0.0f, 1.0f);
  d.cx = static_cast<float>(width) * 0.5f;
  d.cy = static_cast<float>(height) * 0.5f;
  d.diag = num::max_num(std::sqrt(d.cx * d.cx + d.cy * d.cy), 1e-6f);
  d.rad = num::clamp(p.vignetteRadius, 0.0f, 1.5f);
  d.soft = num::clamp(p.vignetteSoftness, 0.01f, 1.5f);
  d.shadowTint = p.shadowTint;
  d.midtoneTint = p.midtoneTint;
  d.highlightTint = p.highlightTint;
  return d;
}

namespace {

using lanes::F4;
using lanes::F8;

// Pixels handled together; a whole number of vectors.
constexpr std::size_t kBlock = 64;

// The uniform choices of one call: which steps run, and their strengths.
struct Steps {
  bool sat, tint, fade, vig;
  float satK, tintK, fadeK;
  float st[3], mt[3], ht[3];  // shadow, midtone and highlight tints
};

Steps steps_of(const FinishDerived& d) {
  Steps s{};
  s.sat = d.satK != 1.0f;
  s.tint = d.tintK > at_rest::kTiny;
  s.fade = d.fadeK > 0.0f;
  s.vig = std::fabs(d.vig) > at_rest::kTiny;
  s.satK = d.satK;
  s.tintK = d.tintK;
  s.fadeK = d.fadeK;
  for (int k = 0; k < 3; ++k) {
    s.st[k] = d.shadowTint[k];
    s.mt[k] = d.midtoneTint[k];
    s.ht[k] = d.highlightTint[k];
  }
  return s;
}

template <class T>
KN_LANE T smoothstep(T z) {
  return (z * z) * (3.0f - (z + z));
}

template <class T>
KN_LANE T luma(T r, T g, T b) {
  return (r * 0.299f + g * 0.587f) + b * 0.114f;
}

// The finish of one pixel, or of one pixel per lane: saturation, tints, fade, then the
// vignette factor vk. T is float, F4 or F8; every lane takes the steps the float takes.
template <class T>
KN_LANE void finish_pixel(const Steps& s, T c[3], T vk) {
  if (s.sat) {
    const T l = luma(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) c[k] = l + (c[k] - l) * s.satK;
  }
  if (s.tint) {
    const T l = lanes::clamp(luma(c[0], c[1], c[2]), 0.0f, 1.0f);
    const T sh = 1.0f - smoothstep(lanes::clamp(l / 0.62f, 0.0f, 1.0f));
    const T hi = smoothstep(lanes::clamp((l - 0.38f) / 0.62f, 0.0f, 1.0f));
    const T mid = lanes::max_num((1.0f - sh) - hi, 0.0f);
    for (int k = 0; k < 3; ++k) {
      const T gain = (1.0f + s.tintK * ((s.ht[k] - 1.0f) * hi)) *
                     ((1.0f + s.tintK * ((s.st[k] - 1.0f) * sh)) *
                      (1.0f + s.tintK * ((s.mt[k] - 1.0f) * mid)));
      c[k] = c[k] * gain;
    }
  }
  if (s.fade) {
    for (int k = 0; k < 3; ++k) c[k] = c[k] * (1.0f - 0.35f * s.fadeK) + 0.13f * s.fadeK;
  }
  if (s.vig) {
    for (int k = 0; k < 3; ++k) c[k] = c[k] * vk;
  }
}

// The vignette factor of pixel column x (a float, or one column per lane) on the row at
// fy.
template <class T>
KN_LANE T vignette_factor(const FinishDerived& d, T x, float fy, float r1) {
  const T dx = x - d.cx;
  const float dy = fy - d.cy;
  const T dist = lanes::sqrt(dx * dx + dy * dy) / d.diag;
  const T w = smoothstep(lanes::clamp((dist - d.rad) / (r1 - d.rad), 0.0f, 1.0f));
  return 1.0f - d.vig * w;
}

// A block of kBlock pixels whose channels are held apart, V lanes at a time; the first
// pixel is column x0 of the row at fy.
template <class V>
KN_LANE void finish_block(const Steps& s, const FinishDerived& d, float* __restrict r,
                          float* __restrict g, float* __restrict b, std::size_t x0, float fy,
                          float r1) {
  using I = lanes::IntOf<V>;
  constexpr std::size_t kLanes = lanes::kWidth<V>;
  static_assert(kBlock % kLanes == 0);
  const Steps local = s;  // stores to the channels cannot change it
  I column{};
  for (std::size_t k = 0; k < kLanes; ++k) column[k] = static_cast<std::int32_t>(k);
  // Columns are exact in single precision (a row is far narrower than 2^24).
  column += static_cast<std::int32_t>(x0);
  for (std::size_t j = 0; j < kBlock; j += kLanes, column += static_cast<std::int32_t>(kLanes)) {
    V c[3] = {lanes::load<V>(r + j), lanes::load<V>(g + j), lanes::load<V>(b + j)};
    const V vk = local.vig ? vignette_factor(d, __builtin_convertvector(column, V), fy, r1)
                           : V{} + 1.0f;
    finish_pixel(local, c, vk);
    lanes::store(r + j, c[0]);
    lanes::store(g + j, c[1]);
    lanes::store(b + j, c[2]);
  }
}

__attribute__((target("avx2"))) void finish_block_avx2(const Steps& s, const FinishDerived& d,
                                                       float* r, float* g, float* b,
                                                       std::size_t x0, float fy, float r1) {
  finish_block<F8>(s, d, r, g, b, x0, fy, r1);
}

void finish_block_sse(const Steps& s, const FinishDerived& d, float* r, float* g, float* b,
                      std::size_t x0, float fy, float r1) {
  finish_block<F4>(s, d, r, g, b, x0, fy, r1);
}

}  // namespace

void finish_row(float* row, std::size_t width, std::size_t y, const FinishDerived& d) {
  const Steps s = steps_of(d);
  const float fy = static_cast<float>(y);
  const float r1 = num::min_num(d.rad + d.soft, 1.6f);
  const bool avx2 = lanes::has_avx2();
  // With the scalar path forced, every pixel takes the one-at-a-time loop below.
  const bool vectors = lanes::path() != lanes::Path::Scalar;
  alignas(32) float r[kBlock];
  alignas(32) float g[kBlock];
  alignas(32) float b[kBlock];
  std::size_t x0 = 0;
  // Whole blocks on vectors.
  for (; vectors && width - x0 >= kBlock; x0 += kBlock) {
    float* px = row + x0 * 4;
    for (std::size_t j = 0; j < kBlock; ++j) {
      r[j] = px[j * 4];
      g[j] = px[j * 4 + 1];
      b[j] = px[j * 4 + 2];
    }
    if (avx2) {
      finish_block_avx2(s, d, r, g, b, x0, fy, r1);
    } else {
      finish_block_sse(s, d, r, g, b, x0, fy, r1);
    }
    for (std::size_t j = 0; j < kBlock; ++j) {
      px[j * 4] = r[j];
      px[j * 4 + 1] = g[j];
      px[j * 4 + 2] = b[j];
    }
  }
  // The rest one pixel at a time.
  for (std::size_t x = x0; x < width; ++x) {
    float* px = row + x * 4;
    float c[3] = {px[0], px[1], px[2]};
    finish_pixel(s, c, s.vig ? vignette_factor(d, static_cast<float>(x), fy, r1) : 1.0f);
    px[0] = c[0];
    px[1] = c[1];
    px[2] = c[2];
  }
}

}  // namespace kinoro::finish
