#include <cmath>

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

void finish_row(float* row, std::size_t width, std::size_t y, const FinishDerived& d) {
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

}  // namespace finish
