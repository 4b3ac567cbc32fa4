#pragma once
// The natural logarithm and the cosine of the gaussian deviates (Box–Muller draws
// log(u1) and cos(u2 × 6.2831855f)), correctly rounded to single precision and
// independent of the machine's libm, on a float, four, eight or sixteen lanes with
// identical results.
//
// Two evaluations, both free of libm:
// - the fast form (log_lanes, cos_lanes): each lane's value as one double, the
//   logarithm's within about 700 units of its last place of the exact value and the
//   cosine's within a few (the exhaustive test measures them: see kLogDoubt and
//   kCosDoubt). Eight and sixteen lanes fuse its multiply-adds (lanes::mul_add), which
//   halves their operations and changes those doubles within the same bounds. A lane
//   keeps the double rounded to a float unless the double lies within
//   kDoubt units of a half-way point between two floats (the test of
//   kinoro/common/detail/double_lanes.h, which the sRGB powers make too): the exact value then
//   rounds to the same float. Its tables of sixteen doubles are read, on sixteen lanes,
//   by permutes of registers;
// - the exact form (log_exact, cos_exact): reductions in long double with series long
//   enough to stay within about 2^-62 of the exact values, one value at a time. It
//   decides the lanes the fast form leaves (about 1.5 logarithms in a hundred thousand,
//   far fewer cosines), and the inputs outside the fast form's range. The exhaustive
//   test finds no input whose logarithm or cosine lies closer to a half-way point than
//   far more than that error.
//
// The logarithm: x = 2^k m with m in [0.699, 1.398), split into sixteen intervals by the
// four bits of x below its exponent; interval j has a c_j with 1/c_j of 21 significant
// bits, so that r = m (1/c_j) - 1 is exact, and log x = k ln 2 + log c_j + log(1 + r)
// with |r| < 0.0297 and log(1 + r) = r + r^2 Q(r). The interval holding 1 has c_j = 1,
// so that next to 1 the logarithm keeps its relative precision. Sixteen lanes hold these
// tables in registers. The lanes that read their tables from memory (one, four and eight)
// take a wide form with 512 intervals (the nine bits below the exponent, counted so that 1
// lies in the middle of its interval), where |r| < 2^-10 and Q has three coefficients
// instead of six: the fused multiply-adds are what limits eight lanes. Every positive normal
// float takes the fast form; the exact form takes subnormals (correctly rounded too);
// +0 and -0 give -inf, +inf gives +inf, a negative input or -inf a NaN, NaN itself
// quieted.
//
// The cosine: x = j pi/8 + d with j the nearest integer to x 8/pi and |d| at most pi/16
// (a hair more where x 8/pi rounds up to the next integer), d computed from pi/8 in two
// parts so that it keeps its relative precision next to the zeros of the cosine, which
// lie on j = 4 and 12; then cos x = cos(j pi/8) cos d - sin(j pi/8) sin d from a table
// of sixteen, with cos d = 1 + s Pc(s) and sin d = d + d s Ps(s), s = d^2. The fast form
// takes 0 <= x < 8 (the noise reaches 2 pi). The lanes that read their tables from
// memory take a wide form of 64 angles j pi/32, whose Pc and Ps have three coefficients
// instead of four. The exact form is correctly rounded for |x| up to 2^16, and gives a
// NaN for a larger input, an infinity or a NaN.
//
// The tables and coefficients of the fast form come from log_cos_coefficients.py (which
// also writes the wide forms' tables, log_cos_wide_tables.inc).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::noise {

float log_exact(float x);
float cos_exact(float x);

namespace log_cos_detail {

// The logarithm's intervals: 1/c_j and log c_j; |r| <= 0.0296297, and the fit's error
// 2^-43.5 of log(1 + r).
alignas(64) inline constexpr double kLogInverse[16] = {
    0x1.661ec00000000p+0, 0x1.571ed00000000p+0, 0x1.4953a00000000p+0, 0x1.3c99600000000p+0,
    0x1.30d1900000000p+0, 0x1.25e2200000000p+0, 0x1.1bb4a00000000p+0, 0x1.1235900000000p+0,
    0x1.0953f00000000p+0, 0x1.0000000000000p+0, 0x1.e573b00000000p-1, 0x1.ca4b300000000p-1,
    0x1.b203600000000p-1, 0x1.9c2d100000000p-1, 0x1.886e600000000p-1, 0x1.767dd00000000p-1};
alignas(64) inline constexpr double kLogC[16] = {
    -0x1.57bf623c8cf29p-2, -0x1.2beefc8dc9256p-2, -0x1.01eaeae26c654p-2, -0x1.b31daa75bc8e4p-3,
    -0x1.6574eb68c133ap-3, -0x1.1aa286e23edc9p-3, -0x1.a4e72a0b1b5a6p-4, -0x1.1973d4146545ep-4,
    -0x1.252ec4f8d0c6ep-5, 0x0.0p+0,              0x1.b42d9d1197508p-5,  0x1.c5e54bf5bc748p-4,
    0x1.526e713a1b5a1p-3,  0x1.bc287fc2d8f2ep-3,  0x1.1058bd1ae4ae2p-2,  0x1.404303a86a811p-2};
inline constexpr lanes::Tables16 kLogTables = lanes::tables16(kLogInverse, kLogC);
inline constexpr double kQ[6] = {-0x1.0000000005d19p-1, 0x1.555555555fad8p-2,
                                 -0x1.fffff8b80c824p-3, 0x1.99999320b7616p-3,
                                 -0x1.55abb46c19775p-3, 0x1.24df0fcc17b2ap-3};
inline constexpr double kLn2 = 0x1.62e42fefa39efp-1;
// The wide form: its intervals' start, the shift that leaves the interval's nine bits,
// {1/c_j, log c_j} of each interval (log_cos.cpp), and Q, whose fit's error is 2^-44.3
// for |r| <= 2^-10.
inline constexpr std::uint32_t kWideOffset = 0x3F32E000;
inline constexpr int kWideShift = 14;
inline constexpr std::int32_t kWideMask = 511;
extern const double kLogWide[512][2];
inline constexpr double kQWide[3] = {-0x1.0000000000000p-1, 0x1.55555eeeef418p-2,
                                     -0x1.0000080000484p-2};

// The cosine: 8/pi; pi/8 in two parts, the first with 44 significant bits so that j
// times it is exact; cos and sin of j pi/8; Pc and Ps, whose fits' errors stay below
// 2^-52 of cos d and 2^-55 of sin d.
inline constexpr double kEightOverPi = 0x1.45f306dc9c883p+1;
inline constexpr double kEighthPi[2] = {0x1.921fb54442e00p-2, -0x1.cf72cece675d2p-47};
alignas(64) inline constexpr double kCosJ[16] = {
    0x1.0000000000000p+0,  0x1.d906bcf328d46p-1,  0x1.6a09e667f3bcdp-1,  0x1.87de2a6aea963p-2,
    0x0.0p+0,              -0x1.87de2a6aea963p-2, -0x1.6a09e667f3bcdp-1, -0x1.d906bcf328d46p-1,
    -0x1.0000000000000p+0, -0x1.d906bcf328d46p-1, -0x1.6a09e667f3bcdp-1, -0x1.87de2a6aea963p-2,
    0x0.0p+0,              0x1.87de2a6aea963p-2,  0x1.6a09e667f3bcdp-1,  0x1.d906bcf328d46p-1};
alignas(64) inline constexpr double kSinJ[16] = {
    0x0.0p+0,              0x1.87de2a6aea963p-2,  0x1.6a09e667f3bcdp-1,  0x1.d906bcf328d46p-1,
    0x1.0000000000000p+0,  0x1.d906bcf328d46p-1,  0x1.6a09e667f3bcdp-1,  0x1.87de2a6aea963p-2,
    0x0.0p+0,              -0x1.87de2a6aea963p-2, -0x1.6a09e667f3bcdp-1, -0x1.d906bcf328d46p-1,
    -0x1.0000000000000p+0, -0x1.d906bcf328d46p-1, -0x1.6a09e667f3bcdp-1, -0x1.87de2a6aea963p-2};
inline constexpr lanes::Tables16 kCosSinTables = lanes::tables16(kCosJ, kSinJ);
inline constexpr double kPc[4] = {-0x1.fffffffffffaap-2, 0x1.55555554ca831p-5,
                                  -0x1.6c16b8a17d83dp-10, 0x1.9fbec81d7a5fbp-16};
inline constexpr double kPs[4] = {-0x1.5555555555546p-3, 0x1.11111110de94fp-7,
                                  -0x1.a019fb3b2b935p-13, 0x1.719be0e9cc0f7p-19};
// The wide form: 64 angles j pi/32 (64/(2 pi); pi/32 in two parts, the first with 44
// significant bits, j being at most 82), their {cos, sin} (log_cos.cpp), and Pc and Ps of
// three coefficients each for |d| <= pi/64 (errors 2^-55.1 of cos d and 2^-58.3 of sin d).
inline constexpr double kWideStepsOverAngle = 0x1.45f306dc9c883p+3;
inline constexpr double kWideStep[2] = {0x1.921fb54442e00p-4, -0x1.cf72cece675d2p-49};
extern const double kCosWide[64][2];
inline constexpr double kPcWide[3] = {-0x1.fffffffffff3dp-2, 0x1.5555554a33882p-5,
                                      -0x1.6c10bd6f30666p-10};
inline constexpr double kPsWide[3] = {-0x1.555555555552ap-3, 0x1.1111110c1e7abp-7,
                                      -0x1.a014a8bd61f6ap-13};
// Adding 1.5 × 2^52 to a double below 2^51 in magnitude rounds it to an integer held in
// the low bits of the sum.
inline constexpr double kShift = 0x1.8p52;
// The bits of the end of the cosine's fast inputs, 8 (j at most 20).
inline constexpr std::int32_t kCosFastEnd = 0x41000000;
// Four times the largest error of the fast form's double, in units of its last place
// (the exhaustive test measures the errors).
inline constexpr std::int32_t kLogDoubt = 4096;
inline constexpr std::int32_t kCosDoubt = 64;

// The doubles of F's lanes, and the doubles rounded back to F's lanes (sixteen lanes take
// one instruction per half, see lanes::cvt and lanes::join).
using lanes::narrow;
using lanes::widen;

// widen of F's lanes at p: sixteen lanes convert each half straight from memory.
template <class F>
KN_LANE lanes::DoublesOf<F> load_widened(const float* p) {
  if constexpr (lanes::kWidth<F> == 16) {
    return lanes::both(lanes::cvt<lanes::D8>(lanes::load<lanes::F8>(p)),
                       lanes::cvt<lanes::D8>(lanes::load<lanes::F8>(p + 8)));
  } else {
    return widen(lanes::load<F>(p));
  }
}

// The fast form's double of every lane, and the lanes it takes as the sign bits of
// `taken` (the others are left to the exact form).
template <class F>
struct Fast {
  lanes::DoublesOf<F> v;
  typename lanes::Lanes<F>::I taken;
};

// The lanes of bits b with from <= b < to (both non-negative), as sign bits: the signs
// of b - from and b - to, subtracted as unsigned so that nothing overflows.
template <class I>
KN_LANE I within(I b, std::uint32_t from, std::uint32_t to) {
  using U = lanes::UnsignedOf<I>;
  return ~lanes::as<I>(lanes::as<U>(b) - from) & lanes::as<I>(lanes::as<U>(b) - to);
}

// x = 2^k m with m in [0.699, 1.398), split on the floats' own 32-bit lanes: a float's
// bits less those of 0.69921875 hold k from bit 23 up and j, the interval of m, in bits
// 19..22. (The doubles' bits less those of the double 0.69921875 hold the same shifted
// left by 29; 32-bit lanes shift with one instruction on every processor, where AVX2 has
// no arithmetic shift of 64-bit lanes.) For a positive normal float m is x 2^-k, which
// its double holds exactly. +0 splits as m = 1, k = -127 and the j of 1; other inputs
// give values of no meaning.
template <class F>
struct Split {
  F m;
  typename lanes::Lanes<F>::I k;
  typename lanes::Lanes<F>::I j;
};
template <class F, std::uint32_t kOffset = 0x3F330000u, int kShift = 19, std::int32_t kMask = 15>
KN_LANE Split<F> split(F x) {
  using I = typename lanes::Lanes<F>::I;
  using U = lanes::UnsignedOf<I>;
  const U b = lanes::as<U>(x);
  const I t = lanes::as<I>(b - kOffset);  // wraps as unsigned for any bits
  const U m = b - lanes::as<U>(t & static_cast<std::int32_t>(0xFF800000u));
  return {lanes::as<F>(m), t >> 23, (t >> kShift) & kMask};
}

// The 32-bit lanes i of F converted half by half to T's lanes (T a vector of doubles or
// of 64-bit integers the width of a half's doubles; a double or an integer for float).
template <class F, class T>
KN_LANE auto converted_halves(typename lanes::Lanes<F>::I i) {
  if constexpr (std::is_same_v<F, float>) {
    return static_cast<T>(i);
  } else {
    typedef std::int32_t IH __attribute__((vector_size(sizeof(typename lanes::Lanes<F>::H))));
    const auto half = [&]<int h>() __attribute__((always_inline)) {
      return __builtin_convertvector(lanes::as<IH>(lanes::half<h>(lanes::as<F>(i))), T);
    };
    return lanes::Pair<T>{{half.template operator()<0>(), half.template operator()<1>()}};
  }
}

// The 32-bit lanes i of F as the 64-bit lanes of the bits of F's doubles (sign-extended),
// as lookup16 and lanes::pick take them, and as doubles (exactly).
template <class F>
KN_LANE auto wide_bits(typename lanes::Lanes<F>::I i) {
  return converted_halves<F, lanes::BitsOf<typename lanes::Lanes<F>::D>>(i);
}
template <class F>
KN_LANE lanes::DoublesOf<F> int_doubles(typename lanes::Lanes<F>::I i) {
  return converted_halves<F, typename lanes::Lanes<F>::D>(i);
}

// lanes::pairs_at over F's doubles: pairs[at(h, k)] for lane k of each half h (one
// double: at(0, 0)).
template <class W, class At>
KN_LANE std::array<W, 2> pairs_of(const double (*pairs)[2], At at) {
  if constexpr (std::is_arithmetic_v<W>) {
    return lanes::pairs_at<double>(pairs, [&](int) __attribute__((always_inline)) { return at(0, 0); });
  } else {
    using D = std::remove_cvref_t<decltype(W{}.v[0])>;
    const auto half = [&]<int h>() __attribute__((always_inline)) {
      return lanes::pairs_at<D>(pairs, [&](int k) __attribute__((always_inline)) { return at(h, k); });
    };
    const std::array<D, 2> low = half.template operator()<0>();
    const std::array<D, 2> high = half.template operator()<1>();
    return {W{{low[0], high[0]}}, W{{low[1], high[1]}}};
  }
}

// pairs_of at the indices j of F's 32-bit lanes (one index for float), as split gives them.
template <class W, class F>
KN_LANE std::array<W, 2> pairs_at_lanes(const double (*pairs)[2], typename lanes::Lanes<F>::I j) {
  return pairs_of<W>(pairs, [&](int h, int k) __attribute__((always_inline)) {
    if constexpr (std::is_same_v<F, float>) {
      return static_cast<std::uint32_t>(j);
    } else {
      return static_cast<std::uint32_t>(j[h * lanes::kWidth<F> / 2 + k]);
    }
  });
}

// The wide forms serve every width but sixteen lanes, whose doubles are pairs of D8.
template <class W>
inline constexpr bool kWideForm = !std::is_same_v<W, lanes::Pair<lanes::D8>>;

// The split of x that the form of F's lanes takes, and the bits of its least m: the wide
// form's 512 intervals, or sixteen on sixteen lanes.
template <class F>
inline constexpr std::uint32_t kFormOffset =
    kWideForm<lanes::DoublesOf<F>> ? kWideOffset : 0x3F330000u;
template <class F>
KN_LANE Split<F> form_split(F x) {
  if constexpr (kWideForm<lanes::DoublesOf<F>>) return split<F, kWideOffset, kWideShift, kWideMask>(x);
  else return split(x);
}

// log x as a double for positive normal floats x (one double, or a pair of vectors),
// from their split: log x = k ln 2 + log c_j + log(1 + r); other inputs give a double of
// no meaning. Sixteen lanes take the sixteen intervals, the others the wide form.
template <class F>
KN_LANE lanes::DoublesOf<F> log_of(F x) {
  using W = lanes::DoublesOf<F>;
  constexpr bool kWide = kWideForm<W>;
  const Split<F> s = form_split(x);
  const auto [inverse, log_c] = [&] {
    if constexpr (kWide) return pairs_at_lanes<W, F>(kLogWide, s.j);
    else return lanes::lookup16_both<W>(kLogTables, wide_bits<F>(s.j));
  }();
  const W m = widen(s.m);
  const W k = int_doubles<F>(s.k);
  const W r = lanes::mul_add(m, inverse, lanes::constant<W>(-1.0));  // exact
  const W q = [&] {
    if constexpr (kWide) return lanes::horner(kQWide, r);
    else return lanes::horner(kQ, r);
  }();
  return lanes::mul_add(k, lanes::constant<W>(kLn2), log_c) + lanes::mul_add(r * r, q, r);
}

// cos a for doubles a of [0, 8): x = j step + d, from the table of the form W takes.
template <class W>
KN_LANE W cos_of(W a) {
  constexpr bool kWide = kWideForm<W>;
  constexpr double kSteps = kWide ? kWideStepsOverAngle : kEightOverPi;
  constexpr const double(&kStep)[2] = kWide ? kWideStep : kEighthPi;
  const W t = lanes::mul_add(a, lanes::constant<W>(kSteps),
                             lanes::constant<W>(kShift));  // j in the low bits
  const W j = t - kShift;
  // a - j step, its first part exactly
  const W d = lanes::mul_sub_from(lanes::mul_sub_from(a, j, lanes::constant<W>(kStep[0])), j,
                                  lanes::constant<W>(kStep[1]));
  const W s = d * d;
  const auto bits = lanes::bits_of(t);
  const auto [c, sin_j] = [&] {
    if constexpr (kWide) {
      return pairs_of<W>(kCosWide, [&](int h, int k) __attribute__((always_inline)) {
        if constexpr (std::is_arithmetic_v<W>) {
          return static_cast<std::uint32_t>(bits & 63);
        } else {
          return static_cast<std::uint32_t>(bits.v[h][k] & 63);
        }
      });
    } else {
      return lanes::lookup16_both<W>(kCosSinTables, bits);
    }
  }();
  const W sd = sin_j * d;
  const W pc = [&] {
    if constexpr (kWide) return lanes::horner(kPcWide, s);
    else return lanes::horner(kPc, s);
  }();
  const W ps = [&] {
    if constexpr (kWide) return lanes::horner(kPsWide, s);
    else return lanes::horner(kPs, s);
  }();
  // cos(j step) (1 + s Pc) - sin(j step) (d + d s Ps)
  const W inner = lanes::mul_sub_from(c * pc, sd, ps);
  return lanes::mul_add(s, inner, c - sd);
}

// The lanes the fast forms take, as sign bits: positive normal floats for the logarithm;
// 0 <= x < 8 for the cosine (negative inputs, NaN and larger ones are left).
template <class F>
KN_LANE auto log_takes(F x) {
  return within(lanes::as<typename lanes::Lanes<F>::I>(x), 0x00800000u, 0x7F800000u);
}
template <class F>
KN_LANE auto cos_takes(F x) {
  return within(lanes::as<typename lanes::Lanes<F>::I>(x), 0u, kCosFastEnd);
}

template <class F>
KN_LANE Fast<F> log_fast(F x) {
  return {log_of(x), log_takes(x)};
}

template <class F>
KN_LANE Fast<F> cos_fast(F x) {
  return {cos_of(widen(x)), cos_takes(x)};
}

// The lanes that the exact form decides, as sign bits: those the fast form leaves and
// those whose double lies too near a half-way point.
template <std::int32_t kDoubt, class F>
KN_LANE auto doubtful(const Fast<F>& r) {
  return lanes::near_half_way_sign_of<kDoubt, F>(r.v) | ~r.taken;
}

// out, with the lanes whose sign bit of `doubt` is set replaced by exact(x) one at a time.
template <class F, class I, class Exact>
KN_LANE F settle(F out, F x, I doubt, Exact exact) {
  if constexpr (lanes::kWidth<F> == 1) {
    return doubt < 0 ? exact(x) : out;
  } else {
    for (std::size_t k = 0; k < lanes::kWidth<F>; ++k) {
      if (doubt[k] < 0) out[k] = exact(x[k]);
    }
    return out;
  }
}

// The fast form's doubles of x rounded to floats, the lanes it leaves replaced by exact(x).
template <std::int32_t kDoubt, class F, class Exact>
KN_LANE F rounded(const Fast<F>& r, F x, Exact exact) {
  const auto doubt = doubtful<kDoubt>(r);
  const F out = log_cos_detail::narrow<F>(r.v);
  if (lanes::any_negative(doubt)) [[unlikely]] return settle(out, x, doubt, exact);
  return out;
}

}  // namespace log_cos_detail

// log x for every lane, correctly rounded (see above).
template <class F>
KN_LANE F log_lanes(F x) {
  namespace d = log_cos_detail;
  return d::rounded<d::kLogDoubt>(d::log_fast(x), x, log_exact);
}

// cos x for every lane, correctly rounded (see above).
template <class F>
KN_LANE F cos_lanes(F x) {
  namespace d = log_cos_detail;
  return d::rounded<d::kCosDoubt>(d::cos_fast(x), x, cos_exact);
}

// log_lanes(x) and cos_lanes(y) together, with one test for lanes left to the exact form.
template <class F>
struct LogCos {
  F log, cos;
};
template <class F>
KN_LANE LogCos<F> log_cos_lanes(F x, F y) {
  namespace d = log_cos_detail;
  const d::Fast<F> l = d::log_fast(x);
  const d::Fast<F> c = d::cos_fast(y);
  const auto log_doubt = d::doubtful<d::kLogDoubt>(l);
  const auto cos_doubt = d::doubtful<d::kCosDoubt>(c);
  LogCos<F> out{d::narrow<F>(l.v), d::narrow<F>(c.v)};
  if (lanes::any_negative(log_doubt | cos_doubt)) [[unlikely]] {
    out.log = d::settle(out.log, x, log_doubt, log_exact);
    out.cos = d::settle(out.cos, y, cos_doubt, cos_exact);
  }
  return out;
}

// log_cos_lanes over arrays, each pair joined: out[i] = join(log x[i], cos y[i]) for every
// i < n (a multiple of F's width, at most kMost), join a lane function of the two rounded
// values (called on F and on float). The lanes left to the exact form are settled after
// the pass, so that the loop holds no call. kInRange says that every x[i] is a positive
// normal float and every y[i] lies in [0, 8), so that the fast forms take every lane and
// the loop does not test for it.
template <class F, std::size_t kMost, bool kInRange = false, class Join>
KN_LANE void log_cos_arrays(const float* x, const float* y, float* out, std::size_t n,
                            Join join) {
  namespace d = log_cos_detail;
  using I = typename lanes::Lanes<F>::I;
  constexpr std::size_t kW = lanes::kWidth<F>;
  alignas(64) std::int32_t doubt[kMost];
  I any{};
  for (std::size_t i = 0; i < n; i += kW) {
    const auto l = d::log_of(lanes::load<F>(x + i));
    const auto c = d::cos_of(d::load_widened<F>(y + i));
    I both = lanes::near_half_way_sign_of<d::kLogDoubt, F>(l) |
             lanes::near_half_way_sign_of<d::kCosDoubt, F>(c);
    if constexpr (!kInRange) {
      both |= ~(d::log_takes(lanes::load<F>(x + i)) & d::cos_takes(lanes::load<F>(y + i)));
    }
    lanes::store(out + i, join(d::narrow<F>(l), d::narrow<F>(c)));
    std::memcpy(doubt + i, &both, sizeof both);
    any |= both;
  }
  if (lanes::any_negative(any)) [[unlikely]] {
    for (std::size_t i = 0; i < n; ++i) {
      if (doubt[i] < 0) out[i] = join(log_exact(x[i]), cos_exact(y[i]));
    }
  }
}

}  // namespace kinoro::noise
