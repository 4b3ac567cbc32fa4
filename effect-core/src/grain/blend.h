#pragma once
// How a signed grain value v meets a channel value c, over a lane type V like the rest
// of the grain's per-element functions. Soft light and overlay work on the channel
// clamped to 0..1 and add only their change, so values outside 0..1 keep their excess;
// no mode clamps its result.

#include "sampling.h"

namespace kinoro::grain {

// W3C soft light with the picture as backdrop and the grain, mapped to 0..1, as source.
template <class V>
KN_LANE V soft_light(V c, V v) {
  const V cc = clamp01(c);
  const V b = clamp01(v * 0.5f + 0.5f);
  const V dark = cc - (1.0f - cc) * (cc * (1.0f - 2.0f * b));
  const V poly = ((16.0f * cc - 12.0f) * cc + 4.0f) * cc;
  const V d = cc <= 0.25f ? poly : sqrt_v(cc);
  const V light = cc + (2.0f * b - 1.0f) * (d - cc);
  const V r = b <= 0.5f ? dark : light;
  return c + (r - cc);
}

template <class V>
KN_LANE V overlay(V c, V v) {
  const V cc = clamp01(c);
  const V b = v * 0.5f + 0.5f;
  const V low = (cc + cc) * b;
  const V high = 1.0f - ((1.0f - cc) + (1.0f - cc)) * (1.0f - b);
  const V r = cc < 0.5f ? low : high;
  return c + (r - cc);
}

template <class V>
KN_LANE V blend(BlendMode mode, V c, V v) {
  switch (mode) {
    case BlendMode::SoftLight:
      return soft_light(c, v);
    case BlendMode::Overlay:
      return overlay(c, v);
    case BlendMode::Add:
      return c + v;
    case BlendMode::Multiply:
      return c * (v + 1.0f);
  }
  return c;
}

// Blends a pixel's three channels with its tonal weight w and grain values: g0 of
// channel 0 and, below full monochrome, own1 and own2 of channels 1 and 2.
template <class V>
KN_LANE void blend_pixel(const GrainFrame& g, V* rgb, V w, V g0, V own1, V own2) {
  const V ws = w * g.strength;
  const V own[3] = {g0, own1, own2};
  for (int c = 0; c < 3; ++c) {
    const V gc = g.mono >= 1.0f ? g0 : mix_mono(g, g0, own[c]);
    rgb[c] = blend(g.blend, rgb[c], (ws * g.intensity[c]) * gc);
  }
}

}  // namespace kinoro::grain
