#pragma once
// Doubles beside float lanes, for the correctly rounded single-precision functions (the
// sRGB powers, the inverse contrast curve, the noise's logarithm and cosine): a float
// lane type's halves widened to doubles and narrowed back, bit views of either, the
// polynomials and selections those functions evaluate, and the test that tells whether a
// double lies too near a half-way point between two floats to round it with confidence.
//
// A width of W floats works on doubles W/2 at a time (the widths the processor handles
// natively, so that every comparison stays a vector comparison): F16 as two D8 under
// AVX-512, F8 as two D4 under AVX2, F4 as two D2 under SSE2, a float as one double.
//
// Masks of sixteen lanes must come from signs and bit operations, not from comparisons
// and selections: GCC expands those into single lanes in a function not compiled for
// AVX-512 (such as the lambda lanes::by_widest_path calls), before it is inlined into
// one that is. The helpers below that make masks (above, in_range, near_half_way) are
// written so.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kinoro/common/detail/lanes.h"

namespace kinoro::lanes {

typedef float F2 __attribute__((vector_size(8)));
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));
typedef std::int64_t L2 __attribute__((vector_size(16)));
typedef std::int64_t L4 __attribute__((vector_size(32)));
typedef std::int64_t L8 __attribute__((vector_size(64)));
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));
typedef std::uint32_t U16 __attribute__((vector_size(64)));

// The 32-bit lanes, the half and the doubles of a half of each float lane type.
template <class F>
struct Lanes;
template <>
struct Lanes<float> {
  using I = std::int32_t;  // 32-bit lanes of F
  using H = float;         // half of F (here all of it)
  using D = double;        // doubles of H
  static constexpr int kHalves = 1;
};
template <>
struct Lanes<F4> {
  using I = I4;
  using H = F2;
  using D = D2;
  static constexpr int kHalves = 2;
};
template <>
struct Lanes<F8> {
  using I = I8;
  using H = F4;
  using D = D4;
  static constexpr int kHalves = 2;
};
template <>
struct Lanes<F16> {
  using I = I16;
  using H = F8;
  using D = D8;
  static constexpr int kHalves = 2;
};

// Same-size reinterpretation.
template <class To, class From>
KN_LANE To as(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To t;
  std::memcpy(&t, &v, sizeof t);
  return t;
}

// Lane-by-lane conversion (C++ conversion rules per lane: float to double exactly,
// double to float rounded to nearest, int32 to float exactly below 2^24). Floats are
// widened lane by lane: GCC then emits one widening conversion of the whole vector,
// where __builtin_convertvector splits it in two halves. Eight floats to eight doubles
// (AVX-512 code only) take the instruction's builtin: of floats made from integer bits,
// or a half of sixteen lanes, GCC assembles the lane-by-lane form one float at a time.
// (clang checks the builtin against the calling lambda's target; it takes the lanes.)
template <class To, class From>
KN_LANE To cvt(From v) {
  if constexpr (std::is_arithmetic_v<From>) {
    return static_cast<To>(v);
#if defined(KN_X86_GCC)
  } else if constexpr (std::is_same_v<From, F8> && std::is_same_v<To, D8>) {
    return __builtin_ia32_cvtps2pd512_mask(v, To{}, 0xFF, 4);  // every lane, current rounding
#endif
  } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v[0])>, float> &&
                       sizeof(To) == 2 * sizeof(From)) {
    return [&]<std::size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
      return To{static_cast<double>(v[k])...};
    }(std::make_index_sequence<sizeof(From) / sizeof(float)>{});
  } else {
    return __builtin_convertvector(v, To);
  }
}

// Half h of the lanes of v, and the two halves joined again.
template <int h, class F>
KN_LANE typename Lanes<F>::H half(F v) {
  if constexpr (std::is_same_v<F, float>) {
    return v;
  } else if constexpr (std::is_same_v<F, F4>) {
    return __builtin_shufflevector(v, v, 2 * h, 2 * h + 1);
  } else if constexpr (std::is_same_v<F, F8>) {
    return __builtin_shufflevector(v, v, 4 * h, 4 * h + 1, 4 * h + 2, 4 * h + 3);
  } else {
    return __builtin_shufflevector(v, v, 8 * h, 8 * h + 1, 8 * h + 2, 8 * h + 3, 8 * h + 4,
                                   8 * h + 5, 8 * h + 6, 8 * h + 7);
  }
}

// Sixteen lanes (AVX-512 code only) join by inserting b above a in a's register, as the
// builtin of one instruction: GCC's shuffle first clears each half's upper lanes with a
// copy. (clang takes the shuffle, see cvt.)
template <class F, class H>
KN_LANE F join(H a, [[maybe_unused]] H b) {
  if constexpr (std::is_same_v<F, float>) {
    return a;
  } else if constexpr (std::is_same_v<F, F4>) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3);
  } else if constexpr (std::is_same_v<F, F8>) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
#if defined(KN_X86_GCC)
  } else if constexpr (std::is_same_v<H, F8>) {
    return __builtin_ia32_insertf32x8_mask(__builtin_ia32_ps512_256ps(a), b, 1, F{}, 0xFFFF);
#endif
  } else {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  }
}

template <class V>
KN_LANE V load_doubles(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class I, class M>
KN_LANE I as_mask(M m) {
  if constexpr (std::is_arithmetic_v<I>) {
    return m ? -1 : 0;
  } else {
    return m;
  }
}

// The low 32 bits of each double of two halves, in the lane order of F.
template <class F, class D>
KN_LANE typename Lanes<F>::I low_words(D h0, [[maybe_unused]] D h1) {
  using I = typename Lanes<F>::I;
  if constexpr (std::is_same_v<F, float>) {
    return static_cast<I>(static_cast<std::uint32_t>(as<std::uint64_t>(h0)));
  } else if constexpr (std::is_same_v<F, F4>) {
    return __builtin_shufflevector(as<I>(h0), as<I>(h1), 0, 2, 4, 6);
  } else if constexpr (std::is_same_v<F, F8>) {
    return __builtin_shufflevector(as<I>(h0), as<I>(h1), 0, 2, 4, 6, 8, 10, 12, 14);
  } else {
    return __builtin_shufflevector(as<I>(h0), as<I>(h1), 0, 2, 4, 6, 8, 10, 12, 14, 16, 18,
                                   20, 22, 24, 26, 28, 30);
  }
}

// The unsigned 32-bit lanes of the same width as I.
template <class I>
using UnsignedOf = std::conditional_t<
    std::is_arithmetic_v<I>, std::uint32_t,
    std::conditional_t<sizeof(I) == sizeof(U4), U4,
                       std::conditional_t<sizeof(I) == sizeof(U8), U8, U16>>>;

// The lanes whose low 32 bits of a double (low_words) place it within kUnits units of
// its last place of a half-way point between two floats: (low - (2^28 - kUnits)) mod
// 2^29 at most 2 kUnits. The subtraction wraps in unsigned lanes; the 29 bits kept then
// compare as signed. A double that is a float exactly (its low 29 bits 0) is never near.
// A function whose double stays within kUnits / 4 units of the exact value (and whose
// results are normal floats) rounds every lane outside this mask correctly.
// near_half_way_sign gives the same lanes as the sign bit of each lane (the other bits
// are not a mask), for tests that join several conditions before spreading the sign.
template <std::int32_t kUnits, class I>
KN_LANE I near_half_way_sign(I low) {
  static_assert(kUnits > 0 && kUnits < (1 << 27));
  using U = UnsignedOf<I>;
  constexpr std::uint32_t kLow = (1u << 29) - 1;
  const I off = as<I>((as<U>(low) - ((1u << 28) - kUnits)) & kLow);
  // off - (2 kUnits + 1) is negative exactly when off is at most 2 kUnits (off is below
  // 2^29, so nothing overflows). Written without a comparison, which GCC would first turn
  // into an unsigned one, so that sixteen lanes stay vector code inside the functions
  // that inline this.
  return off - (2 * kUnits + 1);
}

template <std::int32_t kUnits, class I>
KN_LANE I near_half_way(I low) {
  return near_half_way_sign<kUnits>(low) >> 31;  // the sign spread over the lane
}

// True when the sign bit of some lane of m is set, for lanes made by integer operations
// (a float comparison's mask goes to any_set): sixteen such lanes read their signs into a
// mask register at once (lanes::mask_bits).
template <class I>
KN_LANE bool any_negative(I m) {
  if constexpr (std::is_arithmetic_v<I>) {
    return m < 0;
  } else {
#if defined(KN_MASK_BITS16)
    if constexpr (sizeof(I) == sizeof(I16)) return mask_bits(m) != 0;
#endif
    return any_set(m);  // which reads the sign bits
  }
}

// The lanes of x with from <= x < to (signed, both bounds non-negative), for x whose
// lanes are non-negative or where a negative lane's result does not matter: the signs
// of x - from and x - to, subtracted as unsigned so that nothing overflows.
template <class I>
KN_LANE I in_range(I x, std::int32_t from, std::int32_t to) {
  using U = UnsignedOf<I>;
  const I above = as<I>(as<U>(x) - static_cast<std::uint32_t>(from));
  const I below = as<I>(as<U>(x) - static_cast<std::uint32_t>(to));
  return (~above & below) >> 31;
}

// --- doubles in pairs --------------------------------------------------------------
// The doubles of four, eight or sixteen floats are two vectors whose operations are
// written side by side, so that the processor overlaps their long chains.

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
KN_PAIR_OP(/)
#undef KN_PAIR_OP

template <class D>
using BitsOf = std::conditional_t<
    std::is_same_v<D, double>, std::int64_t,
    std::conditional_t<sizeof(D) == 16, L2, std::conditional_t<sizeof(D) == 32, L4, L8>>>;

inline constexpr std::int64_t kSign = std::int64_t{1} << 63;

// Each operation beyond arithmetic, for a double, a vector of doubles and a pair of
// vectors. Masks come from signs and are applied by bit operations.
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

// The correctly rounded square root (the IEEE operation on every processor, with x86-64's
// NaN for a negative input: see lanes::x86_default_nan). Four and eight doubles, which
// only functions compiled for AVX2 and AVX-512 hold, take the one instruction of their
// width, written as assembly as lanes::sqrt does (the wider builtins are not available to
// these templates): in SSE registers, halves at a time, the root costs more. clang takes
// halves.
template <class D>
KN_LANE D root(D x) {
  if constexpr (std::is_same_v<D, double>) {
#if defined(__aarch64__)
    return x86_default_nan(__builtin_sqrt(x), x);
#else
    return __builtin_sqrt(x);
#endif
  } else if constexpr (sizeof(D) == 16) {
#if defined(__x86_64__)
    return __builtin_ia32_sqrtpd(x);
#elif defined(__aarch64__)
    return x86_default_nan(std::bit_cast<D>(vsqrtq_f64(std::bit_cast<float64x2_t>(x))), x);
#else
    return D{__builtin_sqrt(x[0]), __builtin_sqrt(x[1])};
#endif
  } else if constexpr (sizeof(D) == 32) {
#if !defined(KN_X86_GCC)
    const D2 lo = root(D2(__builtin_shufflevector(x, x, 0, 1)));
    const D2 hi = root(D2(__builtin_shufflevector(x, x, 2, 3)));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
#else
    D r;
    asm("vsqrtpd %1, %0" : "=x"(r) : "x"(x));
    return r;
#endif
  } else {
#if !defined(KN_X86_GCC)
    const D4 lo = root(D4(__builtin_shufflevector(x, x, 0, 1, 2, 3)));
    const D4 hi = root(D4(__builtin_shufflevector(x, x, 4, 5, 6, 7)));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
#else
    D r;
    asm("vsqrtpd %1, %0" : "=v"(r) : "v"(x));
    return r;
#endif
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

// a b + c and c - a b, rounded once where the lanes are four or eight doubles (the
// halves of eight and sixteen float lanes, whose processors fuse them, see
// lanes::has_fused_eight: one instruction, written as assembly as lookup16 does), rounded
// twice, product then sum, elsewhere. A formula written with these therefore gives
// slightly different doubles on eight and sixteen float lanes than on the others; the
// functions that use them round those doubles to floats only where either kind lies far
// enough from a half-way point (their tests check every width).
template <class D>
KN_LANE D mul_add(D a, D b, D c) {
#if defined(KN_X86_GCC)  // clang takes the two roundings (see KN_X86_GCC)
  if constexpr (sizeof(D) == 64) {
    asm("vfmadd213pd %2, %1, %0" : "+v"(a) : "v"(b), "v"(c));
    return a;
  } else if constexpr (sizeof(D) == 32) {
    // c may stay in memory (a polynomial's coefficient): sixteen registers hold little.
    asm("vfmadd213pd %2, %1, %0" : "+x"(a) : "x"(b), "xm"(c));
    return a;
  }
#endif
  return a * b + c;
}
template <class D>
KN_LANE D mul_sub_from(D c, D a, D b) {
#if defined(KN_X86_GCC)
  if constexpr (sizeof(D) == 64) {
    asm("vfnmadd213pd %2, %1, %0" : "+v"(a) : "v"(b), "v"(c));
    return a;
  } else if constexpr (sizeof(D) == 32) {
    asm("vfnmadd213pd %2, %1, %0" : "+x"(a) : "x"(b), "xm"(c));
    return a;
  }
#endif
  return c - a * b;
}
template <class D>
KN_LANE Pair<D> mul_add(Pair<D> a, Pair<D> b, Pair<D> c) {
  return {{mul_add(a.v[0], b.v[0], c.v[0]), mul_add(a.v[1], b.v[1], c.v[1])}};
}
template <class D>
KN_LANE Pair<D> mul_sub_from(Pair<D> c, Pair<D> a, Pair<D> b) {
  return {{mul_sub_from(c.v[0], a.v[0], b.v[0]), mul_sub_from(c.v[1], a.v[1], b.v[1])}};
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

// The same polynomial by Horner's scheme, each step by mul_add: one operation fewer
// than Estrin's for each power it squares, where the lanes' throughput matters more than
// the chain's length.
template <class D, std::size_t kCount>
KN_LANE D horner(const double (&c)[kCount], D v) {
  D sum = constant<D>(c[kCount - 1]);
#pragma GCC unroll 16
  for (std::size_t i = 2; i <= kCount; ++i) sum = mul_add(sum, v, constant<D>(c[kCount - i]));
  return sum;
}

template <class D, std::size_t kCount>
KN_LANE D polynomial(const double (&c)[kCount], D v) {
  std::array<D, kCount> coefficients;
#pragma GCC unroll 16
  for (std::size_t i = 0; i < kCount; ++i) coefficients[i] = constant<D>(c[i]);
  return estrin(coefficients, v);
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

// fn of each vector of doubles (or bits) of w... (a double each, or pairs of vectors),
// as the same kind: for short steps written once for every width. Long chains are
// better written on the pairs themselves, whose operations interleave the two vectors.
template <class Fn, class W, class... More>
KN_LANE auto each(Fn fn, W w, More... more) {
  if constexpr (std::is_arithmetic_v<W>) {
    return fn(w, more...);
  } else {
    using R = decltype(fn(w.v[0], more.v[0]...));
    return Pair<R>{{fn(w.v[0], more.v[0]...), fn(w.v[1], more.v[1]...)}};
  }
}

// The bits of each double.
template <class W>
KN_LANE auto bits_of(W w) {
  return each([](auto d) __attribute__((always_inline)) { return as<BitsOf<decltype(d)>>(d); }, w);
}

// The doubles whose bits are the lanes of w (64-bit integers, or pairs of vectors).
template <class W>
KN_LANE auto from_bits(W w) {
  return each([](auto b) __attribute__((always_inline)) {
    using L = decltype(b);
    using D = std::conditional_t<
        std::is_arithmetic_v<L>, double,
        std::conditional_t<sizeof(L) == 16, D2, std::conditional_t<sizeof(L) == 32, D4, D8>>>;
    return as<D>(b);
  }, w);
}

// table[i mod 16] in every lane, i the lane of `index` (a double's bits). Eight doubles
// take two permutes of the table's halves held in registers (one instruction, written as
// assembly as lanes::sqrt does); narrower lanes read the table one lane at a time.
template <class D>
KN_LANE D lookup16(const double (&table)[16], BitsOf<D> index) {
  if constexpr (std::is_same_v<D, double>) {
    return table[index & 15];
  } else {
#if defined(KN_X86_GCC)  // clang takes the lanes one at a time (see KN_X86_GCC)
    if constexpr (sizeof(D) == 64) {
      D low = load_doubles<D>(table);
      asm("vpermt2pd %2, %1, %0" : "+v"(low) : "v"(index), "v"(load_doubles<D>(table + 8)));
      return low;
    }
#endif
    D out;
    for (std::size_t k = 0; k < sizeof(D) / sizeof(double); ++k) out[k] = table[index[k] & 15];
    return out;
  }
}

// The same for the doubles of a float lane type.
template <class W, class L>
KN_LANE W lookup16(const double (&table)[16], L index) {
  if constexpr (std::is_arithmetic_v<W>) {
    return lookup16<W>(table, index);
  } else {
    using D = std::remove_cvref_t<decltype(W{}.v[0])>;
    return {{lookup16<D>(table, index.v[0]), lookup16<D>(table, index.v[1])}};
  }
}

// Two tables of sixteen doubles read at the same index: the tables themselves, and each
// index's two entries side by side (pair[i] = {first[i], second[i]}), for lookup16_both.
struct alignas(64) Tables16 {
  const double (*first)[16];
  const double (*second)[16];
  double pair[16][2];
};

constexpr Tables16 tables16(const double (&first)[16], const double (&second)[16]) {
  Tables16 t{&first, &second, {}};
  for (int i = 0; i < 16; ++i) {
    t.pair[i][0] = first[i];
    t.pair[i][1] = second[i];
  }
  return t;
}

// pairs[at(k)] for each lane k of D (one double, two or four), as two vectors: each
// lane's pair in one load, the pairs then split into the two vectors by shuffles (where
// reading the lanes one at a time costs a load and an insert for every double).
template <class D, class At>
KN_LANE std::array<D, 2> pairs_at(const double (*pairs)[2], At at) {
  constexpr std::size_t n = sizeof(D) / sizeof(double);
  if constexpr (std::is_same_v<D, double>) {
    const double* p = pairs[at(0)];
    return {p[0], p[1]};
  } else {
    using D2v = double __attribute__((vector_size(16)));
    const auto pair = [&](int k) __attribute__((always_inline)) {
      return load_doubles<D2v>(pairs[at(k)]);
    };
    if constexpr (n == 2) {
      const D2v p0 = pair(0);
      const D2v p1 = pair(1);
      return {D(__builtin_shufflevector(p0, p1, 0, 2)), D(__builtin_shufflevector(p0, p1, 1, 3))};
    } else {
      static_assert(n == 4);
      const D low = __builtin_shufflevector(pair(0), pair(2), 0, 1, 2, 3);   // lanes 0 and 2
      const D high = __builtin_shufflevector(pair(1), pair(3), 0, 1, 2, 3);  // lanes 1 and 3
      return {__builtin_shufflevector(low, high, 0, 4, 2, 6),
              __builtin_shufflevector(low, high, 1, 5, 3, 7)};
    }
  }
}

// lookup16 of both tables at once: two and four doubles read each lane's pair
// (pairs_at); eight look each table up in registers.
template <class D>
KN_LANE std::array<D, 2> lookup16_both(const Tables16& t, BitsOf<D> index) {
  if constexpr (sizeof(D) == 64) {
    return {lookup16<D>(*t.first, index), lookup16<D>(*t.second, index)};
  } else {
    return pairs_at<D>(t.pair, [&](int k) __attribute__((always_inline)) {
      if constexpr (std::is_same_v<D, double>) {
        return static_cast<std::uint32_t>(index & 15);
      } else {
        return static_cast<std::uint32_t>(index[k] & 15);
      }
    });
  }
}

template <class W, class L>
KN_LANE std::array<W, 2> lookup16_both(const Tables16& t, L index) {
  if constexpr (std::is_arithmetic_v<W>) {
    return lookup16_both<W>(t, index);
  } else {
    using D = std::remove_cvref_t<decltype(W{}.v[0])>;
    const std::array<D, 2> a = lookup16_both<D>(t, index.v[0]);
    const std::array<D, 2> b = lookup16_both<D>(t, index.v[1]);
    return {W{{a[0], b[0]}}, W{{a[1], b[1]}}};
  }
}

// Lanes whose double v lies within kUnits units of a half-way point between floats: as
// a mask, and as the sign bits of the lanes (near_half_way_sign).
template <std::int32_t kUnits, class F, class W>
KN_LANE auto near_half_way_sign_of(W v) {
  if constexpr (std::is_same_v<F, float>) {
    return near_half_way_sign<kUnits>(low_words<F>(v, v));
  } else {
    return near_half_way_sign<kUnits>(low_words<F>(v.v[0], v.v[1]));
  }
}

template <std::int32_t kUnits, class F, class W>
KN_LANE auto near_half_way_of(W v) {
  return near_half_way_sign_of<kUnits, F>(v) >> 31;
}

// Eight doubles base[index[i]], index in 32-bit lanes. GCC gets one gather instruction,
// written as assembly: the lane templates that call this are compiled outside AVX-512
// code and inlined into it only later, where GCC refuses its gather builtins (the
// instruction's operands are only chosen once inlined, as for lookup16). clang, which
// builds only the fuzzing targets, reads the lanes one at a time. The tables read are
// constant for the life of the process, so the assembly needs no memory operand.
KN_LANE D8 gather8(const double* base, I8 index) {
#if !defined(KN_X86_GCC)
  D8 out;
  for (int i = 0; i < 8; ++i) out[i] = base[static_cast<std::uint32_t>(index[i])];
  return out;
#else
  D8 out;
  asm("kxnorw %%k1, %%k1, %%k1\n\tvgatherdpd (%1,%2,8), %0%{%%k1%}"
      : "=&v"(out)
      : "r"(base), "v"(index)
      : "k1");
  return out;
#endif
}

// 1 / d. Eight doubles (AVX-512 code only) take the processor's estimate, within 2^-14,
// and one Newton step (the sRGB powers' reduction takes it, whose error bound allows it):
// a division of eight doubles holds the divider longer than the rest of a lane's powers
// take. Written as assembly for the reason gather8 is; clang, which builds only the
// fuzzing targets, and the other widths divide.
template <class D>
KN_LANE D inverse(D d) {
#if defined(KN_X86_GCC)
  if constexpr (sizeof(D) == 64) {
    D r;
    asm("vrcp14pd %1, %0" : "=v"(r) : "v"(d));
    return r * (2.0 - d * r);
  } else {
    return 1.0 / d;
  }
#else
  return 1.0 / d;
#endif
}

}  // namespace kinoro::lanes
