#pragma once
// How a signed grain value v meets a channel value c, over a lane type V like the rest
// of the grain's per-element functions. Soft light and overlay work on the channel
// clamped to 0..1 and add only their change, so values outside 0..1 keep their excess;
// no mode clamps its result.

#include "sampling.h"

namespace kinoro::grain {

// A channel value c meeting the signed grain value v (soft light, overlay, add,
// multiply), from the per-pixel file the OpenCL kernel shares.
template <class V>
KN_LANE V blend(BlendMode mode, V c, V v) {
  return detail::GrainOps<V>::kn_grain_blend(static_cast<int>(mode), c, v);
}

// blend of a frame whose plain_form holds: soft light without the clamp of v + 1.
template <class V>
KN_LANE V plain_blend(BlendMode mode, V c, V v) {
  if (mode == BlendMode::SoftLight) return detail::GrainOps<V>::kn_soft_light_of(c, v + 1.0f);
  return blend(mode, c, v);
}

// Blends a pixel's three channels with its tonal weight w and grain values: g0 of
// channel 0 and, below full monochrome, own1 and own2 of channels 1 and 2. kPlain: the
// frame's plain_form holds, and the intensities of 1 and the clamp are left out (the
// same values to the bit).
template <bool kPlain = false, class V>
KN_LANE void blend_pixel(const GrainFrame& g, V* rgb, V w, V g0, V own1, V own2) {
  const V ws = w * g.strength;
  const V own[3] = {g0, own1, own2};
  for (int c = 0; c < 3; ++c) {
    const V gc = g.mono >= 1.0f ? g0 : mix_mono(g, g0, own[c]);
    if constexpr (kPlain) {
      rgb[c] = plain_blend(g.blend_mode(), rgb[c], ws * gc);
    } else {
      rgb[c] = blend(g.blend_mode(), rgb[c], (ws * g.intensity[c]) * gc);
    }
  }
}

}  // namespace kinoro::grain
