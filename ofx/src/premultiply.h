// The copy path's work on premultiplied pixels, on the engine's lanes: dividing the colour
// by alpha after the source is read, and on the way out multiplying it again or putting
// back the pixel as it came in. Whole rows of packed RGBA floats; every pixel gets what
// the one-float form (the tail of each loop) gives it, on every path.
#pragma once

#include <cstddef>

#include "kinoro.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/detail/with_flag.h"

namespace obvara {

namespace lanes = kinoro::lanes;

// Whether a premultiplied pixel's colour is divided by its alpha for rendering (a lane
// mask for lanes; false for NaN); the others go out as they came in.
template <class V>
KN_LANE auto divides(V alpha) {
  return alpha > lanes::splat<V>(KN_F32_ALPHA_FLOOR);
}

// Every pixel's alpha in all four of its lanes, for V holding whole RGBA pixels.
template <class V>
KN_LANE V pixel_alphas(V v) {
  return lanes::each_pixel<3, 3, 3, 3>(v);
}

// lanes_at(i) for the vectors of V whole pixels from sample i, then pixel_at(i) for the
// pixels after the last whole vector (all of them for a plain float), over `pixels`
// packed RGBA pixels; both always_inline lambdas, lanes_at a generic one (never made for
// a plain float).
template <class V, class Lanes, class Pixel>
KN_LANE void each_pixel(std::size_t pixels, Lanes&& lanes_at, Pixel&& pixel_at) {
  constexpr std::size_t w = lanes::kWidth<V>;
  const std::size_t n = pixels * 4;
  std::size_t i = 0;
  if constexpr (w > 1) {
    for (; i + w <= n; i += w) lanes_at(i);
  }
  for (; i < n; i += 4) pixel_at(i);
}

// The colour of each of `pixels` pixels divided by its alpha in place where divides(alpha).
template <class V>
KN_LANE void unpremultiply(float* rgba, std::size_t pixels) {
  each_pixel<V>(
      pixels,
      [&](auto i) __attribute__((always_inline)) {
        const V v = lanes::load<V>(rgba + i);
        const V a = pixel_alphas(v);
        const V divided = lanes::sel(divides(a), v / a, v);
        lanes::store(rgba + i, lanes::sel(lanes::alpha_lanes<V>(), v, divided));
      },
      [&](std::size_t i) __attribute__((always_inline)) {
        float* v = rgba + i;
        if (divides(v[3])) {
          v[0] /= v[3];
          v[1] /= v[3];
          v[2] /= v[3];
        }
      });
}

// `pixels` processed pixels as they go out, into `out` (which may be `processed`): with
// kPremultiply the colour multiplied by the processed alpha; with kCameIn a pixel whose
// source alpha (in `came`, the source pixels as read) was not divided by is the source
// pixel itself.
template <class V, bool kCameIn, bool kPremultiply>
KN_LANE void finish(const float* processed, const float* came, float* out, std::size_t pixels) {
  each_pixel<V>(
      pixels,
      [&](auto i) __attribute__((always_inline)) {
        V v = lanes::load<V>(processed + i);
        if constexpr (kPremultiply) {
          v = lanes::sel(lanes::alpha_lanes<V>(), v, v * pixel_alphas(v));
        }
        if constexpr (kCameIn) {
          const V c = lanes::load<V>(came + i);
          v = lanes::sel(divides(pixel_alphas(c)), v, c);
        }
        lanes::store(out + i, v);
      },
      [&](std::size_t i) __attribute__((always_inline)) {
        float v[4] = {processed[i], processed[i + 1], processed[i + 2], processed[i + 3]};
        if (kCameIn && !divides(came[i + 3])) {
          for (int c = 0; c < 4; ++c) v[c] = came[i + c];
        } else if (kPremultiply) {
          v[0] *= v[3];
          v[1] *= v[3];
          v[2] *= v[3];
        }
        for (int c = 0; c < 4; ++c) out[i + c] = v[c];
      });
}

// unpremultiply on the lanes of `path`.
inline void unpremultiply_row(float* rgba, std::size_t pixels, lanes::Path path) {
  lanes::on_path(path, [&](auto width) __attribute__((always_inline)) {
    unpremultiply<typename decltype(width)::type>(rgba, pixels);
  });
}

// finish on the lanes of `path`; `came` null for a source that is not premultiplied.
inline void finish_row(const float* processed, const float* came, bool premultiply, float* out,
                       std::size_t pixels, lanes::Path path) {
  lanes::on_path(path, [&](auto width) __attribute__((always_inline)) {
    using V = typename decltype(width)::type;
    kinoro::with_flag(came != nullptr, [&](auto came_in) __attribute__((always_inline)) {
      kinoro::with_flag(premultiply, [&](auto multiply) __attribute__((always_inline)) {
        finish<V, decltype(came_in)::value, decltype(multiply)::value>(processed, came, out,
                                                                      pixels);
      });
    });
  });
}

}  // namespace obvara
