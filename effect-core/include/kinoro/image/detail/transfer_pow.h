#pragma once
// x^2.4 and x^(1/2.4), the powers of the sRGB curves, and x^0.55 and x^0.6 (the grain's
// clumping, the camcorder's edge compression), correctly rounded to single precision and
// independent of the machine's libm.
//
// Two evaluations in double precision with fixed tables, both independent of libm:
// - the fast form (pow_lanes): x = 2^k m, and x^y = 2^(y k) (1/c)^y (1 + z)^y with the
//   first two factors read from tables and a short series for the third. Its one
//   double is within 2^-49 of the power, so it rounds to the right float unless it lies
//   within a few units of its last place of a half-way point between two floats (about
//   one input in two million);
// - the exact form (pow_exact): 2^(y log2 x) as a sum of two doubles whose error stays
//   near 2^-60 of the result, far below what rounding to single precision needs to
//   decide (the exhaustive test finds no input of either curve whose power lies closer
//   than 7e-11 of a float spacing to a half-way point), rounded through round-to-odd.
//   It decides the lanes the fast form leaves: those near a half-way point, NaN, +inf,
//   and inputs so small that the power may not be a normal float.
// Both give the correctly rounded power, so which one decided a lane never shows. The
// fast form's templates run on a float (the scalar form), four lanes (SSE2), eight
// lanes (AVX2) or sixteen lanes (AVX-512); the exact form takes one value at a time.
// Every width gives identical results.
//
// Inputs: +0 gives +0, +inf gives +inf, NaN gives x + y (the NaN, quieted), a
// subnormal is scaled up first; a negative input (including -inf, which no sRGB curve
// passes) gives a NaN.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"

namespace kinoro::color {

namespace transfer_pow {

// Per interval i of the reduced mantissa: 1/c for its centre c (a float), and
// y log2(1/c) as a multiple of 2^-44 plus the rest. Four doubles, so that one load
// brings a lane's entry.
struct LogEntry {
  double inv_c;
  double hi;
  double lo;
  double unused;
};

// 2^(j/256) as a sum of two doubles.
struct Exp2Entry {
  double hi;
  double lo;
};

// Per interval i, for the one-double form: the same 1/c, and (1/inv_c)^y.
struct FastEntry {
  double inv_c;
  double c_pow;
};

// The exponents k of x = 2^k m over the normal floats.
inline constexpr int kFirstK = -126;
inline constexpr int kLastK = 128;

// Tables and coefficients for one exponent y.
struct Exponent {
  float y;
  const LogEntry* log;
  double y_hi;  // y / ln 2 to 12 significant bits: z y_hi is exact
  double y_lo;  // the rest
  double c[6];  // y (log2(1 + z) - z / ln 2) = c[0] z^2 + ... + c[5] z^7
  const FastEntry* fast;
  const double* scale;  // 2^(y k) at k - kFirstK
  double b[4];          // (1 + z)^y = 1 + b[0] z + ... + b[3] z^4 + ...
  std::int32_t fast_from;  // bits of the smallest input whose power is surely a normal float
};

// The round trip u -> l = u^2.4f rounded to a float -> l^0x3ED55555 (see trip_lanes):
// per interval i, 1/c and its powers (1/inv_c)^2.4f and (1/inv_c)^yt with
// yt = 2.4f × 0x3ED55555 exactly; per exponent k, 2^(2.4f k) and 2^(yt k).
struct TripEntry {
  double inv_c;
  double c_pow;
  double c_trip;
  double unused;
};
struct TripScale {
  double scale;
  double trip;
};
struct Trip {
  const TripEntry* entry;
  const TripScale* scale;  // at k - kFirstK
  double delta;            // yt - 1
  double y_encode;         // 0x3ED55555 as a double
};

extern const Exp2Entry kExp2[256];
extern const TripEntry kTrip[256];
extern const TripScale kTripScale[kLastK - kFirstK + 1];
extern const LogEntry kLog_decode[256];
extern const LogEntry kLog_encode[256];
extern const FastEntry kFast_decode[256];
extern const FastEntry kFast_encode[256];
extern const double kScale_decode[kLastK - kFirstK + 1];
extern const double kScale_encode[kLastK - kFirstK + 1];
extern const LogEntry kLog_0_55[256];
extern const LogEntry kLog_0_6[256];
extern const FastEntry kFast_0_55[256];
extern const FastEntry kFast_0_6[256];
extern const double kScale_0_55[kLastK - kFirstK + 1];
extern const double kScale_0_6[kLastK - kFirstK + 1];

// k_decode: y = 2.4f; k_encode: y = 0x3ED55555, the float of 1/2.4; k_0_55 and k_0_6:
// y = 0.55f and 0.6f (the grain's clumping and the camcorder's edge compression); k_trip:
// the round trip. Their constants are in the header so that the compiler folds them into
// the code.
#include "kinoro/image/transfer_pow_exponents.inc"

// ln 2 as a double and the rest, and 2^r = 1 + ln2 r + e2 r^2 + ... + e5 r^5 on
// |r| <= 2^-8.9 (Taylor: the next term stays below 2^-66), for the exact form.
inline constexpr double kLn2 = 0x1.62e42fefa39efp-1;
inline constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
inline constexpr double kE2 = 0x1.ebfbdff82c58fp-3;
inline constexpr double kE3 = 0x1.c6b08d704a0c0p-5;
inline constexpr double kE4 = 0x1.3b2ab6fba4e77p-7;
inline constexpr double kE5 = 0x1.5d87fe78a6731p-10;

// The lane types and helpers of kinoro/common/detail/double_lanes.h: a width of W floats works
// on doubles W/2 at a time.
using lanes::as;
using lanes::as_mask;
using lanes::gather8;
using lanes::in_memory;
using lanes::inverse;
using lanes::cvt;
using lanes::D8;
using lanes::half;
using lanes::in_range;
using lanes::join;
using lanes::L8;
using lanes::Lanes;
using lanes::load_doubles;
using lanes::low_words;
using lanes::near_half_way;

// x = 2^k m with m in [0.699, 1.398), for the bits ix of a positive normal float: the
// interval of m (0..255) that the tables are indexed by, k, and m.
template <class F>
struct Reduced {
  typename Lanes<F>::I index;
  typename Lanes<F>::I k;
  F m;
};

template <class F>
KN_LANE Reduced<F> reduce(typename Lanes<F>::I ix) {
  const typename Lanes<F>::I tmp = ix - 0x3F330000;
  return {(tmp >> 15) & 255, tmp >> 23,
          as<F>(ix - (tmp & static_cast<std::int32_t>(0xFF800000u)))};
}

// The power of x = 2^k m (m in [0.699, 1.398), m and k as doubles, i the interval of m)
// as hi + lo, with an error near 2^-60 of the result.
inline void power_parts(double m, double k, const LogEntry& entry, const Exponent& e,
                        double& hi, double& lo) {
  using D = double;
  using L = std::int64_t;
  // z = m / c - 1, exact; |z| < 2^-8.9.
  const D z = m * entry.inv_c - 1.0;

  // t = y log2 x = y k + y log2(1/c) + y log2(1 + z). The first three parts add up
  // exactly: y k and the table's high part are multiples of 2^-44 below 2^9, and z y_hi
  // is exact and a multiple of 2^-59 (z of 2^-47, y_hi of 2^-12 or coarser).
  const D a = k * static_cast<double>(e.y) + entry.hi;
  const D zy = z * e.y_hi;
  const D poly = e.c[0] + z * (e.c[1] + z * (e.c[2] + z * (e.c[3] + z * (e.c[4] + z * e.c[5]))));
  const D small = entry.lo + z * e.y_lo + z * z * poly;

  // t = n/256 + r_hi + r_lo with n the nearest integer to 256 t; r_hi is exact (a - n/256
  // is a multiple of 2^-44, and adding zy stays within 53 bits). Adding kShift leaves n
  // in the low bits of the sum.
  constexpr double kShift = 0x1.8p52;
  const L shift_bits = as<L>(kShift);
  const D shifted = (a + zy) * 256.0 + kShift;
  const D nd = shifted - kShift;
  const D r_hi = (a - nd * (1.0 / 256.0)) + zy;
  const D r_lo = small;

  // 2^r - 1 = p_main + p_small, with p_main = ln2 r_hi the one large term. r_lo is
  // up to 2^-19, so the square and higher terms take the whole r, rounded.
  const D p_main = r_hi * kLn2;
  const D r = r_hi + r_lo;
  const D p_small = r_lo * kLn2 + r_hi * kLn2Lo + r * r * (kE2 + r * (kE3 + r * (kE4 + r * kE5)));

  // 2^(j/256) (1 + p) as sum + rest, then scaled by 2^E, where n = 256 E + j, 0 <= j < 256.
  const L n_bits = as<L>(shifted);
  const D t_hi = kExp2[n_bits & 255].hi;
  const D t_lo = kExp2[n_bits & 255].lo;
  const D s = t_hi * p_main + (t_hi * p_small + t_lo);
  const D sum = t_hi + s;
  const D rest = s - (sum - t_hi);  // exact: |s| < t_hi
  const D j = as<D>((n_bits & 255) | shift_bits) - kShift;
  const D big_e = (nd - j) * (1.0 / 256.0);
  const L e_bits = as<L>(big_e + kShift) - shift_bits;
  const D scale = as<D>((e_bits + 1023) << 52);
  hi = sum * scale;
  lo = rest * scale;
}

// x^e.y through the sum of two doubles: correct for every input. It decides, one value
// at a time, the rare lanes the fast forms leave.
inline float pow_exact(float x, const Exponent& e) {
  const std::int32_t ix0 = as<std::int32_t>(x);
  const std::int32_t mag = ix0 & 0x7FFFFFFF;
  if (mag > 0x7F800000) return x + e.y;      // NaN, quieted
  if (mag == 0) return 0.0f;                  // either zero gives +0
  if (ix0 < 0) return (x - x) / (x - x);      // negatives and -inf: NaN
  if (mag == 0x7F800000) return x;            // +inf

  // Subnormals scaled by 2^23 (exact).
  const bool subnormal = ix0 < 0x00800000;
  const std::int32_t ix = subnormal ? as<std::int32_t>(x * 0x1p23f) : ix0;
  const Reduced<float> r = reduce<float>(ix);
  const float k = static_cast<float>(r.k - (subnormal ? 23 : 0));
  double hi;
  double lo;
  power_parts(static_cast<double>(r.m), static_cast<double>(k), e.log[r.index], e, hi, lo);

  // Round hi + lo to single precision through round-to-odd: when lo is not 0, hi moves
  // to whichever of itself and its neighbour toward lo has an odd last bit. A double
  // rounded that way keeps the sticky information, so rounding it once more to a float
  // (24 bits, well below 53 - 2) gives the float nearest hi + lo.
  const std::int64_t toward_lo = lo < 0.0 ? -1 : 0;  // -1 steps down, to a lower double
  const std::int64_t inexact = lo != 0.0 ? 1 : 0;
  return static_cast<float>(as<double>((as<std::int64_t>(hi) + toward_lo) | inexact));
}


// The one-double form's table entries for lane k of D: e.fast[i] (both fields) and
// e.scale[k_index] of lane first + k, where slot = 2 i. The indices are read as unsigned
// so that they address the tables without a sign extension (eight doubles: the indices
// are below 2^9, so the gather's sign extension does not matter).
template <class D, class I>
KN_LANE void gather_fast(const Exponent& e, I slot, I k_index, [[maybe_unused]] int first,
                         D& inv_c, D& c_pow, D& scale) {
  const double* fast = &e.fast[0].inv_c;
  const auto at = [&](int lane, I v) __attribute__((always_inline)) {
    if constexpr (std::is_arithmetic_v<I>) {
      return static_cast<std::uint32_t>(v);
    } else {
      return static_cast<std::uint32_t>(v[first + lane]);
    }
  };
  if constexpr (std::is_arithmetic_v<D>) {
    inv_c = fast[at(0, slot)];
    c_pow = fast[at(0, slot) + 1];
    scale = e.scale[at(0, k_index)];
  } else if constexpr (sizeof(D) == 64) {
    // Lanes first .. first + 7 of the sixteen (first is 0 or 8, known once inlined).
    const auto eight = [&](I v) __attribute__((always_inline)) {
      return first == 0 ? lanes::I8(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7))
                        : lanes::I8(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
    };
    const lanes::I8 at_slot = eight(slot);
    inv_c = gather8(fast, at_slot);
    c_pow = gather8(fast + 1, at_slot);
    scale = gather8(e.scale, eight(k_index));
  } else {
    using D2v = double __attribute__((vector_size(16)));
    const D2v p0 = load_doubles<D2v>(fast + at(0, slot));
    const D2v p1 = load_doubles<D2v>(fast + at(1, slot));
    if constexpr (sizeof(D) == 16) {
      inv_c = __builtin_shufflevector(p0, p1, 0, 2);
      c_pow = __builtin_shufflevector(p0, p1, 1, 3);
      scale = D{e.scale[at(0, k_index)], e.scale[at(1, k_index)]};
    } else {
      const D2v p2 = load_doubles<D2v>(fast + at(2, slot));
      const D2v p3 = load_doubles<D2v>(fast + at(3, slot));
      const D a = __builtin_shufflevector(p0, p2, 0, 1, 2, 3);  // lanes 0 and 2
      const D b = __builtin_shufflevector(p1, p3, 0, 1, 2, 3);  // lanes 1 and 3
      inv_c = __builtin_shufflevector(a, b, 0, 4, 2, 6);
      c_pow = __builtin_shufflevector(a, b, 1, 5, 3, 7);
      scale = D{e.scale[at(0, k_index)], e.scale[at(1, k_index)], e.scale[at(2, k_index)],
                e.scale[at(3, k_index)]};
    }
  }
}

// The power of x = 2^k m as one double with a relative error below 2^-49:
// x^y = 2^(y k) (1/inv_c)^y (1 + z)^y with z = m inv_c - 1 (exact, as in power_parts),
// the first two factors from tables (c_pow, scale) and the binomial series of the third
// through z^4 (the next term stays below 2^-49.6 for |z| < 2^-8.9).
template <class D>
KN_LANE D power_fast(D z, D c_pow, D scale, const Exponent& e) {
  using lanes::mul_add;
  const D z2 = z * z;
  const D low = mul_add(z, lanes::constant<D>(e.b[1]), lanes::constant<D>(e.b[0]));
  const D high = mul_add(z, lanes::constant<D>(e.b[3]), lanes::constant<D>(e.b[2]));
  const D p = z * mul_add(z2, high, low);
  const D head = scale * c_pow;
  return mul_add(head, p, head);
}

// A double result d of power_fast rounds to the right float unless it lies within
// kDoubt units of its last place of a half-way point between two floats (its low 29
// bits near 2^28), where the error could carry it across. The error stays below 2^-49
// of d, at most 16 units; kDoubt leaves a margin of eight.
inline constexpr std::int32_t kDoubt = 128;

// pow_exact one value at a time, out of line: the rare lanes the fast form leaves.
void pow_exact_each(const Exponent& e, const float* in, float* out, std::size_t n);

// x^e.y for every lane of x, correctly rounded. The one-double evaluation decides
// nearly every lane; when any lane lies too close to a half-way point, or is NaN, +inf
// or a positive input below e.fast_from, the whole vector takes pow_exact one value at
// a time. Both give the correctly rounded power, so the result never depends on which
// ran.
template <class F>
KN_LANE F pow_lanes(F x, const Exponent& e) {
  using I = typename Lanes<F>::I;
  using H = typename Lanes<F>::H;
  using D = typename Lanes<F>::D;
  constexpr int kHalves = Lanes<F>::kHalves;
  constexpr int kHalfWidth = static_cast<int>(sizeof(D) / sizeof(double));

  // Finite positive lanes from e.fast_from up are computed; zeros give +0 and other
  // non-NaN negatives a NaN, as in pow_exact; NaN, +inf and smaller positive inputs
  // (whose power may fall below the normal floats) take pow_exact. The masks come from
  // signs and bit operations, so that sixteen lanes stay vector code (see trip_lanes):
  // mag - 1 is negative only for a zero, 0x7F800000 - mag only beyond +inf.
  const I ix0 = as<I>(x);
  const I mag = ix0 & 0x7FFFFFFF;
  const I sign = ix0 >> 31;
  const I normal = in_range<I>(ix0, e.fast_from, 0x7F800000) & ~sign;
  const I zero = (mag - 1) >> 31;
  const I negative = sign & ~(((I{} + 0x7F800000) - mag) >> 31) & ~zero;

  const I ix = (ix0 & normal) | ((I{} + 0x3F800000) & ~normal);
  const Reduced<F> r = reduce<F>(ix);
  const I slot = r.index + r.index;  // the interval's first double in e.fast
  const I k_index = r.k - kFirstK;

  D d[2];
  const auto parts = [&]<int h>() __attribute__((always_inline)) {
    D inv_c;
    D c_pow;
    D scale;
    gather_fast(e, slot, k_index, h * kHalfWidth, inv_c, c_pow, scale);
    d[h] = power_fast<D>(cvt<D>(half<h>(r.m)) * inv_c - 1.0, c_pow, scale, e);
  };
  parts.template operator()<0>();
  if constexpr (kHalves == 2) parts.template operator()<1>();

  F out;
  if constexpr (kHalves == 2) {
    out = join<F, H>(cvt<H>(d[0]), cvt<H>(d[1]));
  } else {
    out = cvt<H>(d[0]);
  }
  const I near_half = near_half_way<kDoubt>(low_words<F>(d[0], d[kHalves - 1]));
  const I rare = ~(normal | zero | negative);
  if (lanes::any_set((near_half & normal) | rare)) [[unlikely]] {
    F exact;
    pow_exact_each(e, reinterpret_cast<const float*>(&x), reinterpret_cast<float*>(&exact),
                   sizeof(F) / sizeof(float));
    return exact;
  }
  // The computed power, +0 for a zero, a NaN for a negative lane.
  return as<F>((as<I>(out) & normal) | (as<I>((x - x) / (x - x)) & ~(normal | zero)));
}

// 1/d for the doubles of D, for the small quotient of trip_lanes, within 2^-27.9 of 1/d.

// Entry place[i] (0..15) of the sixteen doubles lo, hi for each lane i: one two-table
// permute under AVX-512 with GCC; clang, which builds only the fuzzing targets, reads
// the lanes one at a time.
KN_LANE D8 pick16(D8 lo, D8 hi, L8 place) {
#if !defined(KN_X86_GCC)
  D8 out;
  for (int i = 0; i < 8; ++i) out[i] = place[i] < 8 ? lo[place[i]] : hi[place[i] - 8];
  return out;
#else
  return __builtin_shuffle(lo, hi, place);
#endif
}


// The exponents k whose scale factors the sixteen-lane round trip holds in registers:
// u from 2^-14 0.699 to 2 1.398, far wider than the 0.09 to 1 the sRGB curve hands it.
inline constexpr int kTripWindow = -14;

// The decoding power of u and the encoding power of its result, together.
template <class F>
struct TripResult {
  F linear;   // u^2.4f, correctly rounded
  F encoded;  // linear^0x3ED55555, correctly rounded
  // All bits set in each lane not decided: where the caller reads that lane's powers,
  // it takes the two powers one after the other instead.
  typename Lanes<F>::I doubt;
};

// Both powers of the round trip through linear light at little more than the cost of
// one. With l = u^2.4f rounded to a float, l^0x3ED55555 = u^yt (l / u^2.4f)^0x3ED55555:
// u^yt comes from the same reduction and tables as the fast form (yt = 1 + delta, so
// (1 + z)^yt = 1 + z + delta z (1 + z/2) within 2^-55), and the last factor is
// 1 + 0x3ED55555 g with g = l / D - 1, |g| <= 2^-24, for D the fast form's double of
// u^2.4f (the dropped g^2 term and D's error each stay near 2^-50, the error of g taken
// with the reciprocal of inverse below 2^-51.9). Both doubles are checked against the
// half-way points as in pow_lanes. Lanes with u outside the fast form's inputs, or near a
// half-way point, set doubt; the caller then computes both powers by pow_lanes. Sixteen lanes read the two scale factors from registers holding
// the exponents k of kTripWindow, and set doubt for a lane outside them too. A lane whose
// powers the caller does not read may be left in doubt: only the caller knows which.
template <class F>
KN_LANE TripResult<F> trip_lanes(F u) {
  using I = typename Lanes<F>::I;
  using H = typename Lanes<F>::H;
  using D = typename Lanes<F>::D;
  constexpr int kHalves = Lanes<F>::kHalves;
  constexpr int kHalfWidth = static_cast<int>(sizeof(D) / sizeof(double));
  constexpr const Exponent& e = k_decode;
  constexpr const Trip& t = k_trip;
  using lanes::sel;

  // The fast lanes, e.fast_from <= bits < +inf as signed integers, and 1.0 in place of
  // the others. Masks here come from signs and bit operations, not from comparisons:
  // GCC expands a sixteen-lane comparison into single lanes in a function not compiled
  // for AVX-512, before it is inlined into one that is.
  const I ix0 = as<I>(u);
  const I fast = in_range<I>(ix0, e.fast_from, 0x7F800000) & ~(ix0 >> 31);
  const I ix = (ix0 & fast) | ((I{} + 0x3F800000) & ~fast);
  const Reduced<F> r = reduce<F>(ix);
  const I index = r.index;
  const I k_index = r.k - kFirstK;

  D lin[2];
  D enc[2];
  H lin_f[2];
  // Each lane's rows as offsets in doubles, so that their addresses need no further
  // scaling.
  static_assert(sizeof(TripEntry) == 4 * sizeof(double));
  static_assert(sizeof(TripScale) == 2 * sizeof(double));
  const double* entries = &t.entry[0].inv_c;
  const double* scales = &t.scale[0].scale;
  const auto entry_at = [&]() __attribute__((always_inline)) {
    if constexpr (kHalfWidth == 8) {
      return in_memory(index << 2);
    } else {
      return I(index << 2);
    }
  }();
  const I scale_at = k_index << 1;
  // Sixteen lanes: the scale factors of the exponents kTripWindow .. kTripWindow + 15,
  // split into their first and last eight, and each lane's place among them.
  [[maybe_unused]] I window_at{};
  [[maybe_unused]] I in_window{};
  [[maybe_unused]] D window[4]{};
  if constexpr (kHalfWidth == 8) {
    // k = kTripWindow .. kTripWindow + 15: the bits of u from those of 2^kTripWindow
    // 0.699 (reduce's 0x3F330000) up to 16 binades further.
    constexpr std::int32_t kFrom = 0x3F330000 + kTripWindow * (1 << 23);
    window_at = r.k - kTripWindow;
    in_window = in_range<I>(ix, kFrom, kFrom + 16 * (1 << 23));
    const double* first = scales + 2 * (kTripWindow - kFirstK);
    const D q0 = load_doubles<D>(first);
    const D q1 = load_doubles<D>(first + 8);
    const D q2 = load_doubles<D>(first + 16);
    const D q3 = load_doubles<D>(first + 24);
    window[0] = __builtin_shufflevector(q0, q1, 0, 2, 4, 6, 8, 10, 12, 14);  // scale, k 0..7
    window[1] = __builtin_shufflevector(q2, q3, 0, 2, 4, 6, 8, 10, 12, 14);  // scale, k 8..15
    window[2] = __builtin_shufflevector(q0, q1, 1, 3, 5, 7, 9, 11, 13, 15);  // trip, k 0..7
    window[3] = __builtin_shufflevector(q2, q3, 1, 3, 5, 7, 9, 11, 13, 15);  // trip, k 8..15
  }
  const auto parts = [&]<int h>() __attribute__((always_inline)) {
    D inv_c;
    D c_pow;
    D c_trip;
    D scale;
    D scale_trip;
    const auto at = [&](int lane, const auto& v) __attribute__((always_inline)) {
      if constexpr (std::is_arithmetic_v<I>) {
        return static_cast<std::uint32_t>(v);
      } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v)>, I>) {
        return static_cast<std::uint32_t>(v[h * kHalfWidth + lane]);
      } else {
        return static_cast<std::uint32_t>(v.lane[h * kHalfWidth + lane]);
      }
    };
    if constexpr (std::is_arithmetic_v<D>) {
      const double* row = entries + at(0, entry_at);
      inv_c = row[0];
      c_pow = row[1];
      c_trip = row[2];
      scale = scales[at(0, scale_at)];
      scale_trip = scales[at(0, scale_at) + 1];
    } else {
      using D2v = double __attribute__((vector_size(16)));
      if constexpr (kHalfWidth == 2) {
        const D r0 = load_doubles<D>(entries + at(0, entry_at));
        const D r1 = load_doubles<D>(entries + at(1, entry_at));
        const D q0 = load_doubles<D>(entries + at(0, entry_at) + 2);
        const D q1 = load_doubles<D>(entries + at(1, entry_at) + 2);
        inv_c = __builtin_shufflevector(r0, r1, 0, 2);
        c_pow = __builtin_shufflevector(r0, r1, 1, 3);
        c_trip = __builtin_shufflevector(q0, q1, 0, 2);
        const D s0 = load_doubles<D>(scales + at(0, scale_at));
        const D s1 = load_doubles<D>(scales + at(1, scale_at));
        scale = __builtin_shufflevector(s0, s1, 0, 2);
        scale_trip = __builtin_shufflevector(s0, s1, 1, 3);
      } else if constexpr (kHalfWidth == 4) {
        const D r0 = load_doubles<D>(entries + at(0, entry_at));
        const D r1 = load_doubles<D>(entries + at(1, entry_at));
        const D r2 = load_doubles<D>(entries + at(2, entry_at));
        const D r3 = load_doubles<D>(entries + at(3, entry_at));
        const D a01 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);  // inv_c 0 1, c_trip 0 1
        const D b01 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);  // c_pow 0 1
        const D a23 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
        const D b23 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
        inv_c = __builtin_shufflevector(a01, a23, 0, 1, 4, 5);
        c_trip = __builtin_shufflevector(a01, a23, 2, 3, 6, 7);
        c_pow = __builtin_shufflevector(b01, b23, 0, 1, 4, 5);
        const D2v s0 = load_doubles<D2v>(scales + at(0, scale_at));
        const D2v s1 = load_doubles<D2v>(scales + at(1, scale_at));
        const D2v s2 = load_doubles<D2v>(scales + at(2, scale_at));
        const D2v s3 = load_doubles<D2v>(scales + at(3, scale_at));
        const D s02 = __builtin_shufflevector(s0, s2, 0, 1, 2, 3);
        const D s13 = __builtin_shufflevector(s1, s3, 0, 1, 2, 3);
        scale = __builtin_shufflevector(s02, s13, 0, 4, 2, 6);
        scale_trip = __builtin_shufflevector(s02, s13, 1, 5, 3, 7);
      } else {
        // Rows k and k + 4 side by side, then the first three doubles of the eight rows
        // gathered into one vector each.
        using D4v = double __attribute__((vector_size(32)));
        D q[4];
        for (int k = 0; k < 4; ++k) {
          const D4v lo = load_doubles<D4v>(entries + at(k, entry_at));
          const D4v hi = load_doubles<D4v>(entries + at(k + 4, entry_at));
          q[k] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
        }
        const D a01 = __builtin_shufflevector(q[0], q[1], 0, 8, 2, 10, 4, 12, 6, 14);
        const D b01 = __builtin_shufflevector(q[0], q[1], 1, 9, 3, 11, 5, 13, 7, 15);
        const D a23 = __builtin_shufflevector(q[2], q[3], 0, 8, 2, 10, 4, 12, 6, 14);
        const D b23 = __builtin_shufflevector(q[2], q[3], 1, 9, 3, 11, 5, 13, 7, 15);
        inv_c = __builtin_shufflevector(a01, a23, 0, 1, 8, 9, 4, 5, 12, 13);
        c_trip = __builtin_shufflevector(a01, a23, 2, 3, 10, 11, 6, 7, 14, 15);
        c_pow = __builtin_shufflevector(b01, b23, 0, 1, 8, 9, 4, 5, 12, 13);
        // Each lane's scale factors from the registers (a lane outside them reads some
        // entry and is left to doubt).
        using I8v = std::int32_t __attribute__((vector_size(32)));
        const I8v w = __builtin_shufflevector(window_at, window_at, 8 * h, 8 * h + 1, 8 * h + 2,
                                              8 * h + 3, 8 * h + 4, 8 * h + 5, 8 * h + 6,
                                              8 * h + 7);
        const L8 place = __builtin_convertvector(w, L8) & 15;
        scale = pick16(window[0], window[1], place);
        scale_trip = pick16(window[2], window[3], place);
      }
    }
    const D z = cvt<D>(half<h>(r.m)) * inv_c - 1.0;
    const D d = power_fast(z, c_pow, scale, e);
    const H l = cvt<H>(d);
    const D g = (cvt<D>(l) - d) * inverse(d);
    const D head_trip = scale_trip * c_trip;
    using lanes::mul_add;
    // z + delta (z + z^2 / 2), 0.5 z exact.
    const D turn = mul_add(lanes::constant<D>(t.delta), mul_add(0.5 * z, z, z), z);
    const D u_trip = mul_add(head_trip, turn, head_trip);
    lin[h] = d;
    lin_f[h] = l;
    enc[h] = mul_add(u_trip, t.y_encode * g, u_trip);
  };
  parts.template operator()<0>();
  if constexpr (kHalves == 2) parts.template operator()<1>();

  I doubt = near_half_way<kDoubt>(low_words<F>(lin[0], lin[kHalves - 1])) |
            near_half_way<kDoubt>(low_words<F>(enc[0], enc[kHalves - 1])) | ~fast;
  if constexpr (kHalfWidth == 8) doubt |= ~in_window;
  TripResult<F> out;
  if constexpr (kHalves == 2) {
    out.linear = join<F, H>(lin_f[0], lin_f[1]);
    out.encoded = join<F, H>(cvt<H>(enc[0]), cvt<H>(enc[1]));
  } else {
    out.linear = lin_f[0];
    out.encoded = cvt<H>(enc[0]);
  }
  out.doubt = doubt;
  return out;
}

}  // namespace transfer_pow

// The scalar forms.
float pow_2_4(float x);
float pow_inv_2_4(float x);
float pow_0_55(float x);
float pow_0_6(float x);

// Which lanes the batch forms and the colour loops use: AVX2 when the processor has
// it, else SSE2; KINORO_LANES=avx2|sse2|scalar in the environment forces one (see
// lanes::path).
void pow_2_4(const float* in, float* out, std::size_t n);
void pow_inv_2_4(const float* in, float* out, std::size_t n);
void pow_0_55(const float* in, float* out, std::size_t n);
void pow_0_6(const float* in, float* out, std::size_t n);

}  // namespace kinoro::color
