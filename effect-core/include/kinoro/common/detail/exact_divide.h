#pragma once
// Many floats divided by one odd whole number n (a box blur's window, 2m + 1), each
// quotient correctly rounded, bit for bit what x / n gives, without a division per
// element where the lanes can fuse multiply-adds.
//
// With y = 1/n rounded once (a true division, made when the divisor is), each quotient is
// q0 = x·y rounded, e = q0·n − x (exact: one fused operation), q = q0 − e·y (fused). For
// the divisors 1, 3, ..., kLargestFused that is x / n for every finite x of either sign,
// zeros and subnormals included (exact_divide_test.cpp checks every float against the
// true division for each of them); an infinity makes e NaN, so a vector whose quotient
// holds a NaN takes the true division instead (NaN inputs too, whatever the fused steps
// would make of them); divide_line does that check once for a box blur's whole line.
// Eight lanes (on a processor with FMA) and sixteen take this form; one float and four
// lanes, and every other divisor (even, not whole, or beyond kLargestFused), keep x / n.

#include <cstdint>

#include "kinoro/common/detail/lanes.h"

namespace kinoro::lanes {

class FixedDivisor {
 public:
  // The largest divisor the fused form is proved for (a radius of 1023).
  static constexpr std::uint32_t kLargestFused = 2047;

  // Any n divides; only the odd whole numbers 1..kLargestFused, for which the fused form
  // is proved, take it.
  explicit FixedDivisor(float n)
      : n_(n), y_(1.0f / n), fused_(proved(n) && has_fused_eight()) {}

  // True for the divisors the fused form is proved for: 1, 3, ..., kLargestFused.
  static bool proved(float n) {
    if (!(n >= 1.0f && n <= static_cast<float>(kLargestFused))) return false;
    const auto whole = static_cast<std::uint32_t>(n);
    return static_cast<float>(whole) == n && whole % 2 == 1;
  }

  float value() const { return n_; }

  // x / n, lane by lane.
  template <class V>
  KN_LANE V divide(V x) const {
    if constexpr (kWidth<V> >= 8) {
      if (fuses<V>()) {
        const V q = fused(x);
        if (!any_nan(q)) return q;
      }
    }
    return divided(x);
  }

  // True when divide<V> takes the fused form: eight or sixteen lanes, a divisor the form is
  // proved for, and a processor that fuses them (has_fused_eight).
  template <class V>
  bool fuses() const {
    return kWidth<V> >= 8 && fused_;
  }

  // x / n by the true division.
  template <class V>
  KN_LANE V divided(V x) const {
    return x / n_;
  }

  // The quotients of a running sum along a line (a box blur's), each what divide gives,
  // with no check per vector. line(quotient) runs the whole line, storing quotient(sum)
  // for each of its sums, and returns its last sum. A running sum that was once infinite
  // or NaN stays so (adding anything to an infinity gives an infinity or NaN, and NaN
  // stays NaN), so the last sum is finite only if every sum was: then the fused quotients
  // were exact. Otherwise the line runs again with the true division, the same sums in
  // the same order. Where the fused form is off, the line runs once with the division.
  template <class V, class Line>
  KN_LANE void divide_line(Line&& line) const {
    if constexpr (kWidth<V> >= 8) {
      if (fuses<V>()) {
        const V last = line([this](V x) __attribute__((always_inline)) { return fused(x); });
        if (!any_nan(last - last)) return;
      }
    }
    line([this](V x) __attribute__((always_inline)) { return divided(x); });
  }

  // The fused form alone, for the lanes that fuse (eight or sixteen): x / n for every
  // finite x when n ≤ kLargestFused; NaN for infinities and NaN.
  template <class V>
  KN_LANE V fused(V x) const {
    static_assert(kWidth<V> >= 8);
    const V n = splat<V>(n_);
    const V y = splat<V>(y_);
    const V q0 = x * y;
    // e = q0·n − x, then q = q0 − e·y, each rounded once.
    return fused_sub_product(q0, fused_product_sub(q0, n, x), y);
  }

 private:

  float n_;
  float y_;
  bool fused_;
};

}  // namespace kinoro::lanes
