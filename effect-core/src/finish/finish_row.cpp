#include <cmath>
#include <cstring>

#include "kinoro/common/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {
namespace {

float smoothstep(float z) { return (z * z) * (3.0f - (z + z)); }

float luma(float r, float g, float b) { return (r * 0.299f + g * 0.587f) + b * 0.114f; }

}  // namespace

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
using lanes::splat;

// Pixels handled together; a whole number of vectors.
constexpr std::size_t kBlock = 64;

// Comparison clamp: NaN passes through.
template <class V>
KN_LANE V clamp_v(V x, float lo, float hi) {
  x = x < lo ? splat<V>(lo) : x;
  return x > hi ? splat<V>(hi) : x;
}
// IEEE maxNum against a constant that is never NaN: NaN gives the constant.
template <class V>
KN_LANE V max_num_v(V x, float c) {
  return x != x ? splat<V>(c) : (x > c ? x : splat<V>(c));
}
template <class V>
KN_LANE V smoothstep_v(V z) {
  return (z * z) * (3.0f - (z + z));
}
template <class V>
KN_LANE V luma_v(V r, V g, V b) {
  return (r * 0.299f + g * 0.587f) + b * 0.114f;
}

// Saturation, tints, fade and the vignette factor `vk` on a block of pixels whose
// channels are held apart, V lanes at a time.
template <class V>
KN_LANE void finish_lanes(const FinishDerived& d, float* __restrict r, float* __restrict g,
                          float* __restrict b, const float* __restrict vk) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t kLanes = lanes::kWidth<V>;
  static_assert(kBlock % kLanes == 0);
  const bool do_sat = d.satK != 1.0f;
  const bool do_tint = d.tintK > 1e-6f;
  const bool do_fade = d.fadeK > 0.0f;
  const bool do_vig = std::fabs(d.vig) > 1e-6f;
  const float satK = d.satK;
  const float tintK = d.tintK;
  const float fadeK = d.fadeK;
  float st[3], mt[3], ht[3];
  for (int k = 0; k < 3; ++k) {
    st[k] = d.shadowTint[k];
    mt[k] = d.midtoneTint[k];
    ht[k] = d.highlightTint[k];
  }
  for (std::size_t j = 0; j < kBlock; j += kLanes) {
    V c[3] = {load<V>(r + j), load<V>(g + j), load<V>(b + j)};
    if (do_sat) {
      const V l = luma_v(c[0], c[1], c[2]);
      for (V& v : c) v = l + (v - l) * satK;
    }
    if (do_tint) {
      const V l = clamp_v(luma_v(c[0], c[1], c[2]), 0.0f, 1.0f);
      const V s = 1.0f - smoothstep_v(clamp_v(l / 0.62f, 0.0f, 1.0f));
      const V h = smoothstep_v(clamp_v((l - 0.38f) / 0.62f, 0.0f, 1.0f));
      const V m = max_num_v((1.0f - s) - h, 0.0f);
      for (int k = 0; k < 3; ++k) {
        const V gain = (1.0f + tintK * ((ht[k] - 1.0f) * h)) *
                       ((1.0f + tintK * ((st[k] - 1.0f) * s)) *
                        (1.0f + tintK * ((mt[k] - 1.0f) * m)));
        c[k] = c[k] * gain;
      }
    }
    if (do_fade) {
      for (V& v : c) v = v * (1.0f - 0.35f * fadeK) + 0.13f * fadeK;
    }
    if (do_vig) {
      const V k = load<V>(vk + j);
      for (V& v : c) v = v * k;
    }
    store(r + j, c[0]);
    store(g + j, c[1]);
    store(b + j, c[2]);
  }
}

__attribute__((target("avx2"))) void finish_block_avx2(const FinishDerived& d, float* r,
                                                       float* g, float* b, const float* vk) {
  finish_lanes<F8>(d, r, g, b, vk);
}

void finish_block_sse(const FinishDerived& d, float* r, float* g, float* b, const float* vk) {
  finish_lanes<F4>(d, r, g, b, vk);
}

// The row one pixel and one operation at a time, for rows holding a NaN: which NaN an
// operation passes on when both operands are NaN depends on the order the machine code
// takes them in, and this keeps the order every earlier render had.
__attribute__((noinline)) void finish_row_scalar(float* row, std::size_t width,
                                                 std::size_t y, const FinishDerived& d) {
  const bool do_sat = d.satK != 1.0f;
  const bool do_tint = d.tintK > 1e-6f;
  const bool do_fade = d.fadeK > 0.0f;
  const bool do_vig = std::fabs(d.vig) > 1e-6f;
  const float fy = static_cast<float>(y);
  const float r1 = num::min_num(d.rad + d.soft, 1.6f);
  for (std::size_t x = 0; x < width; ++x) {
    float* px = row + x * 4;
    float c[3] = {px[0], px[1], px[2]};
    if (do_sat) {
      const float l = luma(c[0], c[1], c[2]);
      for (float& v : c) v = l + (v - l) * d.satK;
    }
    if (do_tint) {
      const float l = num::clamp(luma(c[0], c[1], c[2]), 0.0f, 1.0f);
      const float s = 1.0f - smoothstep(num::clamp(l / 0.62f, 0.0f, 1.0f));
      const float h = smoothstep(num::clamp((l - 0.38f) / 0.62f, 0.0f, 1.0f));
      const float m = num::max_num((1.0f - s) - h, 0.0f);
      for (int k = 0; k < 3; ++k) {
        const float gain = (1.0f + d.tintK * ((d.highlightTint[k] - 1.0f) * h)) *
                           ((1.0f + d.tintK * ((d.shadowTint[k] - 1.0f) * s)) *
                            (1.0f + d.tintK * ((d.midtoneTint[k] - 1.0f) * m)));
        c[k] = c[k] * gain;
      }
    }
    if (do_fade) {
      for (float& v : c) v = v * (1.0f - 0.35f * d.fadeK) + 0.13f * d.fadeK;
    }
    if (do_vig) {
      const float dx = static_cast<float>(x) - d.cx;
      const float dy = fy - d.cy;
      const float dist = std::sqrt(dx * dx + dy * dy) / d.diag;
      const float w = smoothstep(num::clamp((dist - d.rad) / (r1 - d.rad), 0.0f, 1.0f));
      const float k = 1.0f - d.vig * w;
      for (float& v : c) v = v * k;
    }
    px[0] = c[0];
    px[1] = c[1];
    px[2] = c[2];
  }
}

}  // namespace

void finish_row(float* row, std::size_t width, std::size_t y, const FinishDerived& d) {
  bool has_nan = false;
  for (std::size_t i = 0; i < width * 4; ++i) has_nan |= row[i] != row[i];
  if (has_nan) {
    finish_row_scalar(row, width, y, d);
    return;
  }
  const bool do_vig = std::fabs(d.vig) > 1e-6f;
  const float fy = static_cast<float>(y);
  const float r1 = num::min_num(d.rad + d.soft, 1.6f);
  const bool avx2 = lanes::has_avx2();
  alignas(32) float r[kBlock];
  alignas(32) float g[kBlock];
  alignas(32) float b[kBlock];
  alignas(32) float vk[kBlock];
  for (std::size_t x0 = 0; x0 < width; x0 += kBlock) {
    const std::size_t n = width - x0 < kBlock ? width - x0 : kBlock;
    float* px = row + x0 * 4;
    for (std::size_t j = 0; j < n; ++j) {
      r[j] = px[j * 4];
      g[j] = px[j * 4 + 1];
      b[j] = px[j * 4 + 2];
    }
    // Lanes past n are computed on zeros and never written back.
    for (std::size_t j = n; j < kBlock; ++j) r[j] = g[j] = b[j] = 0.0f;
    if (do_vig) {
      for (std::size_t j = 0; j < kBlock; ++j) {
        const float dx = static_cast<float>(x0 + j) - d.cx;
        const float dy = fy - d.cy;
        const float dist = std::sqrt(dx * dx + dy * dy) / d.diag;
        const float w = smoothstep(num::clamp((dist - d.rad) / (r1 - d.rad), 0.0f, 1.0f));
        vk[j] = 1.0f - d.vig * w;
      }
    }
    if (avx2) {
      finish_block_avx2(d, r, g, b, vk);
    } else {
      finish_block_sse(d, r, g, b, vk);
    }
    for (std::size_t j = 0; j < n; ++j) {
      px[j * 4] = r[j];
      px[j * 4 + 1] = g[j];
      px[j * 4 + 2] = b[j];
    }
  }
}

}  // namespace kinoro::finish
