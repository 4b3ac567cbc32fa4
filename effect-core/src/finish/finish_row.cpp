#include <cmath>
#include <cstring>

#include "kinoro/common/numerics.h"
#include "kinoro/finish/finish.h"

namespace finish {
namespace {

float smoothstep(float z) { return (z * z) * (3.0f - (z + z)); }

float luma(float r, float g, float b) { return (r * 0.299f + g * 0.587f) + b * 0.114f; }

}  // namespace

bool is_neutral_block(const FinishParams& p) {
  return std::fabs(p.vignette) < 1e-6f && std::fabs(p.fade) < 1e-6f &&
         std::fabs(p.saturation - 1.0f) < 1e-6f && std::fabs(p.tintAmount) < 1e-6f;
}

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

// Eight single-precision lanes; arithmetic is lane by lane the same IEEE operation as
// on a float, a comparison gives a lane mask and `mask ? a : b` selects.
typedef float F8 __attribute__((vector_size(32)));
#if defined(__GNUC__) && !defined(__clang__)
// Every function taking or returning F8 is inlined, so no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define KN_LANE inline __attribute__((always_inline))

constexpr std::size_t kLanes = 8;
// Pixels handled together; a whole number of vectors.
constexpr std::size_t kBlock = 64;
static_assert(kBlock % kLanes == 0);

KN_LANE F8 splat(float v) { return F8{} + v; }

// Comparison clamp: NaN passes through.
KN_LANE F8 clamp8(F8 x, float lo, float hi) {
  x = x < lo ? splat(lo) : x;
  return x > hi ? splat(hi) : x;
}
// IEEE maxNum against a constant that is never NaN: NaN gives the constant.
KN_LANE F8 max_num8(F8 x, float c) { return x != x ? splat(c) : (x > c ? x : splat(c)); }
KN_LANE F8 smoothstep8(F8 z) { return (z * z) * (3.0f - (z + z)); }
KN_LANE F8 luma8(F8 r, F8 g, F8 b) { return (r * 0.299f + g * 0.587f) + b * 0.114f; }

KN_LANE F8 load8(const float* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
KN_LANE void store8(float* p, F8 v) { std::memcpy(p, &v, sizeof v); }

// Saturation, tints, fade and the vignette factor `vk` on a block of pixels whose
// channels are held apart. The AVX2 copy does eight pixels per instruction.
__attribute__((target_clones("avx2", "default"))) void finish_block(
    const FinishDerived& d, float* __restrict r, float* __restrict g, float* __restrict b,
    const float* __restrict vk) {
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
    F8 c[3] = {load8(r + j), load8(g + j), load8(b + j)};
    if (do_sat) {
      const F8 l = luma8(c[0], c[1], c[2]);
      for (F8& v : c) v = l + (v - l) * satK;
    }
    if (do_tint) {
      const F8 l = clamp8(luma8(c[0], c[1], c[2]), 0.0f, 1.0f);
      const F8 s = 1.0f - smoothstep8(clamp8(l / 0.62f, 0.0f, 1.0f));
      const F8 h = smoothstep8(clamp8((l - 0.38f) / 0.62f, 0.0f, 1.0f));
      const F8 m = max_num8((1.0f - s) - h, 0.0f);
      for (int k = 0; k < 3; ++k) {
        const F8 gain = (1.0f + tintK * ((ht[k] - 1.0f) * h)) *
                        ((1.0f + tintK * ((st[k] - 1.0f) * s)) *
                         (1.0f + tintK * ((mt[k] - 1.0f) * m)));
        c[k] = c[k] * gain;
      }
    }
    if (do_fade) {
      for (F8& v : c) v = v * (1.0f - 0.35f * fadeK) + 0.13f * fadeK;
    }
    if (do_vig) {
      const F8 k = load8(vk + j);
      for (F8& v : c) v = v * k;
    }
    store8(r + j, c[0]);
    store8(g + j, c[1]);
    store8(b + j, c[2]);
  }
}

// The row one pixel and one operation at a time, for rows holding a NaN: which NaN an
// operation passes on when both operands are NaN depends on the order the machine code
// takes them in, and this keeps the order every earlier render had.
__attribute__((noinline)) void finish_row_scalar(float* row, std::size_t width, std::size_t y, const FinishDerived& d) {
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
    finish_block(d, r, g, b, vk);
    for (std::size_t j = 0; j < n; ++j) {
      px[j * 4] = r[j];
      px[j * 4 + 1] = g[j];
      px[j * 4 + 2] = b[j];
    }
  }
}

}  // namespace finish
