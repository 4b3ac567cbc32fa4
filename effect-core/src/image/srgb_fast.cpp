// Tables of the sRGB curves at the 256 byte values, computed once by the formulas.

#include "kinoro/image/srgb_fast.h"

#include <cstring>

#include "kinoro/common/lanes.h"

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

// Stores the lanes (each 0..255) as bytes when every lane is settled: the mask is all
// ones then, and the low byte of each little-endian lane is its value.
template <class I>
KN_LANE bool store_if_settled(I settled, I bytes, std::uint8_t* out) {
  constexpr std::size_t w = sizeof(I) / 4;
  std::uint64_t words[w / 2];
  std::memcpy(words, &settled, sizeof words);
  std::uint64_t all = ~std::uint64_t{0};
  for (std::uint64_t word : words) all &= word;
  if (all != ~std::uint64_t{0}) return false;
  if constexpr (w == 8) {
    const auto raw = reinterpret_cast<B32>(bytes);
    const auto packed = __builtin_shufflevector(raw, raw, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out, &packed, w);
  } else {
    const auto raw = reinterpret_cast<B16>(bytes);
    const auto packed = __builtin_shufflevector(raw, raw, 0, 4, 8, 12);
    std::memcpy(out, &packed, w);
  }
  return true;
}

// The cases round_trip_byte settles without the trip, V lanes at a time, by the same
// comparisons and the same single-precision steps; lanes it leaves take round_trip_byte.
template <class V, class I>
KN_LANE void trip_lanes(const SrgbTables& t, const float* x, std::uint8_t* out,
                        std::size_t n) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t i = 0;
  for (; i + w <= n; i += w) {
    const V v = lanes::load<V>(x + i);
    const I inside = (v >= 0.0f) & (v <= 1.0f);
    // Outside 0..1 (and for NaN) s is replaced by 0.5, so the conversion stays in range.
    const V s = lanes::sel(inside, v * 255.0f + 0.5f, V{} + 0.5f);
    const I q = __builtin_convertvector(s, I);
    const V frac = s - __builtin_convertvector(q, V);
    const I clear = inside & (frac > SrgbTables::kTripMargin) &
                    (frac < 1.0f - SrgbTables::kTripMargin);
    const I below = v < 0.0f;
    const I above = v > 1.0f;
    const I settled = clear | below | above;
    const I bytes = lanes::sel(above, I{} + 255, lanes::sel(below, I{}, q));
    if (store_if_settled(settled, bytes, out + i)) continue;
    for (std::size_t j = 0; j < w; ++j) {
      out[i + j] = settled[j] != 0 ? static_cast<std::uint8_t>(bytes[j])
                                   : t.round_trip_byte(x[i + j]);
    }
  }
  for (; i < n; ++i) out[i] = t.round_trip_byte(x[i]);
}

__attribute__((target("avx2"))) void trip_avx2(const SrgbTables& t, const float* x,
                                               std::uint8_t* out, std::size_t n) {
  trip_lanes<F8, I8>(t, x, out, n);
}

}  // namespace

void SrgbTables::round_trip_bytes(const float* x, std::uint8_t* out, std::size_t n) const {
  switch (lanes::path()) {
    case lanes::Path::Avx2:
      trip_avx2(*this, x, out, n);
      break;
    case lanes::Path::Sse2:
      trip_lanes<F4, I4>(*this, x, out, n);
      break;
    case lanes::Path::Scalar:
      for (std::size_t i = 0; i < n; ++i) out[i] = round_trip_byte(x[i]);
      break;
  }
}

const SrgbTables& srgb_tables() {
  static const SrgbTables tables = build();
  return tables;
}

}  // namespace kinoro::color
