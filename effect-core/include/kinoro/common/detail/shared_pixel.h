#pragma once
// The C++ side of the per-pixel files shared with the OpenCL kernels (*.inc). Those
// files are written in a small C subset over a lane type KN_T: functions declared with
// KN_FN, lane constants made with KN_SPLAT, selection written as ?: on a lane mask (so
// every case is computed and each lane keeps what the scalar form would take), results
// through pointers. C++ includes them inside a class template over the lane type, after
//   #define KN_T T
// so that the same text runs as float, F4 or F8; the OpenCL program includes them after
// a prelude of its own with KN_T float.

#include <cmath>
#include <cstdint>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/detail/exact_divide.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"

// KN_FN, KN_SPLAT and KN_ALL come with lanes.h.
#define KN_ABS(x) std::fabs(x)
#define KN_TINY ::kinoro::at_rest::kTiny

// Scalar helpers of the noise functions.
#define KN_U32 std::uint32_t
#define KN_U2F(u) static_cast<float>(u)
// A floored coordinate's lattice cell: saturating at the 32-bit limits, NaN giving 0,
// its bits taken as unsigned.
#define KN_LATTICE(f) static_cast<std::uint32_t>(::kinoro::num::to_i32(f))
#define KN_FLOOR(x) std::floor(x)
#define KN_SQRT(x) std::sqrt(x)
// The gaussian's logarithm and cosine: the engine's own, correctly rounded and
// independent of the C library (kinoro/noise/detail/log_cos.h, which kinoro/noise/detail/noise.h
// includes before the noise functions).
#define KN_LOG(x) ::kinoro::noise::log_lanes(x)
#define KN_COS(x) ::kinoro::noise::cos_lanes(x)
#define KN_EXP(x) std::exp(x)
#define KN_SIN(x) std::sin(x)
// Row functions: plain pointers and sizes on the CPU.
#define KN_ROW
#define KN_SIZE std::size_t
// The grain's clumping power x^0.55: the engine's own, correctly rounded
// (kinoro/image/detail/transfer_pow.h).
#define KN_POW_0_55(x) ::kinoro::color::pow_0_55(x)
#define KN_COPYSIGN(x, y) std::copysign(x, y)
// Quotients by a divisor n fixed for a row (a box pass's window, an odd whole number),
// each x / n correctly rounded, without a division per element where the lanes fuse
// multiply-adds (kinoro/common/detail/exact_divide.h): KN_DIVIDE_LINE(n, q, line) runs the
// expression `line`, which takes each quotient as KN_QUOTE(q, x) and gives the row's last
// running sum; when that is not finite the row runs again with the true division
// (FixedDivisor::divide_line). A function taking q declares it KN_QUOTIENT.
#define KN_QUOTIENT auto
#define KN_QUOTE(q, x) (q)(x)
#define KN_DIVIDE_LINE(n, q, line)                            \
  ::kinoro::lanes::FixedDivisor(n).divide_line<KN_T>(         \
      [&](auto q) __attribute__((always_inline)) { return line; })
