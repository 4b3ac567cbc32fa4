#pragma once
// The sRGB curves with a shortcut for the values 8-bit pictures consist of. Every
// input gives bit for bit what color::srgb_to_linear / color::linear_to_srgb give:
// the tables hold exactly the formula's results for the 256 byte values (and for their
// linear images), and any other input is computed by the formula.

#include <bit>
#include <cstdint>

#include "kinoro/image/color.h"

namespace color {

struct SrgbTables {
  float byte_value[256];         // b × kByteToUnit
  float linear_of_byte[256];     // srgb_to_linear(byte_value[b])
  float encoded_of_linear[256];  // linear_to_srgb(linear_of_byte[b])
  // For the top bits of a float in 0..1, the first b with linear_of_byte[b] at or above
  // the smallest float having those bits.
  std::uint8_t first_at_or_above[(0x3F800000u >> 17) + 1];

  // Bits of +0.0 up to 1.0; excludes -0.0 (whose results keep their sign), NaN and
  // every other negative.
  static bool in_unit_range(float x) { return std::bit_cast<std::uint32_t>(x) <= 0x3F800000u; }

  // The byte b whose value is exactly x, or -1.
  int byte_of_value(float x) const {
    if (!in_unit_range(x)) return -1;
    const auto b = static_cast<std::uint32_t>(x * 255.0f + 0.5f);
    return byte_value[b] == x ? static_cast<int>(b) : -1;
  }

  // The byte b whose linear value is exactly x, or -1.
  int byte_of_linear(float x) const {
    if (!in_unit_range(x)) return -1;
    std::uint32_t b = first_at_or_above[std::bit_cast<std::uint32_t>(x) >> 17];
    while (b < 255 && linear_of_byte[b] < x) ++b;
    return linear_of_byte[b] == x ? static_cast<int>(b) : -1;
  }

  float to_linear(float x) const {
    const int b = byte_of_value(x);
    return b >= 0 ? linear_of_byte[b] : srgb_to_linear(x);
  }

  float to_encoded(float x) const {
    const int b = byte_of_linear(x);
    return b >= 0 ? encoded_of_linear[b] : linear_to_srgb(x);
  }
};

// Built once, on first use.
const SrgbTables& srgb_tables();

inline float srgb_to_linear_fast(float x) { return srgb_tables().to_linear(x); }
inline float linear_to_srgb_fast(float x) { return srgb_tables().to_encoded(x); }

}  // namespace color
