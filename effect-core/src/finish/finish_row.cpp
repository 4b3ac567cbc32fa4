#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/finish/finish.h"

namespace kinoro::finish {
FinishDerived derive(const FinishParams& recipe_params, float amount, std::size_t width,
                     std::size_t height) {
  const FinishParams p = recipe::fields::finite(recipe_params);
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

// The strengths of the steps as T (float, or the same value in every lane), made once
// per row rather than for every pixel: each tint less 1 and the fade's scale and offset,
// the numbers finish_pixel's formulas would make from Steps (none is -0, so the splat
// keeps every bit).
template <class T>
struct Gains {
  T satK, tintK, fadeScale, fadeOffset;
  T st[3], mt[3], ht[3];  // the shadow, midtone and highlight tints, less 1
};

template <class T>
KN_LANE Gains<T> gains_of(const Steps& s) {
  Gains<T> g;
  g.satK = lanes::splat<T>(s.satK);
  g.tintK = lanes::splat<T>(s.tintK);
  g.fadeScale = lanes::splat<T>(1.0f - 0.35f * s.fadeK);
  g.fadeOffset = lanes::splat<T>(0.13f * s.fadeK);
  for (int k = 0; k < 3; ++k) {
    g.st[k] = lanes::splat<T>(s.st[k] - 1.0f);
    g.mt[k] = lanes::splat<T>(s.mt[k] - 1.0f);
    g.ht[k] = lanes::splat<T>(s.ht[k] - 1.0f);
  }
  return g;
}

// The finish of one pixel, or of one pixel per lane: saturation, tints, fade, then the
// vignette factor vk. T is float, F4, F8 or F16; every lane takes the steps the float takes.
template <class T>
KN_LANE void finish_pixel(const Steps& s, const Gains<T>& g, T c[3], T vk) {
  if (s.sat) {
    const T l = lanes::luma(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) c[k] = l + (c[k] - l) * g.satK;
  }
  if (s.tint) {
    const T l = lanes::clamp(lanes::luma(c[0], c[1], c[2]), 0.0f, 1.0f);
    const T sh = 1.0f - smoothstep(lanes::clamp(l / 0.62f, 0.0f, 1.0f));
    const T hi = smoothstep(lanes::clamp((l - 0.38f) / 0.62f, 0.0f, 1.0f));
    const T mid = lanes::max_num((1.0f - sh) - hi, 0.0f);
    for (int k = 0; k < 3; ++k) {
      const T gain = (1.0f + g.tintK * (g.ht[k] * hi)) *
                     ((1.0f + g.tintK * (g.st[k] * sh)) * (1.0f + g.tintK * (g.mt[k] * mid)));
      c[k] = c[k] * gain;
    }
  }
  if (s.fade) {
    for (int k = 0; k < 3; ++k) c[k] = c[k] * g.fadeScale + g.fadeOffset;
  }
  if (s.vig) {
    for (int k = 0; k < 3; ++k) c[k] = c[k] * vk;
  }
}

// Where column x (a float, or one column per lane) lies on the vignette's ramp, on the
// row at fy: at or below 0 before the ramp begins.
template <class T>
KN_LANE T ramp_position(const FinishDerived& d, T x, float fy, float r1) {
  const T dx = x - d.cx;
  const float dy = fy - d.cy;
  const T dist = lanes::sqrt(dx * dx + dy * dy) / d.diag;
  return (dist - d.rad) / (r1 - d.rad);
}

// The vignette factor of pixel column x (a float, or one column per lane) on the row at
// fy.
template <class T>
KN_LANE T vignette_factor(const FinishDerived& d, T x, float fy, float r1) {
  const T w = smoothstep(lanes::clamp(ramp_position(d, x, fy, r1), 0.0f, 1.0f));
  return 1.0f - d.vig * w;
}

// The columns [begin, end) of a row before the vignette's ramp begins. There the clamped
// position is +0 or -0, whose smoothstep is +0 either way, so the factor is exactly
// 1 − vig × smoothstep(0). Every step of the position (square, sum, square root, the
// divisions by positive numbers, the subtraction) is monotonic in |x − cx|, so these
// columns are one run around the centre; its two ends are found by bisection with the
// formula itself. An empty run when no column qualifies (or a value is NaN).
struct FlatRun {
  std::size_t begin = 0, end = 0;
};

FlatRun flat_run(const FinishDerived& d, std::size_t width, float fy, float r1) {
  const auto flat = [&](std::size_t x) {
    return ramp_position(d, static_cast<float>(x), fy, r1) <= 0.0f;
  };
  // The column nearest the centre; |x − cx| does not decrease away from it on either side.
  std::size_t mid = 0;
  if (d.cx >= static_cast<float>(width - 1)) {
    mid = width - 1;
  } else if (d.cx > 0.0f) {
    mid = std::min(static_cast<std::size_t>(d.cx), width - 1);
  }
  if (!flat(mid)) return {};
  FlatRun run;
  // The first column right of mid that is not flat, or width.
  std::size_t lo = mid + 1, hi = width;
  while (lo < hi) {
    const std::size_t m = lo + (hi - lo) / 2;
    if (flat(m)) {
      lo = m + 1;
    } else {
      hi = m;
    }
  }
  run.end = lo;
  // The first flat column at or left of mid.
  lo = 0;
  hi = mid;
  while (lo < hi) {
    const std::size_t m = lo + (hi - lo) / 2;
    if (flat(m)) {
      hi = m;
    } else {
      lo = m + 1;
    }
  }
  run.begin = lo;
  return run;
}

// The pixel columns of the lanes after lanes::load_pixels, relative to the first: the
// columns 0, 1, ... put in its lane order.
template <class V>
KN_LANE lanes::IntOf<V> lane_columns() {
  lanes::IntOf<V> column{};
  for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) column[k] = static_cast<std::int32_t>(k);
  return lanes::to_pixel_lanes(column);
}

// Pixels 0.. of the row at fy, V lanes (as many pixels) at a time, while whole vectors
// fit; returns the first column left over. Alpha goes through the two shuffles
// unchanged.
template <class V>
KN_LANE std::size_t finish_lanes(const Steps& s, const FinishDerived& d, float* __restrict row,
                                 std::size_t width, float fy, float r1) {
  constexpr std::size_t kLanes = lanes::kWidth<V>;
  const Steps local = s;  // stores to the row cannot change it
  const Gains<V> gains = gains_of<V>(local);
  const FlatRun run = local.vig ? flat_run(d, width, fy, r1) : FlatRun{};
  const V flat = V{} + (1.0f - d.vig * smoothstep(0.0f));
  const lanes::IntOf<V> order = lane_columns<V>();
  std::size_t x = 0;
  for (; width - x >= kLanes; x += kLanes) {
    float* px = row + x * 4;
    V c[3];
    V alpha;
    lanes::load_pixels(px, c[0], c[1], c[2], alpha);
    V vk = V{} + 1.0f;
    if (local.vig) {
      // Columns are exact in single precision (a row is far narrower than 2^24).
      const auto column = order + static_cast<std::int32_t>(x);
      vk = x >= run.begin && x + kLanes <= run.end
               ? flat
               : vignette_factor(d, __builtin_convertvector(column, V), fy, r1);
    }
    finish_pixel(local, gains, c, vk);
    lanes::store_pixels(px, c[0], c[1], c[2], alpha);
  }
  return x;
}

}  // namespace

void finish_row(float* row, std::size_t width, std::size_t y, const FinishDerived& d) {
  if (width == 0) return;
  const Steps s = steps_of(d);
  const float fy = static_cast<float>(y);
  const float r1 = num::min_num(d.rad + d.soft, 1.6f);
  // With the scalar path forced, every pixel takes the one-at-a-time loop below, which
  // works out every factor by the formula.
  std::size_t x0 = 0;
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    if constexpr (lanes::kWidth<V> > 1) x0 = finish_lanes<V>(s, d, row, width, fy, r1);
  });
  const Gains<float> gains = gains_of<float>(s);
  for (std::size_t x = x0; x < width; ++x) {
    float* px = row + x * 4;
    float c[3] = {px[0], px[1], px[2]};
    finish_pixel(s, gains, c, s.vig ? vignette_factor(d, static_cast<float>(x), fy, r1) : 1.0f);
    px[0] = c[0];
    px[1] = c[1];
    px[2] = c[2];
  }
}

}  // namespace kinoro::finish
