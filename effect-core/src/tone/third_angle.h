#pragma once
// s = sin(asin(z) / -3) in single precision, for the inverse contrast curve (once per
// pixel): three float steps, each correctly rounded and independent of the machine's
// libm: a = asin(z) rounded to a float, q = a / -3 (a float division), s = sin(q)
// rounded to a float.
//
// Two evaluations:
// - the fast form (third_angle): asin and sin as short polynomials in double precision,
//   within 2^-41 of the exact values over -1..1, that is within 2^12 units of their
//   last place. A lane keeps its result when neither double lies within kDoubt units of
//   a half-way point between two floats (the test the sRGB powers make): the exact value
//   then rounds to the same float. Results below the normal floats are exact (asin and
//   sin of such inputs are the input itself), so the test holds for them too;
// - the exact form (third_angle_exact): the same steps in long double with longer
//   polynomials, within about 2^-62, one value at a time. It decides the lanes the fast
//   form leaves. The exhaustive test finds no input of -1..1 whose asin or sin lies
//   closer to a half-way point than 6.9e-10 of a float spacing, far more than that
//   form's error (about 2^-38 of a spacing).
// The division by -3 is a product in double precision rounded once to a float: a / 3 is
// never within a sixth of a float spacing of a half-way point (its binary expansion
// repeats 01 or ends), so the product's error of 2^-52 cannot change the rounding.
//
// The fast form's template runs on a float (the scalar form), four lanes (SSE2), eight
// (AVX2) or sixteen (AVX-512, see third_angle_each) with identical results; the doubles of four or eight lanes are two vectors
// whose operations are written side by side, so that the processor overlaps their long
// chains. The coefficients come from third_angle_coefficients.py.
//
// A NaN gives itself, quieted; outside -1..1 the result is the default NaN of an invalid
// operation as x86-64 makes it (num::invalid_nan), as the C library's asinf gives there
// and sinf passes on. The exact form returns it; the fast form's arithmetic carries the
// NaN of a negative square root, the same (lanes::root), through to the same bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::tone {

float third_angle_exact(float z);

namespace third_angle_detail {

using lanes::above;
using lanes::DoublesOf;
using lanes::magnitude;
using lanes::narrow;
using lanes::pick;
using lanes::horner;
using lanes::root;
using lanes::signed_as;
using lanes::widen;

// asin(x) = x (1 + t P(t)), t = x^2 in [0, 1/4]; the fit's error 2^-40 on P is below
// 2^-42 of asin.
inline constexpr double kP[9] = {
    0x1.555555555ba9ep-3, 0x1.333333133277ep-4, 0x1.6db6f5e9d0b98p-5,
    0x1.f1beb9c867b18p-6, 0x1.6f347e4a44c5dp-6, 0x1.14eefea06d8d9p-6,
    0x1.144d1f0d0554dp-6, 0x1.17d722d86d4bep-10, 0x1.d06eddee004bep-6};
// sin(q) = q (1 + s S(s)), s = q^2 in [0, 0.275]; the fit's error 2^-39.7 on S is below
// 2^-41 of sin.
inline constexpr double kS[4] = {-0x1.555555554b85bp-3, 0x1.111110c9b551ap-7,
                                 -0x1.a018bd2c2954ep-13, 0x1.7005f14728de7p-19};
inline constexpr double kHalfPi = 0x1.921fb54442d18p+0;
inline constexpr double kMinusThird = -1.0 / 3.0;
// Four times the largest error of either double, in units of its last place (the
// exhaustive test measures the errors).
inline constexpr std::int32_t kDoubt = 1 << 14;

// asin(d) for |d| <= 1, NaN outside. Above 1/2 through
// asin(a) = pi/2 - 2 asin(sqrt((1 - a) / 2)), whose t = (1 - a) / 2 is exact. asin(x)
// is taken as x (1 + t P(t)), so that the square root and the polynomial run side by
// side.
template <class D>
KN_LANE D asin_d(D d) {
  const D a = magnitude(d);
  const auto big = above(a, 0.5);
  const D t = pick(big, (1.0 - a) * 0.5, a * a);
  const D x = pick(big, root(t), a);
  const D p = x * lanes::mul_add(t, horner(kP, t), lanes::constant<D>(1.0));
  return signed_as(pick(big, kHalfPi - 2.0 * p, p), d);
}

// As a product, so that sin(-0) is -0.
template <class D>
KN_LANE D sin_d(D q) {
  const D s = q * q;
  return q * lanes::mul_add(s, horner(kS, s), lanes::constant<D>(1.0));
}

// Each double of w rounded to a float and widened back, each vector of doubles on its
// own: joining the halves into one vector of floats and splitting it again costs two
// shuffles on the lanes' critical path.
template <class F, class W>
KN_LANE W to_float_and_back(W w) {
  return lanes::each(
      [](auto d) __attribute__((always_inline)) {
        using D = decltype(d);
        return lanes::cvt<D>(lanes::cvt<typename lanes::Lanes<F>::H>(d));
      },
      w);
}

// The last two steps from the doubles of a, the asin already rounded to floats: the
// division by -3 (rounded to floats) and the sine's doubles.
template <class F, class W>
KN_LANE W sine_of_third(W a_rounded) {
  return sin_d(to_float_and_back<F>(a_rounded * kMinusThird));
}

// Lanes whose double v lies within kDoubt units of a half-way point between floats.
template <class F, class W>
KN_LANE auto near_half_way(W v) {
  return lanes::near_half_way_of<kDoubt, F>(v);
}

}  // namespace third_angle_detail

// sin(asin(z) / -3) for every lane (see above).
template <class F>
KN_LANE F third_angle(F z) {
  namespace d = third_angle_detail;
  const d::DoublesOf<F> a = d::asin_d(d::widen(z));
  const d::DoublesOf<F> s = d::sine_of_third<F>(d::to_float_and_back<F>(a));
  F out = d::narrow<F>(s);
  const auto near = d::near_half_way<F>(a) | d::near_half_way<F>(s);
  if (lanes::any_set(near)) [[unlikely]] {
    if constexpr (lanes::kWidth<F> == 1) {
      out = third_angle_exact(z);
    } else {
      for (std::size_t k = 0; k < lanes::kWidth<F>; ++k) {
        if (near[k]) out[k] = third_angle_exact(z[k]);
      }
    }
  }
  return out;
}

// third_angle of n values in place on F's lanes, a block of values at a time in two
// passes over arrays that stay in the first-level cache: the asin of every vector, then
// the sin of their thirds; the lanes either pass leaves in doubt are settled by the exact
// form after the block, so that neither loop holds a call or a branch. Each pass's chain
// of dependent operations is half of the whole one's, and the processor overlaps more
// vectors of it (the whole chain, with both halves of eight lanes side by side, kept
// about one vector in flight). Values past the last whole vector take the one-value form.
template <class F>
KN_LANE void third_angle_array(float* values, std::size_t n) {
  namespace d = third_angle_detail;
  using I = typename lanes::Lanes<F>::I;
  constexpr std::size_t kW = lanes::kWidth<F>;
  constexpr std::size_t kBlock = 256;
  alignas(64) float z[kBlock];
  alignas(64) float a[kBlock];  // asin rounded to a float
  alignas(64) std::int32_t doubt[kBlock];
  for (std::size_t b = 0; b < n; b += kBlock) {
    float* const v = values + b;
    const std::size_t m = n - b < kBlock ? n - b : kBlock;
    const std::size_t whole = m / kW * kW;
    for (std::size_t i = 0; i < whole; i += kW) {
      const F x = lanes::load<F>(v + i);
      const d::DoublesOf<F> asin = d::asin_d(d::widen(x));
      const I near = d::near_half_way<F>(asin);
      lanes::store(z + i, x);
      lanes::store(a + i, d::narrow<F>(asin));
      std::memcpy(doubt + i, &near, sizeof near);
    }
    I any{};
    for (std::size_t i = 0; i < whole; i += kW) {
      const d::DoublesOf<F> sin = d::sine_of_third<F>(d::widen(lanes::load<F>(a + i)));
      I near;
      std::memcpy(&near, doubt + i, sizeof near);
      near |= d::near_half_way<F>(sin);
      lanes::store(v + i, d::narrow<F>(sin));
      std::memcpy(doubt + i, &near, sizeof near);
      any |= near;
    }
    if (lanes::any_set(any)) [[unlikely]] {
      for (std::size_t i = 0; i < whole; ++i) {
        if (doubt[i] != 0) v[i] = third_angle_exact(z[i]);
      }
    }
    for (std::size_t i = whole; i < m; ++i) v[i] = third_angle(v[i]);
  }
}

// third_angle of n values in place, on the lanes of the chosen path, sixteen at a time
// where it allows AVX-512 (see lanes::path), by third_angle_array.
void third_angle_each(float* values, std::size_t n);

}  // namespace kinoro::tone
