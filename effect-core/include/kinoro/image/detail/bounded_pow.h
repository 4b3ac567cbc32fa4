#pragma once
// x^0.55f (the grain's clumping) and x^0.6f (the camcorder's edge halos) correctly rounded
// for inputs of a bounded range, on a float, four, eight or sixteen lanes with identical
// results, without table gathers. One template takes either exponent's tables and series.
//
// The grain's values are gaussian deviates times 0.45, so their magnitudes stay below
// 2.6; the edges' are differences of luma values, mostly between 2^-24 and 1, and zeros
// in flat areas. x = 2^k m splits as the noise's logarithm splits it
// (kinoro/noise/detail/log_cos.h): m in [0.699, 1.398) in intervals, interval j with an inverse
// 1/c_j of 21 significant bits, so that r = m (1/c_j) - 1 is exact; then
// x^y = 2^(y k) c_j^y (1 + r)^y, the first two factors from tables of doubles (2^(y k)
// sixteen or thirty-two, from k = kFirstK on, the latter read as two halves), and
// (1 + r)^y = 1 + r P(r). Sixteen lanes take sixteen intervals, their pairs read by
// permutes of registers; the other widths the logarithm's wide form of 512 intervals,
// each lane's pair {1/c_j, c_j^y} read from memory, where |r| < 2^-10 lets P be two or
// three terms shorter (the fused multiply-adds are what limits eight lanes). A
// zero's k lands on the scale table's slot (-1023 - kFirstK) mod its size: a table that
// holds 0 there, past its binades, gives a zero the power +0 by the same arithmetic. The
// one double lies within a bound of the power that E's series sets, a few units of its
// last place for the edges' and a few thousand for the grain's shorter one (the
// exhaustive test measures it: kDoubt is at least four times as many). A lane keeps the
// double rounded to a float unless it lies within kDoubt units of a half-way point
// between two floats, or the input lies outside the binades taken (and is not a zero the
// table takes): tiny values, NaN, negatives, -0 and larger values take transfer_pow's
// exact form one at a time. Either way the result is transfer_pow::pow_lanes(x, k_0_55
// or k_0_6)'s. Every width takes it: on each it is faster than the full form.
//
// The tables and coefficients come from bounded_pow_coefficients.py.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "kinoro/common/detail/double_lanes.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/image/detail/transfer_pow.h"
#include "kinoro/noise/detail/log_cos.h"

namespace kinoro::color::bounded_pow {

// The wide form's pairs {1/c_j, c_j^y} over the logarithm's 512 wide intervals
// (bounded_pow_wide_tables.inc), per exponent.
extern const double kPowWide0_55[512][2];
extern const double kPowWide0_6[512][2];

// y = 0.55f: sixteen binades from k = -14, x in [0.699 × 2^-14, 2.8).
struct Exponent0_55 {
  static constexpr int kFirstK = -14;
  static constexpr int kBinades = 16;
  // c_j^y, per interval j of the logarithm's split.
  alignas(64) static constexpr double kCPow[16] = {
      0x1.a9aeceb9aadaap-1, 0x1.b3d1b7d7622d8p-1, 0x1.bdc426c1e64d8p-1, 0x1.c788eb9e9dd5cp-1,
      0x1.d1229748f8a86p-1, 0x1.da937290b20a6p-1, 0x1.e3dd8ea9c1229p-1, 0x1.ed02df6fb5740p-1,
      0x1.f6053800951c5p-1, 0x1.0000000000000p+0, 0x1.079b8fbb55dc6p+0, 0x1.101683c7ea028p+0,
      0x1.185b76b1fad53p+0, 0x1.206e81f3885a2p+0, 0x1.28533df4c3b7fp+0, 0x1.300cde7faf525p+0};
  // 2^(y k) for k = kFirstK .. kFirstK + 15.
  alignas(64) static constexpr double kScale[1][16] = {{
      0x1.3b2c455c472dcp-8, 0x1.cd70b01d3cba7p-8, 0x1.51cb4309a5016p-7, 0x1.ee8f31eb55ed9p-7,
      0x1.6a09e4720f58fp-6, 0x1.09071df3edc22p-5, 0x1.8405fe8cd5f81p-5, 0x1.1c0cbd9f871b2p-4,
      0x1.9fdf8a72fb510p-4, 0x1.306fdfd016690p-3, 0x1.bdb8ccb694eeep-3, 0x1.46499a6b68041p-2,
      0x1.ddb67f8d07750p-2, 0x1.5db4d0434ccbcp-1, 0x1.0000000000000p+0, 0x1.76ce522a96457p+0}};
  // (1 + r)^y = 1 + r P(r) for |r| <= 0.0296297; the fit's error 2^-40.1 of the power.
  // Two terms fewer than the edges' series, four multiply-adds fewer in every sixteen
  // values: the wider doubt it needs leaves one input of the binades in about 8300 to the
  // exact form, settled once per block of the array form.
  static constexpr double kP[5] = {0x1.19999a0000000p-1, -0x1.fae1464e9858ap-4,
                                   0x1.e9fbe51dd00a1p-5, -0x1.2c48a9241722bp-5,
                                   0x1.9e6bebd17513fp-6};
  // The wide form's series for |r| < 2^-10 (error 2^-46.8), and its pairs.
  static constexpr double kPWide[3] = {0x1.19999a0000000p-1, -0x1.fae14e8dcfd3dp-4,
                                       0x1.e9fbf0b651f63p-5};
  static constexpr const double (&kWide)[512][2] = kPowWide0_55;
  // Four times the largest error of the double, in units of its last place, or more.
  static constexpr std::int32_t kDoubt = 32768;
  // The full form's exponent, whose exact form takes the lanes left.
  static constexpr const transfer_pow::Exponent& kFull = transfer_pow::k_0_55;
  static float exact(float x) { return transfer_pow::pow_exact(x, kFull); }

};

// y = 0.6f: thirty-one binades from k = -30, x in [0.699 × 2^-30, 1.398), and zeros (the
// table's last slot).
struct Exponent0_6 {
  static constexpr int kFirstK = -30;
  static constexpr int kBinades = 31;
  alignas(64) static constexpr double kCPow[16] = {
      0x1.a298fa8a18a0dp-1, 0x1.ad7baa1549139p-1, 0x1.b83006815be13p-1, 0x1.c2b8a9586713ep-1,
      0x1.cd17f3926e188p-1, 0x1.d7500280aa1d2p-1, 0x1.e162c02306130p-1, 0x1.eb51fe82c5351p-1,
      0x1.f51f732825324p-1, 0x1.0000000000000p+0, 0x1.084f74fb3b4e3p+0, 0x1.119985a8b61c1p+0,
      0x1.1aaeee5e03ccfp+0, 0x1.23938c3d0cd77p+0, 0x1.2c4ac4e65b0d4p+0, 0x1.34d7a1e15a499p+0};
  // 2^(y k) for k = kFirstK .. kFirstK + 30, then 0 (a zero's slot).
  alignas(64) static constexpr double kScale[2][16] = {
      {0x1.ffffef5d4e05fp-19, 0x1.8405f40b43548p-18, 0x1.26110f80c4b19p-17,
       0x1.bdb8c0a512e51p-17, 0x1.51cb3bb88469bp-16, 0x1.fffff2231650bp-16,
       0x1.8405f6252d6f6p-15, 0x1.261111186e686p-14, 0x1.bdb8c30ef9ad2p-14,
       0x1.51cb3d8ccc8bdp-13, 0x1.fffff4e8de9f4p-13, 0x1.8405f83f178d3p-12,
       0x1.261112b018216p-11, 0x1.bdb8c578e0789p-11, 0x1.51cb3f6114b07p-10,
       0x1.fffff7aea6f1bp-10},
      {0x1.8405fa5901adep-9, 0x1.26111447c1dcap-8, 0x1.bdb8c7e2c7475p-8,
       0x1.51cb41355cd7ap-7, 0x1.fffffa746f47fp-7, 0x1.8405fc72ebd18p-6,
       0x1.261115df6b9a0p-5, 0x1.bdb8ca4cae197p-5, 0x1.51cb4309a5016p-4,
       0x1.fffffd3a37a21p-4, 0x1.8405fe8cd5f81p-3, 0x1.261117771559ap-2,
       0x1.bdb8ccb694eeep-2, 0x1.51cb44dded2dap-1, 0x1.0000000000000p+0, 0.0}};
  static constexpr double kP[7] = {0x1.3333340000000p-1,  -0x1.eb851e14885a3p-4,
                                   0x1.cac081f6877b7p-5,  -0x1.13404a0d01899p-5,
                                   0x1.76576db5f9acbp-6,  -0x1.12c714e9cd90ep-6,
                                   0x1.a7f81a5fca595p-7};
  // The wide form's series for |r| < 2^-10 (error 2^-58.5), and its pairs.
  static constexpr double kPWide[4] = {0x1.333333fffffe9p-1, -0x1.eb851e147ad77p-4,
                                       0x1.cac08da92d4d9p-5, -0x1.13405660876abp-5};
  static constexpr const double (&kWide)[512][2] = kPowWide0_6;
  static constexpr std::int32_t kDoubt = 64;
  static constexpr const transfer_pow::Exponent& kFull = transfer_pow::k_0_6;
  static float exact(float x) { return transfer_pow::pow_exact(x, kFull); }
};

// The bits of the ends of the inputs of E's binades as a split at kOffset (the bits of
// the least m) sorts them: m 2^kFirstK at the least m, and 2^kBinades times that.
template <class E, std::uint32_t kOffset>
inline constexpr std::uint32_t kFrom =
    kOffset - (static_cast<std::uint32_t>(-E::kFirstK) << 23);
template <class E, std::uint32_t kOffset>
inline constexpr std::uint32_t kEnd =
    kFrom<E, kOffset> + (static_cast<std::uint32_t>(E::kBinades) << 23);
// The scale table's slot of a zero's k (+0 splits with k = -127), and
// whether the table holds 0 there, so that zeros are taken.
template <class E>
inline constexpr int kZeroSlot = (-127 - E::kFirstK) & (16 * std::size(E::kScale) - 1);
template <class E>
inline constexpr bool kTakesZero = E::kScale[kZeroSlot<E> / 16][kZeroSlot<E> % 16] == 0.0;

// The logarithm's inverses 1/c_j beside E's c_j^y, read together.
template <class E>
inline constexpr lanes::Tables16 kInverseAndPow =
    lanes::tables16(noise::log_cos_detail::kLogInverse, E::kCPow);

// The power as a double of floats x taken (one double, or a pair of vectors): split as
// log_cos_detail::log_of splits, k offset by -kFirstK so that its low four bits (five for
// thirty-two entries) index kScale. The wide form reads each lane's pair {1/c_j, c_j^y}
// from memory and takes the shorter series kPWide; sixteen lanes read the sixteen
// intervals' from registers.
template <class E, class F>
KN_LANE lanes::DoublesOf<F> power_of(F x) {
  namespace d = noise::log_cos_detail;
  using W = lanes::DoublesOf<F>;
  constexpr bool kWide = d::kWideForm<W>;
  const d::Split<F> s = d::form_split(x);
  const W m = lanes::widen(s.m);
  const auto k_at = s.k - E::kFirstK;
  const auto k = d::wide_bits<F>(k_at);
  const auto [inverse, c_pow] = [&] {
    if constexpr (kWide) return d::pairs_at_lanes<W, F>(E::kWide, s.j);
    else return lanes::lookup16_both<W>(kInverseAndPow<E>, d::wide_bits<F>(s.j));
  }();
  const W r = lanes::mul_add(m, inverse, lanes::constant<W>(-1.0));  // exact
  W scale = lanes::lookup16<W>(E::kScale[0], k);
  if constexpr (std::size(E::kScale) == 2) {
    // Bit 4 of k spread over its lane picks the second half.
    const auto second = d::wide_bits<F>((k_at << 27) >> 31);
    scale = lanes::pick(second, lanes::lookup16<W>(E::kScale[1], k), scale);
  }
  const W head = c_pow * scale;
  const W series = [&] {
    if constexpr (kWide) return lanes::horner(E::kPWide, r);
    else return lanes::horner(E::kP, r);
  }();
  return lanes::mul_add(head, r * series, head);
}

// The lanes whose double is taken, as sign bits: the inputs of E's binades, and +0 when
// the table takes zeros.
template <class E, class F>
KN_LANE auto takes(F x) {
  static_assert(!kTakesZero<E> || kZeroSlot<E> >= E::kBinades, "a zero's slot holds a binade");
  namespace d = noise::log_cos_detail;
  const auto b = lanes::as<typename lanes::Lanes<F>::I>(x);
  constexpr std::uint32_t kLeast = d::kFormOffset<F>;
  if constexpr (kTakesZero<E>) {
    return d::within(b, kFrom<E, kLeast>, kEnd<E, kLeast>) | d::within(b, 0u, 1u);
  } else {
    return d::within(b, kFrom<E, kLeast>, kEnd<E, kLeast>);
  }
}

// The power's double of every lane and the lanes taken (the others undecided).
template <class E, class F>
KN_LANE noise::log_cos_detail::Fast<F> pow_fast(F x) {
  return {power_of<E>(x), takes<E>(x)};
}

// x^y for every lane, correctly rounded (see above): equal to transfer_pow::pow_lanes
// with E's exponent for every input.
template <class E, class F>
KN_LANE F pow(F x) {
  return noise::log_cos_detail::rounded<E::kDoubt>(pow_fast<E>(x), x, E::exact);
}

// pow over an array: out[i] = join(x[i], of(x[i])^y) for every i < n (a multiple of F's
// width; out may be x), of and join lane functions called on F and on float. The lanes
// left to the exact form are settled after each block of kBlock values, so that the loop
// holds no call and no branch and the processor overlaps the powers of several vectors,
// where a test per vector waited on each one's chain.
template <class E, class F, class Of, class Join>
KN_LANE void pow_arrays(const float* x, float* out, std::size_t n, Of of, Join join) {
  namespace d = noise::log_cos_detail;
  using I = typename lanes::Lanes<F>::I;
  constexpr std::size_t kW = lanes::kWidth<F>;
  constexpr std::size_t kBlock = 256;
  alignas(64) std::int32_t doubt[kBlock];
  alignas(64) float inputs[kBlock];  // the block's inputs, which out may overwrite
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t m = n - b < kBlock ? n - b : kBlock;
    I any{};
    for (std::size_t i = 0; i < m; i += kW) {
      const F v = lanes::load<F>(x + b + i);
      const d::Fast<F> p = pow_fast<E>(of(v));
      const I lanes_doubt = d::doubtful<E::kDoubt>(p);
      lanes::store(inputs + i, v);
      lanes::store(out + b + i, join(v, d::narrow<F>(p.v)));
      std::memcpy(doubt + i, &lanes_doubt, sizeof lanes_doubt);
      any |= lanes_doubt;
    }
    if (lanes::any_negative(any)) [[unlikely]] {
      // Vector by vector, so that a block with one such lane passes the others quickly.
      for (std::size_t i = 0; i < m; i += kW) {
        I lanes_doubt;
        std::memcpy(&lanes_doubt, doubt + i, sizeof lanes_doubt);
        if (!lanes::any_negative(lanes_doubt)) continue;
        for (std::size_t l = i; l < i + kW; ++l) {
          if (doubt[l] < 0) out[b + l] = join(inputs[l], E::exact(of(inputs[l])));
        }
      }
    }
  }
}

template <class F>
KN_LANE F pow_0_55(F x) {
  return pow<Exponent0_55>(x);
}

}  // namespace kinoro::color::bounded_pow
