#pragma once
// The engine's stateless randomness: a 32-bit integer hash of lattice coordinates, a
// time index, a seed and a per-feature salt, and the value noise, gaussian deviates
// and fractal sums built on it. Every module uses these same inline functions so the
// results are bit for bit the same everywhere. Integer arithmetic wraps at 32 bits;
// float arithmetic is single precision with each operation rounded on its own.

#include <cmath>
#include <cstdint>

#include "kinoro/common/numerics.h"

namespace kinoro::noise {

// The raw 32-bit hash. Coordinates are taken as unsigned (a negative column wraps).
constexpr std::uint32_t hash32(std::uint32_t ix, std::uint32_t iy, std::uint32_t t,
                               std::uint32_t seed, std::uint32_t salt) {
  std::uint32_t h = ix * 0x85EBCA6Bu + (seed ^ salt) * 0x9E3779B9u;
  h = (h ^ (h >> 15)) * 0xC2B2AE35u + iy * 0x27D4EB2Fu;
  h = ((h ^ (h >> 13)) + t) * 0x165667B1u;
  return h ^ (h >> 16);
}

// The hash as a float in [0, 1]: rounded to the nearest float, then times 2^-32, so
// every hash from 0xFFFFFF80 upwards gives exactly 1.
inline float hash01(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                    std::uint32_t salt) {
  return static_cast<float>(hash32(ix, iy, t, seed, salt)) * 0x1p-32f;
}

// A continuous coordinate's lattice cell: floor, saturating at the 32-bit limits,
// NaN giving 0.
inline std::uint32_t lattice(float floored) {
  return static_cast<std::uint32_t>(num::to_i32(floored));
}

// Smoothstep weight of a cell fraction: (f·f)·(3 − (f + f)).
inline float fade(float f) { return (f * f) * (3.0f - (f + f)); }

// Two-dimensional value noise: the lattice hashes around (x, y) interpolated along x
// on both rows, then along y.
inline float value_noise(float x, float y, std::uint32_t t, std::uint32_t seed,
                         std::uint32_t salt) {
  const float flx = std::floor(x);
  const float fly = std::floor(y);
  const std::uint32_t ix = lattice(flx);
  const std::uint32_t iy = lattice(fly);
  const float sx = fade(x - flx);
  const float sy = fade(y - fly);
  const float a = hash01(ix, iy, t, seed, salt);
  const float b = hash01(ix + 1u, iy, t, seed, salt);
  const float c = hash01(ix, iy + 1u, t, seed, salt);
  const float d = hash01(ix + 1u, iy + 1u, t, seed, salt);
  const float bottom = a + (b - a) * sx;
  const float top = c + (d - c) * sx;
  return bottom + (top - bottom) * sy;
}

// One-dimensional value noise: row 0 of the two-dimensional form.
inline float value_noise(float x, std::uint32_t t, std::uint32_t seed, std::uint32_t salt) {
  const float flx = std::floor(x);
  const std::uint32_t ix = lattice(flx);
  const float sx = fade(x - flx);
  const float a = hash01(ix, 0u, t, seed, salt);
  const float b = hash01(ix + 1u, 0u, t, seed, salt);
  return a + (b - a) * sx;
}

// Salt change of the second hash of every gaussian.
inline constexpr std::uint32_t kGaussianSalt2 = 0x5BF03635u;

// A standard normal deviate (Box–Muller, cosine branch) from two hashes of the same
// lattice point; magnitude at most 5.678.
// The deviate from its two uniform values, u1 already raised to at least 1e-7.
inline float box_muller(float u1, float u2) {
  const float r = std::sqrt(std::log(u1) * -2.0f);
  const float c = std::cos(u2 * 6.2831855f);
  return c * r;
}

inline float gaussian(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t seed,
                      std::uint32_t salt) {
  const float u1 = num::max_num(hash01(ix, iy, t, seed, salt), 1e-7f);
  const float u2 = hash01(ix, iy, t, seed, salt ^ kGaussianSalt2);
  return box_muller(u1, u2);
}

// Fractal sum of two-dimensional value noise (salt 0): 1..8 octaves (0 counts as 1),
// each at twice the frequency, with gain `roughness` clamped to 0.05..0.95 and its seed
// advanced by 7919 per octave. Result in [0, 1].
float fbm(float x, float y, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed,
          float roughness);

// The one-dimensional sum: gain 0.5, seed advanced by 6151 per octave.
float fbm_1d(float x, std::uint32_t t, std::uint32_t octaves, std::uint32_t seed);

}  // namespace kinoro::noise
