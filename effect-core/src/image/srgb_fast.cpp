// Tables of the sRGB curves at the 256 byte values, computed once by the formulas.

#include "kinoro/image/detail/srgb_fast.h"

#include <cstring>

#include "kinoro/common/fork_safe.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::color {
namespace {

SrgbTables build() {
  SrgbTables t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    t.byte_value[b] = from_byte(static_cast<std::uint8_t>(b));
    t.linear_of_byte[b] = srgb_to_linear(t.byte_value[b]);
    t.encoded_of_linear[b] = linear_to_srgb(t.linear_of_byte[b]);
  }
  // Bucket i holds the floats whose bits shifted right by kBucketShift equal i; its
  // smallest member is i << kBucketShift. Start each search at the first table entry
  // not below it.
  constexpr std::uint32_t kBuckets = sizeof(t.first_at_or_above);
  std::uint32_t b = 0;
  for (std::uint32_t i = 0; i < kBuckets; ++i) {
    const float lo = std::bit_cast<float>(i << SrgbTables::kBucketShift);
    while (b < 255 && t.linear_of_byte[b] < lo) ++b;
    t.first_at_or_above[i] = static_cast<std::uint8_t>(b);
  }
  return t;
}

using lanes::F4;
using lanes::F8;
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
typedef std::uint8_t B16 __attribute__((vector_size(16)));
typedef std::uint8_t B32 __attribute__((vector_size(32)));

// The low byte of each 32-bit lane (each 0..255), stored as w bytes.
template <class I>
KN_LANE void store_bytes(I bytes, std::uint8_t* out) {
  constexpr std::size_t w = sizeof(I) / 4;
  if constexpr (w == 8) {
    const auto raw = reinterpret_cast<B32>(bytes);
    const auto packed = __builtin_shufflevector(raw, raw, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out, &packed, w);
  } else {
    const auto raw = reinterpret_cast<B16>(bytes);
    const auto packed = __builtin_shufflevector(raw, raw, 0, 4, 8, 12);
    std::memcpy(out, &packed, w);
  }
}

// round_trip_byte V lanes at a time.
template <class V, class I>
KN_LANE void trip_lanes(const SrgbTables& t, const float* x, std::uint8_t* out,
                        std::size_t n) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t i = 0;
  for (; i + w <= n; i += w) store_bytes(round_trip_byte_lanes(t, lanes::load<V>(x + i)), out + i);
  for (; i < n; ++i) out[i] = t.round_trip_byte(x[i]);
}

}  // namespace

void SrgbTables::round_trip_bytes(const float* x, std::uint8_t* out, std::size_t n) const {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    if constexpr (lanes::kWidth<V> == 1) {
      for (std::size_t i = 0; i < n; ++i) out[i] = round_trip_byte(x[i]);
    } else {
      trip_lanes<V, lanes::IntOf<V>>(*this, x, out, n);
    }
  });
}

const SrgbTables& srgb_tables() {
  static const SrgbTables tables = build();
  return tables;
}
[[maybe_unused]] const bool g_tables_made = fork_safe::made_at_load(srgb_tables);

}  // namespace kinoro::color
