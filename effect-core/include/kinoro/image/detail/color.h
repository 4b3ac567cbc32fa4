#pragma once
// The sRGB transfer curves and the 8-bit and 16-bit sample rules, one value at a time.
// Every constant is the exact single-precision value the pictures depend on.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "kinoro/image/detail/transfer_pow.h"

namespace kinoro::color {

// The float nearest 1/255; bytes map in by this product, not by a division.
inline constexpr float kByteToUnit = std::bit_cast<float>(0x3B808081u);
// The float of 1/65535; 16-bit file samples map in by this product.
inline constexpr float kWordToUnit = std::bit_cast<float>(0x37800080u);
// The float of 1/2.4, the encoding exponent.
inline constexpr float kInvGamma = std::bit_cast<float>(0x3ED55555u);

namespace detail {
// The two transfer powers for a lane type: one value at a time through pow_2_4 and
// pow_inv_2_4, lanes through pow_lanes; both correctly rounded.
template <class T>
KN_LANE T pow_encode(T x) {
  if constexpr (std::is_same_v<T, float>) {
    return pow_inv_2_4(x);
  } else {
    return transfer_pow::pow_lanes(x, transfer_pow::k_encode);
  }
}
template <class T>
KN_LANE T pow_decode(T x) {
  if constexpr (std::is_same_v<T, float>) {
    return pow_2_4(x);
  } else {
    return transfer_pow::pow_lanes(x, transfer_pow::k_decode);
  }
}

// The curves are written once, in the per-pixel file the OpenCL kernels share.
#pragma push_macro("kn_pow_encode")
#pragma push_macro("kn_pow_decode")
#define kn_pow_encode(x) ::kinoro::color::detail::pow_encode<KN_T>(x)
#define kn_pow_decode(x) ::kinoro::color::detail::pow_decode<KN_T>(x)
template <class T>
struct SrgbOps {
#define KN_T T
#include "kinoro/image/srgb_pixel.inc"
#undef KN_T
};
#pragma pop_macro("kn_pow_decode")
#pragma pop_macro("kn_pow_encode")

// The same curves for the round trip encoded -> linear -> encoded: the decoding power
// also computes the encoding power of its result (transfer_pow::trip_lanes), which the
// encoding curve then takes. A lane whose decode takes the straight line also takes the
// straight line when encoded again (the decoded value stays below 0.0031308, see the
// tests), so it never reads the kept power.
#pragma push_macro("KN_FN")
#pragma push_macro("kn_pow_encode")
#pragma push_macro("kn_pow_decode")
#undef KN_FN
#define KN_FN KN_LANE
#define kn_pow_decode(x) decode_keep(x)
#define kn_pow_encode(x) kept
// Powers gives both powers of u as a transfer_pow::TripResult: TablePowers by the tables
// on any width; the sixteen-lane batch of srgb_round_trip has a form of its own.
template <class T>
struct TablePowers {
  KN_LANE transfer_pow::TripResult<T> operator()(T u) const { return transfer_pow::trip_lanes(u); }
};
template <class T, class Powers = TablePowers<T>>
struct SrgbTripOps {
  using I = typename lanes::Lanes<T>::I;
  T kept{};
  T power{};  // the decoding power, which a lane decoded by it holds bit for bit
  I doubt{};
  Powers powers{};
  KN_LANE T decode_keep(T u) {
    const transfer_pow::TripResult<T> r = powers(u);
    kept = r.encoded;
    power = r.linear;
    doubt = r.doubt;
    return r.linear;
  }
#define KN_T T
#include "kinoro/image/srgb_pixel.inc"
#undef KN_T
};
#pragma pop_macro("kn_pow_decode")
#pragma pop_macro("kn_pow_encode")
#pragma pop_macro("KN_FN")

// The same curves with both powers taken as the identity. For a lane decoded on the
// straight line this is the round trip itself, and for one whose encoding power gives
// back the decoding power's argument u (as srgb_round_trip proves for most of them) it
// decodes to u and encodes u by 1.055 u - 0.055, the trip's own steps.
#pragma push_macro("kn_pow_encode")
#pragma push_macro("kn_pow_decode")
#define kn_pow_encode(x) (x)
#define kn_pow_decode(x) (x)
template <class T>
struct SrgbShortcutOps {
#define KN_T T
#include "kinoro/image/srgb_pixel.inc"
#undef KN_T
};
#pragma pop_macro("kn_pow_decode")
#pragma pop_macro("kn_pow_encode")

// All bits set in the lanes where a and b have the same bits. Built from bit operations
// and a sign, without a comparison, so that sixteen lanes stay vector code (see
// kinoro/common/detail/double_lanes.h).
template <class T>
KN_LANE typename lanes::Lanes<T>::I same_bits(T a, T b) {
  using I = typename lanes::Lanes<T>::I;
  using U = lanes::UnsignedOf<I>;
  const U d = lanes::as<U>(a) ^ lanes::as<U>(b);
  return ~(lanes::as<I>(d | (0u - d)) >> 31);
}
}  // namespace detail

// Linear light to sRGB-encoded; values at or below the threshold (negatives too)
// take the straight line. The power is x^kInvGamma correctly rounded (pow_inv_2_4).
template <class T>
KN_LANE T linear_to_srgb_lanes(T x) {
  return detail::SrgbOps<T>::kn_linear_to_srgb(x);
}

// sRGB-encoded to linear light: add, divide, then the power x^2.4 correctly rounded
// (pow_2_4).
template <class T>
KN_LANE T srgb_to_linear_lanes(T x) {
  return detail::SrgbOps<T>::kn_srgb_to_linear(x);
}

// linear_to_srgb_lanes(srgb_to_linear_lanes(x)), bit for bit, with both powers from
// one evaluation for nearly every vector. Sixteen lanes that leave a lane undecided
// take their two halves as eight lanes. Only a lane decoded by the power reads the
// powers, and it holds the decoding power bit for bit; a lane decoded on the straight
// line is settled whatever its doubt (0 is one: the power's argument 0.055 / 1.055 lies
// near a half-way point, so without this every vector holding a 0 took the slow form).
template <class T>
KN_LANE T srgb_round_trip_lanes(T x) {
  detail::SrgbTripOps<T> ops;
  const T linear = ops.kn_srgb_to_linear(x);
  const T out = ops.kn_linear_to_srgb(linear);
  if (lanes::any_set(ops.doubt & detail::same_bits(linear, ops.power))) [[unlikely]] {
    if constexpr (lanes::kWidth<T> == 16) {
      return transfer_pow::join<T>(srgb_round_trip_lanes(transfer_pow::half<0>(x)),
                                   srgb_round_trip_lanes(transfer_pow::half<1>(x)));
    } else {
      return linear_to_srgb_lanes(srgb_to_linear_lanes(x));
    }
  }
  return out;
}

// srgb_round_trip_lanes on n samples in place, on the lanes of the chosen path. Where it
// allows AVX2 or AVX-512 (see lanes::path), eight or sixteen at a time, and most lanes
// without the powers: those the encoding power provably gives back the decoding power's
// argument (see SrgbShortcutOps).
void srgb_round_trip(float* samples, std::size_t n);

// The same curves one value at a time; the power is computed only where it is used.
inline float linear_to_srgb(float x) { return detail::SrgbOps<float>::kn_linear_to_srgb(x); }

inline float srgb_to_linear(float x) { return detail::SrgbOps<float>::kn_srgb_to_linear(x); }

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
