#pragma once
// The sRGB transfer curves and the 8-bit and 16-bit sample rules, one value at a time.
// Every constant is the exact single-precision value the pictures depend on.

#include <bit>
#include <cstdint>
#include <limits>

#include "kinoro/image/transfer_pow.h"

namespace kinoro::color {

// The float nearest 1/255; bytes map in by this product, not by a division.
inline constexpr float kByteToUnit = std::bit_cast<float>(0x3B808081u);
// The float of 1/65535; 16-bit file samples map in by this product.
inline constexpr float kWordToUnit = std::bit_cast<float>(0x37800080u);
// The float of 1/2.4, the encoding exponent.
inline constexpr float kInvGamma = std::bit_cast<float>(0x3ED55555u);

// Linear light to sRGB-encoded; values at or below the threshold (negatives too)
// take the straight line. The power is x^kInvGamma correctly rounded (pow_inv_2_4).
template <class T>
KN_LANE T linear_to_srgb_lanes(T x) {
  const T p = transfer_pow::pow_lanes(x, transfer_pow::k_encode);
  return lanes::sel(x <= 0.0031308f, 12.92f * x, 1.055f * p - 0.055f);
}

// sRGB-encoded to linear light: add, divide, then the power x^2.4 correctly rounded
// (pow_2_4).
template <class T>
KN_LANE T srgb_to_linear_lanes(T x) {
  const T p = transfer_pow::pow_lanes((x + 0.055f) / 1.055f, transfer_pow::k_decode);
  return lanes::sel(x <= 0.040448237f, x / 12.92f, p);
}

// The same curves one value at a time; the power is computed only where it is used.
inline float linear_to_srgb(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * pow_inv_2_4(x) - 0.055f;
}

inline float srgb_to_linear(float x) {
  if (x <= 0.040448237f) return x / 12.92f;
  return pow_2_4((x + 0.055f) / 1.055f);
}

// A byte as a unit float.
inline float from_byte(std::uint8_t b) { return static_cast<float>(b) * kByteToUnit; }

// A 16-bit file sample as a unit float.
inline float from_word(std::uint16_t v) { return static_cast<float>(v) * kWordToUnit; }

// Clamp to 0..1, scale by the largest value of U (255 or 65535), add 0.5 and truncate,
// at most that largest value; NaN gives 0.
template <class U>
inline U quantise(float v) {
  constexpr std::uint32_t kMax = std::numeric_limits<U>::max();
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  const float s = v * static_cast<float>(kMax) + 0.5f;
  if (!(s == s)) return 0;
  const auto q = static_cast<std::uint32_t>(s);  // s lies in 0.5..kMax + 0.5 here
  return static_cast<U>(q > kMax ? kMax : q);
}

inline std::uint8_t quantise8(float v) { return quantise<std::uint8_t>(v); }
inline std::uint16_t quantise16(float v) { return quantise<std::uint16_t>(v); }

}  // namespace kinoro::color
