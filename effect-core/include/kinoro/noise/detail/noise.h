#pragma once
// The engine's stateless randomness: a 32-bit integer hash of lattice coordinates, a
// time index, a seed and a per-feature salt, and the value noise, gaussian deviates
// and fractal sums built on it. Every module uses these same inline functions so the
// results are bit for bit the same everywhere. Integer arithmetic wraps at 32 bits;
// float arithmetic is single precision with each operation rounded on its own.

#include <cmath>
#include <cstdint>

#include "kinoro/common/numerics.h"
#include "kinoro/common/detail/shared_pixel.h"
#include "kinoro/noise/detail/log_cos.h"

namespace kinoro::noise {

namespace shared {
// The functions below, from the file the OpenCL kernels share.
struct Scalar {
#define KN_T float
#include "kinoro/common/pixel.inc"
#include "kinoro/noise/noise_pixel.inc"
#undef KN_T
};
}  // namespace shared

// The raw 32-bit hash. Coordinates are taken as unsigned (a negative column wraps).
inline std::uint32_t hash32(std::uint32_t ix, std::uint32_t iy, std::uint32_t t,
                            std::uint32_t seed, std::uint32_t salt) {
  return shared::Scalar::kn_hash32(ix, iy, t, seed, salt);
}

// The hash as a float in [0, 1]: rounded to the nearest float, then times 2^-32, so
// every hash from 0xFFFFFF80 upwards gives exactly 1.
inline float hash01(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                    std::uint32_t salt) {
  return shared::Scalar::kn_hash01(ix, iy, t, seed, salt);
}

// A continuous coordinate's lattice cell: floor, saturating at the 32-bit limits,
// NaN giving 0.
inline std::uint32_t lattice(float floored) { return KN_LATTICE(floored); }

// Smoothstep weight of a cell fraction: (f·f)·(3 − (f + f)).
inline float fade(float f) { return shared::Scalar::kn_fade(f); }

// Two-dimensional value noise: the lattice hashes around (x, y) interpolated along x
// on both rows, then along y.
inline float value_noise(float x, float y, std::uint32_t t, std::uint32_t seed,
                         std::uint32_t salt) {
  return shared::Scalar::kn_value_noise(x, y, t, seed, salt);
}

// One-dimensional value noise: row 0 of the two-dimensional form.
inline float value_noise(float x, std::uint32_t t, std::uint32_t seed, std::uint32_t salt) {
  return shared::Scalar::kn_value_noise_1d(x, t, seed, salt);
}

// Salt change of the second hash of every gaussian.
inline constexpr std::uint32_t kGaussianSalt2 = 0x5BF03635u;

// The deviate of Box–Muller (cosine branch) from its two uniform values, u1 already
// raised to at least 1e-7.
inline float box_muller(float u1, float u2) { return shared::Scalar::kn_box_muller(u1, u2); }

// A standard normal deviate from two hashes of the same lattice point; magnitude at most
// 5.678.
inline float gaussian(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                      std::uint32_t salt) {
  return shared::Scalar::kn_gaussian(ix, iy, t, seed, salt);
}

// Fractal sum of two-dimensional value noise (salt 0): 1..8 octaves (0 counts as 1),
// each at twice the frequency, with gain `roughness` clamped to 0.05..0.95 and its seed
// advanced by 7919 per octave. Result in [0, 1].
float fbm(float x, float y, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed,
          float roughness);

// The one-dimensional sum: gain 0.5, seed advanced by 6151 per octave.
float fbm_1d(float x, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed);

}  // namespace kinoro::noise
