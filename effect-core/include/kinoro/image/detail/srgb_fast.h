#pragma once
// The sRGB curves with a shortcut for the values 8-bit pictures consist of. Every
// input gives bit for bit what color::srgb_to_linear / color::linear_to_srgb give:
// the tables hold exactly the formula's results for the 256 byte values (and for their
// linear images), and any other input is computed by the formula.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/image/detail/color.h"

namespace kinoro::color {

struct SrgbTables {
  float byte_value[256];         // b × kByteToUnit
  float linear_of_byte[256];     // srgb_to_linear(byte_value[b])
  float encoded_of_linear[256];  // linear_to_srgb(linear_of_byte[b])
  // Floats in 0..1 are sorted into buckets by their bits shifted right by this many;
  // a bucket spans under 1/128 of its floats' value, and neighbouring linear_of_byte
  // values lie further apart than that, so no bucket holds two of them.
  static constexpr std::uint32_t kBucketShift = 16;
  // For each bucket, the first b with linear_of_byte[b] at or above the bucket's
  // smallest float (at most one b of the bucket can follow it).
  std::uint8_t first_at_or_above[(0x3F800000u >> kBucketShift) + 1];

  // Bits of +0.0 up to 1.0; excludes -0.0 (whose results keep their sign), NaN and
  // every other negative.
  static bool in_unit_range(float x) { return std::bit_cast<std::uint32_t>(x) <= 0x3F800000u; }

  // The byte b whose value is exactly x, or -1.
  int byte_of_value(float x) const {
    if (!in_unit_range(x)) return -1;
    const auto b = static_cast<std::uint32_t>(x * 255.0f + 0.5f);
    return from_byte(static_cast<std::uint8_t>(b)) == x ? static_cast<int>(b) : -1;
  }

  // The byte b whose linear value is exactly x, or -1.
  int byte_of_linear(float x) const {
    if (!in_unit_range(x)) return -1;
    // The bucket holds at most one byte's linear value: its first candidate is the only one.
    const std::uint32_t b = first_at_or_above[std::bit_cast<std::uint32_t>(x) >> kBucketShift];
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

  // quantise8(to_encoded(to_linear(max(x, 0)))): the byte of an encoded value after
  // the trip through linear light, mostly without the trip. Over every float in 0..1
  // the trip moves x by at most 1.2e-7 (both powers are correctly rounded, so this
  // holds on every machine); kTripBound allows 2e-6. So when s = x × 255 + 0.5 lies
  // farther than 255 × 2e-6 plus the rounding of both products (together under
  // 0.0006) from an integer, the tripped value truncates to the same byte (a clamp at
  // 0 or 1 only moves it closer to x). Below 0 the trip starts from 0 and gives 0;
  // above 1 (infinity too) it stays above 1 less a few ulps and gives 255. NaN takes
  // the trip.
  static constexpr float kTripBound = 2e-6f;
  static constexpr float kTripMargin = 0.0006f;
  std::uint8_t round_trip_byte(float x) const {
    if (x >= 0.0f && x <= 1.0f) {
      const float s = x * 255.0f + 0.5f;
      const auto q = static_cast<std::uint32_t>(s);  // s lies in 0.5..255.5
      const float frac = s - static_cast<float>(q);
      if (frac > kTripMargin && frac < 1.0f - kTripMargin) return static_cast<std::uint8_t>(q);
    } else if (x < 0.0f) {
      return 0;
    } else if (x > 1.0f) {
      return 255;
    }
    return quantise8(to_encoded(to_linear(num::max_num(x, 0.0f))));
  }

  // round_trip_byte of n samples: the cheap cases several at a time, the trip one by one
  // for the samples that need it.
  void round_trip_bytes(const float* x, std::uint8_t* out, std::size_t n) const;
};

// Built once, on first use.
const SrgbTables& srgb_tables();

// The bytes SrgbTables::round_trip_byte settles without the trip, on lanes, each lane's
// byte in its 32-bit lane, by the same single-precision steps; `settled` gets all bits set
// in those lanes, and the other lanes' bytes are left to the caller (round_trip_byte of
// their value, or its trip taken in a batch). The masks come from signs and bit
// operations, not from comparisons, so that sixteen lanes stay vector code (see
// byte_of_value_lanes): a lane with its sign bit set (a negative, -0.0 or a negative NaN)
// settles at 0, the byte round_trip_byte gives each of them, and a positive NaN is left.
template <class V>
KN_LANE lanes::IntOf<V> settled_bytes_lanes(V v, lanes::IntOf<V>* settled) {
  using I = lanes::IntOf<V>;
  using lanes::as;
  const I bits = as<I>(v);
  const I negative = bits >> 31;
  // +0.0..1.0, and above 1 up to +infinity, by the bits.
  const I inside = lanes::in_range<I>(bits, 0, 0x3F800001);
  const I above = lanes::in_range<I>(bits, 0x3F800001, 0x7F800001);
  // Outside 0..1 s is replaced by 0.5, so the conversion stays in range.
  const V s = as<V>((as<I>(v * 255.0f + 0.5f) & inside) | (as<I>(V{} + 0.5f) & ~inside));
  const I q = __builtin_convertvector(s, I);
  const V frac = s - __builtin_convertvector(q, V);
  // frac > kTripMargin and frac < 1 − kTripMargin by the signs of the differences, which
  // are zero (+0) only where the two are equal.
  const I clear = inside & ((as<I>(SrgbTables::kTripMargin - frac) &
                             as<I>(frac - (1.0f - SrgbTables::kTripMargin))) >> 31);
  *settled = clear | negative | above;
  return (q & ~(above | negative)) | (above & 255);
}

// SrgbTables::round_trip_byte on lanes: settled_bytes_lanes, any other lane by
// round_trip_byte itself.
template <class V>
KN_LANE lanes::IntOf<V> round_trip_byte_lanes(const SrgbTables& t, V v) {
  using I = lanes::IntOf<V>;
  if constexpr (lanes::kWidth<V> == 1) {
    return t.round_trip_byte(v);
  } else {
    I settled;
    I bytes = settled_bytes_lanes(v, &settled);
    if (!lanes::all_set(settled)) {
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
        if (settled[k] == 0) bytes[k] = t.round_trip_byte(v[k]);
      }
    }
    return bytes;
  }
}

// SrgbTables::byte_of_value on lanes. The masks come from signs and bit operations, not
// from comparisons, so that sixteen lanes stay vector code in functions not compiled for
// AVX-512 (see lanes::on_widest_path), and the AVX-512 tone step can share this test.
template <class V>
KN_LANE lanes::IntOf<V> byte_of_value_lanes(const SrgbTables& /*tables*/, V x) {
  using I = lanes::IntOf<V>;
  using U = lanes::UnsignedOf<I>;
  const U bits = lanes::as<U>(x);
  // +0.0..1.0 by the bits: both bits and (bits of 1.0) − bits have a clear sign. Outside
  // it the lane looks up byte 0 and is refused.
  const I in_range = ~(lanes::as<I>(bits | (0x3F800000u - bits)) >> 31);
  const V s = lanes::as<V>(lanes::as<I>(x * 255.0f + 0.5f) & in_range);
  I b;
  V value;
  // byte_value[b] is b × kByteToUnit: the product itself, without a table read.
  if constexpr (lanes::kWidth<V> == 1) {
    b = static_cast<I>(s);
    value = static_cast<float>(b) * kByteToUnit;
  } else {
    b = __builtin_convertvector(s, I);
    value = __builtin_convertvector(b, V) * kByteToUnit;
  }
  // In range neither value nor x is NaN or −0.0, so equal bits are equal values.
  const I found = in_range & detail::same_bits(value, x);
  return (b & found) | ~found;
}

// SrgbTables::byte_of_linear on lanes: the one candidate of the lane's bucket, checked.
// A byte's linear value always finds its byte, since no bucket holds two of them.
template <class V>
KN_LANE lanes::IntOf<V> byte_of_linear_lanes(const SrgbTables& t, V x) {
  using I = lanes::IntOf<V>;
  if constexpr (lanes::kWidth<V> == 1) {
    return t.byte_of_linear(x);
  } else {
    I bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Outside +0.0..1.0 the lane reads bucket 0 and is refused by the range test.
    const I in_range = (bits >= 0) & (bits <= 0x3F800000);
    const I bucket = lanes::sel(in_range, bits >> SrgbTables::kBucketShift, I{});
    I b;
    for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) b[k] = t.first_at_or_above[bucket[k]];
    const V value = lanes::gather<V>(t.linear_of_byte, b);
    return lanes::sel(in_range & (value == x), b, I{} - 1);
  }
}

inline float srgb_to_linear_fast(float x) { return srgb_tables().to_linear(x); }
inline float linear_to_srgb_fast(float x) { return srgb_tables().to_encoded(x); }

}  // namespace kinoro::color
