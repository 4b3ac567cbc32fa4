#pragma once
// The natural logarithm and the cosine of the gaussian deviates (Box–Muller draws
// log(u1) and cos(u2 × 6.2831855f)), correctly rounded to single precision and
// independent of the machine's libm, on a float, four, eight or sixteen lanes with
// identical results.
//
// Two evaluations, both free of libm:
// - the fast form (log_lanes, cos_lanes): each lane's value as one double, within a few
//   units of its last place of the exact value (the exhaustive test measures it: see
//   kLogDoubt and kCosDoubt). A lane keeps the double rounded to a float unless the
//   double lies within kDoubt units of a half-way point between two floats (the test of
//   kinoro/common/double_lanes.h, which the sRGB powers make too): the exact value then
//   rounds to the same float;
// - the exact form (log_exact, cos_exact): the same reductions in long double with
//   series long enough to stay within about 2^-62 of the exact values, one value at a
//   time. It decides the lanes the fast form leaves (about one in a million), and the
//   inputs outside the fast form's range. The exhaustive test finds no input whose
//   logarithm or cosine lies closer to a half-way point than far more than that error.
//
// The logarithm: x = 2^k m with m in [0.699, 1.398), log x = k ln 2 + 2 atanh(f) with
// f = (m - 1) / (m + 1), |f| < 0.177, and 2 atanh(f) = 2f + 2f w A(w), w = f^2.
// Every positive float is correctly rounded (subnormals by the exact form); +0 and -0
// give -inf, +inf gives +inf, a negative input or -inf a NaN, NaN itself quieted.
//
// The cosine: |x| = n pi/2 + r with n the nearest integer to |x| 2/pi and |r| below
// pi/4 (a hair more where |x| 2/pi rounds up to the next integer), r computed from pi/2
// in three parts so that it keeps its relative precision even next to a zero of the
// cosine; then cos r or sin r by the quadrant n mod 4, as 1 + s C(s) or r + r s S(s)
// with s = r^2. Correctly rounded for |x| up to 2^16 (the noise reaches 2 pi); a larger
// input, an infinity or a NaN gives a NaN.
//
// The coefficients of the fast form come from log_cos_coefficients.py.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kinoro/common/double_lanes.h"
#include "kinoro/common/lanes.h"

namespace kinoro::noise {

float log_exact(float x);
float cos_exact(float x);

namespace log_cos_detail {

// 2 atanh(f) = 2f + 2f w A(w), w = f^2 in [0, 0.0314]; the fit's error 2^-51.9 on A is
// below 2^-56 of the logarithm.
inline constexpr double kA[7] = {0x1.555555555555ap-2, 0x1.9999999993223p-3,
                                 0x1.2492493173816p-3, 0x1.c71c5e90cd45fp-4,
                                 0x1.7463e62a57ee4p-4, 0x1.39d7f5d6b01b4p-4,
                                 0x1.2d244fc4cd341p-4};
// cos r = 1 + s C(s) and sin r = r + r s S(s), s = r^2 in [0, 0.786^2]; the fits' errors
// stay below 2^-52 of cos r and 2^-56 of sin r. The two have as many coefficients, so
// that a lane takes either polynomial by picking its coefficients.
inline constexpr double kC[6] = {-0x1.ffffffffffffap-2, 0x1.555555555410fp-5,
                                 -0x1.6c16c16918df2p-10, 0x1.a019fc753e729p-16,
                                 -0x1.27e0f2520fd7ep-22, 0x1.1c0525afab13dp-29};
inline constexpr double kS[6] = {-0x1.5555555555555p-3, 0x1.1111111110ba8p-7,
                                 -0x1.a01a019e812c9p-13, 0x1.71de37934ee9ap-19,
                                 -0x1.ae6007a56aa8dp-26, 0x1.5e09e3f1cd7b0p-33};
static_assert(std::size(kC) == std::size(kS));
inline constexpr double kLn2 = 0x1.62e42fefa39efp-1;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kHalfPi[0] + kHalfPi[1] + kHalfPi[2]: the first two with 37 significant bits,
// so that n times either is exact for n below 2^16.
inline constexpr double kHalfPi[3] = {0x1.921fb54440000p+0, 0x1.68c234c4c0000p-39,
                                      0x1.98a2e03707345p-77};
// Adding 1.5 × 2^52 to a double below 2^51 in magnitude rounds it to an integer held in
// the low bits of the sum.
inline constexpr double kShift = 0x1.8p52;
// The bits of the largest input of the cosine, 2^16.
inline constexpr std::int32_t kCosLimitBits = 0x47800000;
// Four times the largest error of the fast form's double, in units of its last place
// (the exhaustive test measures the errors).
inline constexpr std::int32_t kLogDoubt = 64;
inline constexpr std::int32_t kCosDoubt = 64;

// The doubles of F's lanes, as lanes::widen gives them. Sixteen lanes convert each half
// by the one instruction of its width, written as assembly: for floats made from integer
// bits, as here, GCC assembles the lane-by-lane form of lanes::widen one float at a time,
// and splits __builtin_convertvector into quarters.
template <class F>
KN_LANE lanes::DoublesOf<F> widen(F x) {
  if constexpr (lanes::kWidth<F> == 16) {
#if defined(__clang__)  // see lanes::sqrt
    return lanes::both(__builtin_convertvector(lanes::half<0>(x), lanes::D8),
                       __builtin_convertvector(lanes::half<1>(x), lanes::D8));
#else
    lanes::D8 lo;
    lanes::D8 hi;
    asm("vcvtps2pd %1, %0" : "=v"(lo) : "v"(lanes::half<0>(x)));
    asm("vcvtps2pd %1, %0" : "=v"(hi) : "v"(lanes::half<1>(x)));
    return lanes::both(lo, hi);
#endif
  } else {
    return lanes::widen(x);
  }
}

// The lanes of quadrants 1 and 3 (odd n), where the cosine is ±sin r, and of quadrants 1
// and 2, where it is negative, from the low bits of t, the sum that rounded n.
template <class D>
KN_LANE lanes::BitsOf<D> odd_quadrant(D t) {
  return -(lanes::as<lanes::BitsOf<D>>(t) & 1);
}
template <class D>
KN_LANE lanes::BitsOf<D> negative_quadrant(D t) {
  return -(((lanes::as<lanes::BitsOf<D>>(t) + 1) >> 1) & 1);
}
template <class D>
KN_LANE auto odd_quadrant(lanes::Pair<D> t) {
  return lanes::Pair<lanes::BitsOf<D>>{{odd_quadrant(t.v[0]), odd_quadrant(t.v[1])}};
}

// v with its sign flipped in quadrants 1 and 2.
template <class D>
KN_LANE D signed_by_quadrant(D v, D t) {
  return lanes::as<D>(lanes::as<lanes::BitsOf<D>>(v) ^ (negative_quadrant(t) & lanes::kSign));
}
template <class D>
KN_LANE lanes::Pair<D> signed_by_quadrant(lanes::Pair<D> v, lanes::Pair<D> t) {
  return {{signed_by_quadrant(v.v[0], t.v[0]), signed_by_quadrant(v.v[1], t.v[1])}};
}

// out, with the lanes of `doubt` replaced by exact(x) one at a time.
template <class F, class I, class Exact>
KN_LANE F settle(F out, F x, I doubt, Exact exact) {
  if (lanes::any_set(doubt)) [[unlikely]] {
    if constexpr (lanes::kWidth<F> == 1) {
      out = exact(x);
    } else {
      for (std::size_t k = 0; k < lanes::kWidth<F>; ++k) {
        if (doubt[k] != 0) out[k] = exact(x[k]);
      }
    }
  }
  return out;
}

// The fast form's double of every lane, and the lanes it takes (the others are left to
// the exact form).
template <class F>
struct Fast {
  lanes::DoublesOf<F> v;
  typename lanes::Lanes<F>::I taken;
};

// Positive normal floats are taken; the others are computed as 1.
template <class F>
KN_LANE Fast<F> log_fast(F x) {
  using I = typename lanes::Lanes<F>::I;
  using W = lanes::DoublesOf<F>;
  const I ix = lanes::as<I>(x);
  const I normal = lanes::in_range<I>(ix, 0x00800000, 0x7F800000) & ~(ix >> 31);
  const I bits = (ix & normal) | ((I{} + 0x3F800000) & ~normal);
  const I tmp = bits - 0x3F330000;
  const F m = lanes::as<F>(bits - (tmp & static_cast<std::int32_t>(0xFF800000u)));
  const F k = lanes::cvt<F>(tmp >> 23);  // exact
  const W md = widen(m);
  const W f = (md - 1.0) / (md + 1.0);
  const W f2 = f + f;
  const W w = f * f;
  return {widen(k) * kLn2 + (f2 + f2 * (w * lanes::polynomial(kA, w))), normal};
}

// |x| up to 2^16 is taken; the others (NaN included) are computed as 0.
template <class F>
KN_LANE Fast<F> cos_fast(F x) {
  using I = typename lanes::Lanes<F>::I;
  using W = lanes::DoublesOf<F>;
  const I mag = lanes::as<I>(x) & 0x7FFFFFFF;
  const I in = lanes::in_range<I>(mag, 0, kCosLimitBits + 1);
  const W a = widen(lanes::as<F>(mag & in));
  const W t = a * kTwoOverPi + kShift;
  const W n = t - kShift;
  const W r = ((a - n * kHalfPi[0]) - n * kHalfPi[1]) - n * kHalfPi[2];
  const W s = r * r;
  // cos r = 1 + 1 (s C(s)) or sin r = r + r (s S(s)) by the quadrant: one polynomial whose
  // coefficients each lane picks.
  const auto odd = odd_quadrant(t);
  std::array<W, std::size(kC)> coefficients;
  for (std::size_t i = 0; i < std::size(kC); ++i) {
    coefficients[i] = lanes::pick(odd, lanes::constant<W>(kS[i]), lanes::constant<W>(kC[i]));
  }
  const W base = lanes::pick(odd, r, lanes::constant<W>(1.0));
  const W v = base + base * (s * lanes::estrin(coefficients, s));
  return {signed_by_quadrant(v, t), in};
}

}  // namespace log_cos_detail

// log x for every lane, correctly rounded (see above).
template <class F>
KN_LANE F log_lanes(F x) {
  const log_cos_detail::Fast<F> r = log_cos_detail::log_fast(x);
  const auto doubt = lanes::near_half_way_of<log_cos_detail::kLogDoubt, F>(r.v) | ~r.taken;
  return log_cos_detail::settle(lanes::narrow<F>(r.v), x, doubt, log_exact);
}

// cos x for every lane, correctly rounded (see above).
template <class F>
KN_LANE F cos_lanes(F x) {
  const log_cos_detail::Fast<F> r = log_cos_detail::cos_fast(x);
  const auto doubt = lanes::near_half_way_of<log_cos_detail::kCosDoubt, F>(r.v) | ~r.taken;
  return log_cos_detail::settle(lanes::narrow<F>(r.v), x, doubt, cos_exact);
}

}  // namespace kinoro::noise
