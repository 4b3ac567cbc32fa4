#pragma once
// Single-precision hyperbolic tangent, rounded from a double-precision evaluation.
// The C library's tanhf is slow (it goes through expm1f) and often one unit off; this
// one is correctly rounded in all but a handful of halfway cases and several times
// faster, which matters since the saturation stage runs once per sample.

#include <cmath>

namespace kinoro::audio::detail {

inline float tanh_f32(float y) {
  const double a = std::fabs(static_cast<double>(y));
  // Below 2^-13 tanh(y) rounds to y itself (this also keeps -0 and tiny values exact).
  if (a < 0x1p-13) return y;
  const double e = std::exp(2.0 * a);  // infinite for large |y|: the result is then 1
  return static_cast<float>(std::copysign(1.0 - 2.0 / (e + 1.0), static_cast<double>(y)));
}

}  // namespace kinoro::audio::detail
