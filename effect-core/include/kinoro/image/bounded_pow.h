#pragma once
// x^0.55f (the grain's clumping) correctly rounded for inputs of a bounded range, on a
// float, four, eight or sixteen lanes with identical results, without table gathers.
//
// The grain's values are gaussian deviates times 0.45, so their magnitudes stay below
// 2.6. x = 2^k m splits as the noise's logarithm splits it (kinoro/noise/log_cos.h): m
// in [0.699, 1.398) in sixteen intervals, interval j with an inverse 1/c_j of 21
// significant bits, so that r = m (1/c_j) - 1 is exact; then
// x^y = 2^(y k) c_j^y (1 + r)^y, the first two factors from tables of sixteen doubles
// (k from kFirstK to kFirstK + 15), read by permutes of registers on sixteen lanes, and
// (1 + r)^y = 1 + r P(r). The one double lies within a few units of its last place of
// the power (the exhaustive test measures it: kDoubt is at least four times as many). A
// lane keeps the double rounded to a float unless it lies within kDoubt units of a
// half-way point between two floats, or the input lies outside the sixteen binades
// (zeros, tiny values, NaN, negatives): those lanes take transfer_pow's exact form one
// at a time. Either way the result is transfer_pow::pow_lanes(x, k_0_55)'s. It pays on
// sixteen lanes; narrower lanes read its tables one lane at a time, as the full form's.
//
// The tables and coefficients come from bounded_pow_coefficients.py.

#include <cstdint>

#include "kinoro/common/double_lanes.h"
#include "kinoro/common/lanes.h"
#include "kinoro/image/transfer_pow.h"
#include "kinoro/noise/log_cos.h"

namespace kinoro::color::bounded_pow {

// The smallest k of x = 2^k m taken; sixteen binades from there.
inline constexpr int kFirstK = -14;
// c_j^y for y = 0.55f, per interval j of the logarithm's split.
alignas(64) inline constexpr double kCPow[16] = {
    0x1.a9aeceb9aadaap-1, 0x1.b3d1b7d7622d8p-1, 0x1.bdc426c1e64d8p-1, 0x1.c788eb9e9dd5cp-1,
    0x1.d1229748f8a86p-1, 0x1.da937290b20a6p-1, 0x1.e3dd8ea9c1229p-1, 0x1.ed02df6fb5740p-1,
    0x1.f6053800951c5p-1, 0x1.0000000000000p+0, 0x1.079b8fbb55dc6p+0, 0x1.101683c7ea028p+0,
    0x1.185b76b1fad53p+0, 0x1.206e81f3885a2p+0, 0x1.28533df4c3b7fp+0, 0x1.300cde7faf525p+0};
// 2^(y k) for k = kFirstK .. kFirstK + 15.
alignas(64) inline constexpr double kScale[16] = {
    0x1.3b2c455c472dcp-8, 0x1.cd70b01d3cba7p-8, 0x1.51cb4309a5016p-7, 0x1.ee8f31eb55ed9p-7,
    0x1.6a09e4720f58fp-6, 0x1.09071df3edc22p-5, 0x1.8405fe8cd5f81p-5, 0x1.1c0cbd9f871b2p-4,
    0x1.9fdf8a72fb510p-4, 0x1.306fdfd016690p-3, 0x1.bdb8ccb694eeep-3, 0x1.46499a6b68041p-2,
    0x1.ddb67f8d07750p-2, 0x1.5db4d0434ccbcp-1, 0x1.0000000000000p+0, 0x1.76ce522a96457p+0};
// (1 + r)^y = 1 + r P(r) for |r| <= 0.0296297; the fit's error 2^-53 of the power.
inline constexpr double kP[7] = {0x1.19999a0000000p-1,  -0x1.fae147852e0ecp-4,
                                 0x1.e9fbe70176eb7p-5,  -0x1.2c1d79213a198p-5,
                                 0x1.9e28ab027e6b2p-6,  -0x1.3376e083e1e22p-6,
                                 0x1.decb8d63805dap-7};
// The bits of the ends of the inputs taken: 0.69921875 × 2^kFirstK and 2^16 times that.
inline constexpr std::uint32_t kFrom = 0x3F330000u - (static_cast<std::uint32_t>(-kFirstK) << 23);
inline constexpr std::uint32_t kEnd = kFrom + (16u << 23);
// Four times the largest error of the double, in units of its last place, or more.
inline constexpr std::int32_t kDoubt = 64;

// The power of the doubles of floats x taken (W a double or a pair of vectors): split as
// log_cos_detail::log_of splits, k offset by -kFirstK so that its low four bits index
// kScale.
template <class W>
KN_LANE W power_of(W x) {
  namespace d = noise::log_cos_detail;
  const auto t = lanes::each([](auto b) __attribute__((always_inline)) {
    return d::wrapping_sub(b, d::kLogOffsetDouble);
  }, lanes::bits_of(x));
  const auto j = lanes::each([](auto b) __attribute__((always_inline)) { return b >> 48; }, t);
  const auto k = lanes::each([](auto b) __attribute__((always_inline)) {
    return (b >> 52) - kFirstK;
  }, t);
  const W m = lanes::from_bits(lanes::each([](auto b, auto tb) __attribute__((always_inline)) {
    return d::wrapping_sub(b, tb & d::kExponentBits);
  }, lanes::bits_of(x), t));
  const W r = lanes::mul_add(m, lanes::lookup16<W>(d::kLogInverse, j),
                             lanes::constant<W>(-1.0));  // exact
  const W head = lanes::lookup16<W>(kCPow, j) * lanes::lookup16<W>(kScale, k);
  return lanes::mul_add(head, r * lanes::horner(kP, r), head);
}

// The lanes whose double is taken, as sign bits: the inputs of the sixteen binades.
template <class F>
KN_LANE auto takes(F x) {
  return noise::log_cos_detail::within(lanes::as<typename lanes::Lanes<F>::I>(x), kFrom, kEnd);
}

// The power's double of every lane and the lanes taken (the others undecided).
template <class F>
KN_LANE noise::log_cos_detail::Fast<F> pow_fast(F x) {
  return {power_of(lanes::widen(x)), takes(x)};
}

inline float pow_exact_0_55(float x) { return transfer_pow::pow_exact(x, transfer_pow::k_0_55); }

// x^0.55f for every lane, correctly rounded (see above): equal to
// transfer_pow::pow_lanes(x, transfer_pow::k_0_55) for every input.
template <class F>
KN_LANE F pow_0_55(F x) {
  return noise::log_cos_detail::rounded<kDoubt>(pow_fast(x), x, pow_exact_0_55);
}

}  // namespace kinoro::color::bounded_pow
