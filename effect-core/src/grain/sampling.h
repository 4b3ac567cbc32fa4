#pragma once
// Grain of one pixel: the per-frame constants of a layer and the per-element functions
// that turn a pixel's position and luminance into a tonal weight and a grain value per
// channel. Everything that decides a pixel's grain lives here, written once over a lane
// type V (float for one pixel, lanes::F4, F8 or F16 for several side by side), so every
// caller computes the same values lane for lane. Choices that are the same for the whole
// frame (placement, distribution, shape, correlation) are plain branches; choices per
// pixel are lane selects.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/grain/grain.h"
#include "kinoro/image/detail/bounded_pow.h"
#include "kinoro/image/detail/transfer_pow.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/noise/detail/noise_lanes.h"
#include "kinoro/noise/noise_layer.h"

namespace kinoro::grain {

using noise::BlendMode;
using noise::Distribution;
using noise::kScalar;
using noise::LaneU;
using noise::Placement;
using noise::Shape;

// Everything of a layer that is constant over a frame: its values, with their coded
// choices typed.
struct GrainFrame : GrainValues {
  Distribution distribution_kind() const { return static_cast<Distribution>(distribution); }
  Shape shape_kind() const { return static_cast<Shape>(shape); }
  BlendMode blend_mode() const { return static_cast<BlendMode>(blend); }
  Placement placement_kind() const { return static_cast<Placement>(placement); }
  // Every pixel's tonal weight lies above kWeightCutoff (see weighs_every_pixel).
  bool weighs_every_pixel = false;
  // The mask and the blend may take their plain forms (see plain_form).
  bool plain = false;
  // Tells the frame apart from every other frame of the process, so that a worker that
  // grains several blocks of its rows keeps the lattice rows' values from one block to
  // the next; 0 (a frame not from grain::Rows) keeps none.
  std::uint64_t serial = 0;
};

// Whether the tonal mask weighs every luminance above kWeightCutoff (or NaN): grain
// everywhere with each zone amount in [0.01, 1]. The three zones' weights each lie in
// [0, 1] within a unit in the last place and sum to 1 within a few, so the mask is at
// least about the least amount.
inline bool weighs_every_pixel(Placement placement, float shadow, float midtone,
                               float highlight) {
  const auto within = [](float a) { return a >= 0.01f && a <= 1.0f; };
  return placement == Placement::Everywhere && within(shadow) && within(midtone) &&
         within(highlight);
}

// More than the greatest magnitude of a gaussian grain value: a deviate is at most
// sqrt(−2 ln 1e−7) < 5.68, its grain that times KN_GRAIN_GAUSSIAN_SCALE (under 2.6), and
// clumping, correlation and monochrome mixing never raise it.
inline constexpr double kGaussianGrainMost = 3.0;

// Whether a frame's tonal mask and blend may take their plain forms, the same values to
// the bit in fewer steps, as the factory looks' grain does:
// - the mask everywhere with zone amounts finite and their sign bits clear, which
//   kn_grain_weight_everywhere takes;
// - the gaussian distribution and every channel's intensity 1, so that the weighted
//   grain needs no product with it, and every grain value v a pixel's channel meets in
//   −1..1 (or NaN), so that soft light's v + 1 needs no clamp to 0..2: v is the tonal
//   weight, at most the greatest of the zones' amounts, times the strength and a grain
//   value under kGaussianGrainMost.
inline bool plain_form(const GrainValues& g) {
  const auto amount = [](float a) { return std::isfinite(a) && !std::signbit(a); };
  if (static_cast<Placement>(g.placement) != Placement::Everywhere || !amount(g.shadow) ||
      !amount(g.midtone) || !amount(g.highlight)) {
    return false;
  }
  if (g.distribution != static_cast<unsigned int>(Distribution::Gaussian)) return false;
  for (const float i : g.intensity) {
    if (i != 1.0f) return false;
  }
  const double weight = std::fmax(std::fmax(1.0, g.shadow), std::fmax(g.midtone, g.highlight));
  return std::fabs(static_cast<double>(g.strength)) * weight * kGaussianGrainMost <= 1.0;
}

// Time step of a frame: floor(max(speed, 0) × index / max(hold, 1)) in single
// precision, saturated to 32 bits.
std::uint32_t time_step(const noise::NoiseLayer& layer, std::int64_t frame_index);

// The frame of a layer's values.
GrainFrame prepare(const GrainValues& values);

// The lattice columns of a frame whose grain lattice is not rotated (angle 0, the
// factory presets' case): pixel (x, y) of channel c then lies in lattice cell
// (cell[c][x], lattice row of y), so each lattice row's gaussians can be drawn once, in a
// row, for every pixel and pixel row that reads them. A channel whose cells are at least
// a pixel wide draws the row's cells 0, 1, ..., each read by the pixels it covers; one
// whose cells are narrower draws, per pixel column, that column's cell (the cells between
// no pixel reads). Empty (the pixels draw their own) when the lattice is rotated or the
// distribution draws no gaussians.
struct GrainColumns {
  // Per channel in use: each pixel column's cell, and kPad more entries.
  std::vector<std::uint32_t> cell[3];
  std::uint32_t drawn[3] = {0, 0, 0};  // values drawn per lattice row
  bool per_column[3] = {false, false, false};  // one value per pixel column
  // Channels 1 and 2: drawn cell after cell in channel 0's cells (the sizes equal).
  bool cells_of_0[3] = {false, false, false};
  // Per channel in use, for each value drawn per lattice row (and up to a whole block of
  // kPad): the first rounds of its gaussian's two hashes (noise::HashedCells), with the
  // channel's seed, then where the channel is correlated with the layer's. They depend
  // on the column alone, so every lattice row of the frame reads them.
  std::vector<std::uint32_t> hashed[3][4];
  bool empty() const { return cell[0].empty(); }
  // Cell rows are drawn in whole blocks of this many values, and every table runs this
  // far past its last entry, so that no block reads past either.
  static constexpr std::size_t kPad = 16;
};

// The frame's columns for a width, reusing `columns`' storage.
void plan_columns(const GrainFrame& g, std::size_t width, GrainColumns& columns);

// Grains rows y0..y1 − 1 of an RGBA frame of `width` pixels, held one after another at
// `rows` (row y0 first), on the lanes of `path` (sixteen pixels at a time on Sixteen,
// eight on Eight, four on Four, one on One; the processor must have the path), through
// the columns when they are not empty. Every way gives the same pixels.
void grain_rows(const GrainFrame& g, const GrainColumns& columns, float* rows,
                std::size_t width, std::size_t y0, std::size_t y1, lanes::Path path);

// --- lane helpers ------------------------------------------------------------------

template <class V>
KN_LANE V splat(float v) {
  return lanes::splat<V>(v);
}

// --- per element -------------------------------------------------------------------
// The tonal mask, the distribution shaping and the blend modes are written once, in the
// per-pixel file the OpenCL kernel shares; these are its lane-typed entry points.

namespace detail {
#pragma push_macro("KN_SQRT")
#undef KN_SQRT
#define KN_SQRT(x) ::kinoro::lanes::sqrt(x)
template <class T>
struct GrainOps {
#define KN_T T
#include "kinoro/common/pixel.inc"
#include "kinoro/noise/noise_pixel.inc"
#include "kinoro/grain/grain_pixel.inc"
#undef KN_T
};
#pragma pop_macro("KN_SQRT")
}  // namespace detail

// The tonal weight at or below which a pixel keeps its values, as the OpenCL kernel
// reads it from the same file.
inline constexpr float kWeightCutoff = KN_GRAIN_WEIGHT_CUTOFF;

template <class V>
KN_LANE V smooth01(V a) {
  return detail::GrainOps<V>::kn_smooth01(a);
}

template <class V>
KN_LANE V pixel_luma(V r, V g, V b) {
  return detail::GrainOps<V>::kn_luma(r, g, b);
}

// A soft step from 0 below e0 to 1 above e1 (a hard one when the edge has no width).
template <class V>
KN_LANE V edge_step(V l, float e0, float e1) {
  return detail::GrainOps<V>::kn_edge_step(l, e0, e1);
}

// The tonal mask at a luminance; kPlain: the frame's plain_form holds.
template <bool kPlain = false, class V>
KN_LANE V luminance_weight(const GrainFrame& g, V luma) {
  if constexpr (kPlain) {
    return detail::GrainOps<V>::kn_grain_weight_everywhere(luma, g.shadow, g.midtone,
                                                           g.highlight);
  }
  return detail::GrainOps<V>::kn_grain_weight(static_cast<int>(g.placement), luma, g.shadow,
                                              g.midtone, g.highlight, g.rise0, g.rise1,
                                              g.fall0, g.fall1, static_cast<int>(g.invert));
}

// A position on the rotated, stretched grain lattice of one channel.
template <class V>
struct LatticePoint {
  V x, y;              // continuous coordinates
  LaneU<V> ix, iy;     // their cells
};
template <class V>
KN_LANE LatticePoint<V> lattice_point(const GrainFrame& g, int c, V p, V q) {
  const V x = p / g.den_x[c];
  const V y = q / g.den_y[c];
  return {x, y, noise::lattice_v(noise::floor_v(x)), noise::lattice_v(noise::floor_v(y))};
}

// The gaussian grain of a standard normal deviate (KN_GRAIN_GAUSSIAN_SCALE, as the
// OpenCL kernel reads it from the same file).
template <class V>
KN_LANE V grain_of(V deviate) {
  return deviate * KN_GRAIN_GAUSSIAN_SCALE;
}

// The gaussian grain value of one lattice point (scalar form; the row loop draws the
// same values lane by lane through noise::box_muller).
inline float gaussian_grain(const LatticePoint<float>& at, std::uint32_t t, std::uint32_t seed) {
  return grain_of(noise::gaussian(at.ix, at.iy, t, seed, 0u));
}

template <class V>
KN_LANE V salt_pepper(V n) {
  return detail::GrainOps<V>::kn_salt_pepper(n);
}

// The factor of the poisson-like distribution: brighter pixels get more grain.
template <class V>
KN_LANE V poisson_gain(V luma) {
  return detail::GrainOps<V>::kn_poisson_gain(luma);
}

// The value of distribution d (the frame's) at a lattice point, before shaping; `gauss`
// is the gaussian grain at the same point with the same seed, used only by the gaussian
// and poisson-like distributions. A caller that knows d when compiling passes it as a
// constant, and the other distributions' code is left out.
template <class V>
KN_LANE V raw_value(const GrainFrame& g, Distribution d, const LatticePoint<V>& at,
                    std::uint32_t seed, V luma, V gauss) {
  switch (d) {
    case Distribution::Gaussian:
      return gauss;
    case Distribution::Uniform:
      return noise::value_noise_v(at.x, at.y, g.t, seed, 0u) * 2.0f - 1.0f;
    case Distribution::PoissonLike:
      return poisson_gain(luma) * gauss;
    case Distribution::SaltPepper:
      return salt_pepper(noise::value_noise_v(at.x, at.y, g.t, seed, 0u));
    case Distribution::Fbm: {
      V f = at.x;
      if constexpr (kScalar<V>) {
        f = noise::fbm(at.x, at.y, g.t, g.octaves, seed, g.roughness);
      } else {
        for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
          f[k] = noise::fbm(at.x[k], at.y[k], g.t, g.octaves, seed, g.roughness);
        }
      }
      return f * 2.0f - 1.0f;
    }
  }
  return splat<V>(0.0f);
}

inline bool uses_gaussian(Distribution d) {
  return d == Distribution::Gaussian || d == Distribution::PoissonLike;
}

// Clumped grain: sign(v) × |v|^0.55 (the power correctly rounded; zero staying zero,
// as 0^0.55 is 0), from the magnitude's power and v's sign.
using ClumpExponent = color::bounded_pow::Exponent0_55;
struct Magnitude {
  template <class V>
  KN_LANE V operator()(V v) const {
    using I = lanes::IntOf<V>;
    return lanes::as<V>(lanes::as<I>(v) & 0x7FFFFFFF);
  }
};
struct SignOf {
  template <class V>
  KN_LANE V operator()(V v, V power) const {
    using I = lanes::IntOf<V>;
    return lanes::as<V>(lanes::as<I>(power) |
                        (lanes::as<I>(v) & static_cast<std::int32_t>(0x80000000u)));
  }
};
template <class V>
KN_LANE V shaped(const GrainFrame& g, V v) {
  if (g.shape_kind() != Shape::Clumped) return v;
  return SignOf{}(v, color::bounded_pow::pow<ClumpExponent>(Magnitude{}(v)));
}

// The values v[0..n) of a clumped frame shaped in place (n a multiple of V's width): on
// eight and sixteen lanes by the bounded power over the array, whose doubtful lanes are
// settled once per block; narrower lanes one vector at a time.
template <class V>
KN_LANE void clump_values(const GrainFrame& g, float* v, std::size_t n) {
  if constexpr (lanes::kWidth<V> >= 8) {
    color::bounded_pow::pow_arrays<ClumpExponent, V>(v, v, n, Magnitude{}, SignOf{});
  } else {
    for (std::size_t i = 0; i < n; i += lanes::kWidth<V>) {
      lanes::store(v + i, shaped(g, lanes::load<V>(v + i)));
    }
  }
}

inline bool correlated(const GrainFrame& g, int c) { return c != 0 && g.corr > 0.0f; }
inline bool needs_common(const GrainFrame& g, int c) {
  return correlated(g, c) && g.distribution_kind() != Distribution::SaltPepper;
}

// A correlated channel's value (shaped) mixed with the value shared by the channels.
template <class V>
KN_LANE V with_shared(const GrainFrame& g, V value, V shared) {
  return (1.0f - g.corr) * value + g.corr * shared;
}

// Channel c's grain at a lattice point under distribution d (the frame's, see
// raw_value), given the point's gaussian grain with the channel's seed (own) and with
// the layer's seed (common); each is used only where the distribution and the
// correlation need it. Under correlation the shared value (salt and pepper from the
// layer's seed, else the common gaussian) is mixed in unshaped.
template <class V>
KN_LANE V sample_at(const GrainFrame& g, Distribution d, int c, const LatticePoint<V>& at, V luma,
                    V own, V common) {
  const V value = shaped(g, raw_value(g, d, at, g.seed_c[c], luma, own));
  if (!correlated(g, c)) return value;
  const V shared = d == Distribution::SaltPepper
                       ? salt_pepper(noise::value_noise_v(at.x, at.y, g.t, g.seed, 0u))
                       : common;
  return with_shared(g, value, shared);
}

// Rotated coordinates of pixel (x, y): p along the grain's x axis, q along its y axis.
template <class V>
KN_LANE V rotated_p(const GrainFrame& g, V x, float y) {
  return x * g.cos_a + y * g.sin_a;
}
template <class V>
KN_LANE V rotated_q(const GrainFrame& g, V x, float y) {
  return y * g.cos_a - x * g.sin_a;
}

// The whole grain value of channel c at rotated coordinates (p, q), one pixel: the
// function the OpenCL kernel shares; sample_at is its lane form.
inline float sample(const GrainFrame& g, int c, float p, float q, float luma) {
  const LatticePoint<float> at = lattice_point(g, c, p, q);
  return detail::GrainOps<float>::kn_grain_value(
      static_cast<int>(g.distribution), static_cast<int>(g.shape), at.x, at.y, at.ix, at.iy, g.t,
      g.seed_c[c], g.seed, c, g.corr, g.octaves, g.roughness, luma);
}

// A channel's grain: channel 0's alone at full monochrome, else mixed with its own.
template <class V>
KN_LANE V mix_mono(const GrainFrame& g, V g0, V own) {
  return detail::GrainOps<V>::kn_grain_mix_mono(g0, own, g.mono);
}

}  // namespace kinoro::grain
