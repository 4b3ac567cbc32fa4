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
  float byte_value[256];       // b × kByteToUnit
  float linear_of_byte[256];   // srgb_to_linear(byte_value[b])
  float encoded_of_linear[256];  // linear_to_srgb(linear_of_byte[b])
  // For the top bits of a float in 0..1, the first b with linear_of_byte[b] at or above
  // the smallest float having those bits.
  std::uint8_t first_at_or_above[(0x3F800000u >> 17) + 1];
};

const SrgbTables& srgb_tables();

// Bits of +0.0 up to 1.0; excludes -0.0 (whose results keep their sign), NaN and
// every other negative.
inline bool in_unit_range(float x) { return std::bit_cast<std::uint32_t>(x) <= 0x3F800000u; }

inline float srgb_to_linear_fast(float x) {
  if (in_unit_range(x)) {
    const SrgbTables& t = srgb_tables();
    const auto b = static_cast<std::uint32_t>(x * 255.0f + 0.5f);
    if (t.byte_value[b] == x) return t.linear_of_byte[b];
  }
  return srgb_to_linear(x);
}

inline float linear_to_srgb_fast(float x) {
  if (in_unit_range(x)) {
    const SrgbTables& t = srgb_tables();
    std::uint32_t b = t.first_at_or_above[std::bit_cast<std::uint32_t>(x) >> 17];
    while (b < 255 && t.linear_of_byte[b] < x) ++b;
    if (t.linear_of_byte[b] == x) return t.encoded_of_linear[b];
  }
  return linear_to_srgb(x);
}

}  // namespace color
