#pragma once
// The sine and the hyperbolic tangent of the tape audio (its mains hum, the dip of a
// dropout, its saturation), correctly rounded to single precision for every float input
// and independent of the machine's libm, on a float, four, eight or sixteen lanes with
// identical results.
//
// Two evaluations, both free of libm:
// - the fast form (sin_lanes, tanh_lanes): each lane's value as one double, within a few
//   units of its last place of the exact value (the exhaustive test measures it: see
//   kSinDoubt and kTanhDoubt). A lane keeps the double rounded to a float unless the
//   double lies within kDoubt units of a half-way point between two floats (the test of
//   kinoro/common/detail/double_lanes.h, as for the noise's logarithm and cosine in
//   kinoro/noise/detail/log_cos.h): the exact value then rounds to the same float;
// - the exact form (sin_exact, tanh_exact): the same steps in long double and integer
//   arithmetic, within about 2^-62 of the exact values, one value at a time. It decides
//   the lanes the fast form leaves (68 of the 4.3 billion finite floats for the sine, 32
//   for the tangent) and the inputs outside the fast form's range. The exhaustive test finds no input whose sine or tangent lies closer to
//   a half-way point than far more than that error.
//
// The sine: |x| 2/pi = n + y with n the nearest integer and |y| at most 1/2, then
// sin |x| = ±(y S(y^2)) for even n and ±C(y^2) for odd n, S and C the fits of
// sin(pi y / 2) / y and cos(pi y / 2) (minus for n mod 4 of 2 and 3), and the sign of x.
// The fast form takes |x| below 2^28: 2/pi is split in C0 + C1 + C2, the first two with
// 29 significant bits, so that |x| C0 and |x| C1 are exact and y keeps its relative
// precision even next to a multiple of pi/2. The exact form multiplies the 24-bit
// significand by 192 bits of 2/pi as integers, enough for any float. Infinities and NaN
// give a NaN.
//
// The hyperbolic tangent: tanh a = E / (E + 2), E = e^(2a) - 1 = 2^k (1 + m) - 1 with
// 2a = k ln 2 + r, |r| at most ln 2 / 2, m = e^r - 1 = r + r^2 P(r). Below 2^-13 in
// magnitude tanh x rounds to x itself, which is returned (-0 and subnormals kept); from
// 10 on it rounds to 1 (infinities included); odd; NaN stays NaN.
//
// The coefficients of the fast form come from sin_tanh_coefficients.py.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/noise/detail/log_cos.h"

namespace kinoro::math {

float sin_exact(float x);
float tanh_exact(float x);

namespace sin_tanh_detail {

// sin(pi y / 2) = y S(y^2) and cos(pi y / 2) = C(y^2), y^2 in [0, 0.2502]: fit errors 2^-68
// and 2^-65. The two have as many coefficients, so that a lane takes either polynomial by
// picking its coefficients.
inline constexpr double kS[8] = {0x1.921fb54442d18p+0,  -0x1.4abbce625be53p-1,
                                 0x1.466bc6775aad9p-4,  -0x1.32d2cce62ac10p-8,
                                 0x1.50783485ca18ap-13, -0x1.e3074b4d27396p-19,
                                 0x1.e8eecefb2977ep-25, -0x1.6c5ad9fd5968fp-31};
inline constexpr double kC[8] = {0x1.0000000000000p+0,  -0x1.3bd3cc9be45dep+0,
                                 0x1.03c1f081b5aacp-2,  -0x1.55d3c7e3c90c8p-6,
                                 0x1.e1f5068351278p-11, -0x1.a6d1ec753f622p-16,
                                 0x1.f9cc3e1a360e7p-22, -0x1.b263cfc656381p-28};
static_assert(std::size(kS) == std::size(kC));
// 2/pi = kTwoOverPi[0] + kTwoOverPi[1] + kTwoOverPi[2] within 2^-115, the first two with 29
// significant bits.
inline constexpr double kTwoOverPi[3] = {0x1.45f306e000000p-1, -0x1.b1bbead000000p-32,
                                         -0x1.80f62a0b82b2dp-62};
// The bits of the fast sine's first input left to the exact form, 2^28.
inline constexpr std::int32_t kSinLimitBits = 0x4D800000;

// e^r - 1 = r + r^2 P(r), |r| at most 0.3467: fit error 2^-59.3 on P.
inline constexpr double kP[11] = {
    0x1.0000000000000p-1,  0x1.5555555555557p-3,  0x1.5555555555556p-5, 0x1.11111111100d3p-7,
    0x1.6c16c16c162cfp-10, 0x1.a01a01abeccc3p-13, 0x1.a01a01a6db488p-16, 0x1.71de02225a2f3p-19,
    0x1.27e4db5bb725ap-22, 0x1.af4e092e1705bp-26, 0x1.1f7315649f2d7p-29};
// 1/ln 2, and ln 2 in two parts, the first with 40 significant bits so that k times it is
// exact for the k below 2^13.
inline constexpr double kInvLn2 = 0x1.71547652b82fep+0;
inline constexpr double kLn2[2] = {0x1.62e42fefa4000p-1, -0x1.8432a1b0e2634p-43};
// The bits of 2^-13, below which tanh x is x, and of 10, from which it is 1.
inline constexpr std::int32_t kTanhTinyBits = 0x39000000;
inline constexpr std::int32_t kTanhOneBits = 0x41200000;

// Adding 1.5 × 2^52 to a double below 2^51 in magnitude rounds it to an integer held in
// the low bits of the sum.
inline constexpr double kShift = 0x1.8p52;

// At least four times the largest error of the fast form's double, in units of its last
// place (the exhaustive test measures 4.08 for the sine, 2.61 for the tangent).
inline constexpr std::int32_t kSinDoubt = 64;
inline constexpr std::int32_t kTanhDoubt = 64;

// fn on a vector of doubles, or on each half of a pair (with the same half of the others).
template <class W>
inline constexpr bool kIsPair = requires(W w) { w.v[1]; };

template <class Fn, class W, class... Ws>
KN_LANE auto per_half(Fn fn, W w, Ws... ws) {
  if constexpr (kIsPair<W>) {
    using R = decltype(fn(w.v[0], ws.v[0]...));
    return lanes::Pair<R>{{fn(w.v[0], ws.v[0]...), fn(w.v[1], ws.v[1]...)}};
  } else {
    return fn(w, ws...);
  }
}

// The doubles of F's lanes, the fast form's result (each lane's double and the lanes it
// takes) and the exact form's lanes are as for the noise's logarithm and cosine.
using noise::log_cos_detail::Fast;
using noise::log_cos_detail::settle;
using noise::log_cos_detail::widen;

// |x| below 2^28 is taken; the others (NaN included) are computed as 0. The double is
// the sine of |x|: the caller puts the sign of x on the float.
template <class F>
KN_LANE Fast<F> sin_fast(F x) {
  const auto in_reach = [](auto mag) __attribute__((always_inline)) {
    return lanes::in_range(mag, 0, kSinLimitBits) & mag;
  };
  const lanes::DoublesOf<F> a =
      widen(lanes::as<F>(in_reach(lanes::as<typename lanes::Lanes<F>::I>(x) & 0x7FFFFFFF)));
  using W = std::remove_cvref_t<decltype(a)>;
  // a 2/pi = n + y: the first two products exact, n the nearest integer to their sum.
  const W p0 = a * kTwoOverPi[0];
  const W p1 = a * kTwoOverPi[1];
  const W t = (p0 + p1) + kShift;
  const W n = t - kShift;
  const W y = ((p0 - n) + p1) + a * kTwoOverPi[2];
  const W s = y * y;
  // Odd n takes the cosine's polynomial and 1, even n the sine's and y.
  const auto odd = per_half(
      [](auto tv) __attribute__((always_inline)) {
        return -(lanes::as<lanes::BitsOf<decltype(tv)>>(tv) & 1);
      },
      t);
  std::array<W, std::size(kS)> coefficients;
  for (std::size_t i = 0; i < std::size(kS); ++i) {
    coefficients[i] = lanes::pick(odd, lanes::constant<W>(kC[i]), lanes::constant<W>(kS[i]));
  }
  const W base = lanes::pick(odd, lanes::constant<W>(1.0), y);
  const W v = base * lanes::estrin(coefficients, s);
  // Minus for n mod 4 of 2 and 3: bit 1 of n, moved to the sign.
  const W sv = per_half(
      [](auto vv, auto tv) __attribute__((always_inline)) {
        using L = lanes::BitsOf<decltype(vv)>;
        return lanes::as<decltype(vv)>(lanes::as<L>(vv) ^ ((lanes::as<L>(tv) << 62) & lanes::kSign));
      },
      v, t);
  return {sv, lanes::in_range(lanes::as<typename lanes::Lanes<F>::I>(x) & 0x7FFFFFFF, 0,
                              kSinLimitBits)};
}

// Every lane is taken but NaN; |x| below 2^-13 computes tanh |x| (the caller keeps x),
// from 10 on tanh 10.
template <class F>
KN_LANE Fast<F> tanh_fast(F x) {
  using I = typename lanes::Lanes<F>::I;
  using W = lanes::DoublesOf<F>;
  const I mag = lanes::as<I>(x) & 0x7FFFFFFF;
  const I over = (kTanhOneBits - mag) >> 31;  // |x| above 10, NaN included
  const I number = ~((0x7F800000 - mag) >> 31);
  const W a = widen(lanes::as<F>((mag & ~over) | (kTanhOneBits & over)));
  const W u = a + a;
  const W t = u * kInvLn2 + kShift;
  const W k = t - kShift;
  const W r = (u - k * kLn2[0]) - k * kLn2[1];
  const W m = r + (r * r) * lanes::polynomial(kP, r);
  // 2^k from the low bits of t (k is at most 29).
  const W scale = per_half(
      [](auto tv) __attribute__((always_inline)) {
        using D = decltype(tv);
        using L = lanes::BitsOf<D>;
        const L kk = lanes::as<L>(tv) - lanes::as<L>(D{} + kShift);
        return lanes::as<D>((kk + 1023) << 52);
      },
      t);
  const W e = scale * m + (scale - 1.0);
  return {e / (e + 2.0), number};
}

// The float of v with the sign bit of x.
template <class F, class W>
KN_LANE F signed_by(W v, F x) {
  using I = typename lanes::Lanes<F>::I;
  return lanes::as<F>(lanes::as<I>(lanes::narrow<F>(v)) ^ (lanes::as<I>(x) & (I{} - 0x7FFFFFFF - 1)));
}

}  // namespace sin_tanh_detail

// sin x for every lane, correctly rounded (see above).
template <class F>
KN_LANE F sin_lanes(F x) {
  using namespace sin_tanh_detail;
  const Fast<F> r = sin_fast(x);
  const auto doubt = lanes::near_half_way_of<kSinDoubt, F>(r.v) | ~r.taken;
  return settle(signed_by(r.v, x), x, doubt, sin_exact);
}

// tanh x for every lane, correctly rounded (see above).
template <class F>
KN_LANE F tanh_lanes(F x) {
  using namespace sin_tanh_detail;
  using I = typename lanes::Lanes<F>::I;
  const Fast<F> r = tanh_fast(x);
  const I tiny = lanes::in_range<I>(lanes::as<I>(x) & 0x7FFFFFFF, 0, kTanhTinyBits);
  const auto doubt = (lanes::near_half_way_of<kTanhDoubt, F>(r.v) & ~tiny) | ~r.taken;
  const I y = lanes::as<I>(signed_by(r.v, x));
  const F out = lanes::as<F>((lanes::as<I>(x) & tiny) | (y & ~tiny));
  return settle(out, x, doubt, tanh_exact);
}

}  // namespace kinoro::math
