// Tables of the sRGB curves at the 256 byte values, computed once by the formulas.

#include "kinoro/image/srgb_fast.h"

namespace color {
namespace {

SrgbTables build() {
  SrgbTables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    t.byte_value[b] = from_byte(static_cast<std::uint8_t>(b));
    t.linear_of_byte[b] = srgb_to_linear(t.byte_value[b]);
    t.encoded_of_linear[b] = linear_to_srgb(t.linear_of_byte[b]);
  }
  // Bucket i holds the floats whose bits shifted right by 17 equal i; its smallest
  // member is i << 17. Start each search at the first table entry not below it.
  constexpr std::uint32_t kBuckets = sizeof(t.first_at_or_above);
  std::uint32_t b = 0;
  for (std::uint32_t i = 0; i < kBuckets; ++i) {
    const float lo = std::bit_cast<float>(i << 17);
    while (b < 255 && t.linear_of_byte[b] < lo) ++b;
    t.first_at_or_above[i] = static_cast<std::uint8_t>(b);
  }
  return t;
}

}  // namespace

const SrgbTables& srgb_tables() {
  static const SrgbTables tables = build();
  return tables;
}

}  // namespace color
