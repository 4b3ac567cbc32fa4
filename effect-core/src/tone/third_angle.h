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
// Outside -1..1 and for NaN the result is (z - z) / (z - z): the NaN itself, or the
// processor's default NaN, as the C library's asinf gives and sinf passes on. The exact
// form computes it so; the fast form's arithmetic carries the NaN through to the same
// bits (a negative square root gives the default NaN).

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kinoro/common/lanes.h"
#include "kinoro/image/transfer_pow.h"

namespace kinoro::tone {

float third_angle_exact(float z);

namespace third_angle_detail {

using color::transfer_pow::as;
using color::transfer_pow::cvt;
using color::transfer_pow::D2;
using color::transfer_pow::half;
using color::transfer_pow::join;
using color::transfer_pow::Lanes;
using color::transfer_pow::low_words;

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

// Two vectors of doubles handled as one.
template <class D>
struct Pair {
  D v[2];
};

template <class D>
KN_LANE Pair<D> both(D a, D b) {
  return {{a, b}};
}

#define KN_PAIR_OP(op)                                                \
  template <class D>                                                  \
  KN_LANE Pair<D> operator op(Pair<D> a, Pair<D> b) {                 \
    return {{a.v[0] op b.v[0], a.v[1] op b.v[1]}};                    \
  }                                                                   \
  template <class D>                                                  \
  KN_LANE Pair<D> operator op(Pair<D> a, double b) {                  \
    return {{a.v[0] op b, a.v[1] op b}};                              \
  }                                                                   \
  template <class D>                                                  \
  KN_LANE Pair<D> operator op(double a, Pair<D> b) {                  \
    return {{a op b.v[0], a op b.v[1]}};                              \
  }
KN_PAIR_OP(+)
KN_PAIR_OP(-)
KN_PAIR_OP(*)
#undef KN_PAIR_OP

typedef std::int64_t L2 __attribute__((vector_size(16)));
typedef std::int64_t L4 __attribute__((vector_size(32)));
using color::transfer_pow::L8;

template <class D>
using BitsOf = std::conditional_t<
    std::is_same_v<D, double>, std::int64_t,
    std::conditional_t<sizeof(D) == 16, L2, std::conditional_t<sizeof(D) == 32, L4, L8>>>;

inline constexpr std::int64_t kSign = std::int64_t{1} << 63;

// Each operation the polynomials need beyond arithmetic, for a double, a vector of
// doubles and a pair of vectors. Masks come from signs and are applied by bit
// operations, not by comparisons and selections: GCC expands those into single lanes
// for sixteen floats in a function not compiled for AVX-512, before it is inlined into
// one that is.
//
// The lanes with a > b, for a not negative (or a NaN of either sign): the sign of
// b - a, negative exactly then (a NaN keeps its own sign, which magnitude cleared).
template <class D>
KN_LANE BitsOf<D> above(D a, double b) {
  return as<BitsOf<D>>(b - a) >> 63;
}

template <class D>
KN_LANE auto above(Pair<D> a, double b) {
  return Pair<BitsOf<D>>{{above(a.v[0], b), above(a.v[1], b)}};
}

template <class M, class D>
KN_LANE D pick(M m, D a, D b) {
  return as<D>((as<M>(a) & m) | (as<M>(b) & ~m));
}

template <class M, class D>
KN_LANE Pair<D> pick(Pair<M> m, Pair<D> a, Pair<D> b) {
  return {{pick(m.v[0], a.v[0], b.v[0]), pick(m.v[1], a.v[1], b.v[1])}};
}

// The correctly rounded square root; four or eight lanes in pairs, as lanes::sqrt does
// (the wider builtins are not available to these templates).
template <class D>
KN_LANE D root(D x) {
  if constexpr (std::is_same_v<D, double>) {
    return __builtin_sqrt(x);
  } else if constexpr (sizeof(D) == 16) {
    return __builtin_ia32_sqrtpd(x);
  } else if constexpr (sizeof(D) == 32) {
    const D2 lo = __builtin_ia32_sqrtpd(__builtin_shufflevector(x, x, 0, 1));
    const D2 hi = __builtin_ia32_sqrtpd(__builtin_shufflevector(x, x, 2, 3));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
  } else {
    typedef double D4v __attribute__((vector_size(32)));
    const D4v lo = root(D4v(__builtin_shufflevector(x, x, 0, 1, 2, 3)));
    const D4v hi = root(D4v(__builtin_shufflevector(x, x, 4, 5, 6, 7)));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

template <class D>
KN_LANE Pair<D> root(Pair<D> x) {
  return {{root(x.v[0]), root(x.v[1])}};
}

// |x|, and r with the sign bit of d (so that -0 stays -0).
template <class D>
KN_LANE D magnitude(D x) {
  return as<D>(as<BitsOf<D>>(x) & ~kSign);
}
template <class D>
KN_LANE Pair<D> magnitude(Pair<D> x) {
  return {{magnitude(x.v[0]), magnitude(x.v[1])}};
}
template <class D>
KN_LANE D signed_as(D r, D d) {
  using L = BitsOf<D>;
  return as<D>(as<L>(r) | (as<L>(d) & kSign));
}
template <class D>
KN_LANE Pair<D> signed_as(Pair<D> r, Pair<D> d) {
  return {{signed_as(r.v[0], d.v[0]), signed_as(r.v[1], d.v[1])}};
}

// The polynomial c[0] + c[1] v + c[2] v^2 + ... by Estrin's scheme: neighbours paired as
// c[2i] + c[2i+1] v, then the pairs as a polynomial in v^2, and so on, so that the chain
// of dependent operations grows with the logarithm of the degree.
template <class D, std::size_t kCount>
KN_LANE D estrin(const std::array<D, kCount>& c, D v) {
  if constexpr (kCount == 1) {
    return c[0];
  } else {
    std::array<D, (kCount + 1) / 2> next;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kCount / 2; ++i) next[i] = c[2 * i] + c[2 * i + 1] * v;
    if constexpr (kCount % 2 == 1) next[kCount / 2] = c[kCount - 1];
    return estrin(next, v * v);
  }
}

// c in every lane.
template <class D>
KN_LANE D constant(double c) {
  return D{} + c;
}
template <class P>
  requires requires(P p) { p.v[1]; }
KN_LANE P constant(double c) {
  using D = std::remove_cvref_t<decltype(P{}.v[0])>;
  return {{D{} + c, D{} + c}};
}

template <class D, std::size_t kCount>
KN_LANE D polynomial(const double (&c)[kCount], D v) {
  std::array<D, kCount> coefficients;
#pragma GCC unroll 16
  for (std::size_t i = 0; i < kCount; ++i) coefficients[i] = constant<D>(c[i]);
  return estrin(coefficients, v);
}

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
  const D p = x * (1.0 + t * polynomial(kP, t));
  return signed_as(pick(big, kHalfPi - 2.0 * p, p), d);
}

// As a product, so that sin(-0) is -0.
template <class D>
KN_LANE D sin_d(D q) {
  const D s = q * q;
  return q * (1.0 + s * polynomial(kS, s));
}

// The doubles of a float lane type: one double, or a pair of vectors of halves.
template <class F>
using DoublesOf = std::conditional_t<std::is_same_v<F, float>, double,
                                     Pair<typename Lanes<F>::D>>;

template <class F>
KN_LANE DoublesOf<F> widen(F x) {
  if constexpr (std::is_same_v<F, float>) {
    return x;
  } else {
    using D = typename Lanes<F>::D;
    return both(cvt<D>(half<0>(x)), cvt<D>(half<1>(x)));
  }
}

template <class F, class W>
KN_LANE F narrow(W x) {
  if constexpr (std::is_same_v<F, float>) {
    return static_cast<float>(x);
  } else {
    using H = typename Lanes<F>::H;
    return join<F>(cvt<H>(x.v[0]), cvt<H>(x.v[1]));
  }
}

// Lanes whose double v lies within kDoubt units of a half-way point between floats.
template <class F, class W>
KN_LANE auto near_half_way(W v) {
  if constexpr (std::is_same_v<F, float>) {
    return color::transfer_pow::near_half_way<kDoubt>(low_words<F>(v, v));
  } else {
    return color::transfer_pow::near_half_way<kDoubt>(low_words<F>(v.v[0], v.v[1]));
  }
}

}  // namespace third_angle_detail

// sin(asin(z) / -3) for every lane (see above).
template <class F>
KN_LANE F third_angle(F z) {
  namespace d = third_angle_detail;
  const d::DoublesOf<F> a = d::asin_d(d::widen(z));
  const F q = d::narrow<F>(d::widen(d::narrow<F>(a)) * d::kMinusThird);
  const d::DoublesOf<F> s = d::sin_d(d::widen(q));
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

// third_angle of n values in place, on the lanes of the chosen path, sixteen at a time
// where it allows AVX-512 (see lanes::path).
void third_angle_each(float* values, std::size_t n);

}  // namespace kinoro::tone
