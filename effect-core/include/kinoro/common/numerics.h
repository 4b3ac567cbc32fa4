#pragma once
// Float and integer operations whose C++ forms are unsafe or differ from what the
// renderer needs: saturating float-to-int conversion, rounding half away from zero,
// the two clamp kinds, and wrapping 32-bit hash arithmetic.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kinoro::num {

// Float to integer, saturating at the type's range; NaN gives 0. A plain cast is
// undefined behaviour out of range.
template <class Int, class F>
constexpr Int sat_cast(F x) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<F>);
  if (x != x) return 0;
  constexpr F lo = static_cast<F>(std::numeric_limits<Int>::min());
  // The largest integer of Int is not always representable in F; compare against the
  // power of two just above it instead.
  constexpr F hi_excl = static_cast<F>(std::numeric_limits<Int>::max() / 2 + 1) * F(2);
  if (x <= lo) return std::numeric_limits<Int>::min();
  if (x >= hi_excl) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);  // truncates toward zero
}

inline std::int32_t to_i32(float x) { return sat_cast<std::int32_t>(x); }
inline std::int64_t to_i64(float x) { return sat_cast<std::int64_t>(x); }
inline std::uint32_t to_u32(float x) { return sat_cast<std::uint32_t>(x); }
inline std::uint8_t to_u8(float x) { return sat_cast<std::uint8_t>(x); }
inline std::uint16_t to_u16(float x) { return sat_cast<std::uint16_t>(x); }
inline std::int32_t to_i32(double x) { return sat_cast<std::int32_t>(x); }
inline std::int64_t to_i64(double x) { return sat_cast<std::int64_t>(x); }
inline std::uint32_t to_u32(double x) { return sat_cast<std::uint32_t>(x); }
inline std::uint64_t to_u64(double x) { return sat_cast<std::uint64_t>(x); }

// Round half away from zero (0.5 -> 1, -0.5 -> -1), as std::round; NaN stays NaN.
inline float round_away(float x) { return std::round(x); }
inline double round_away(double x) { return std::round(x); }

// Comparison clamp: below lo gives lo, above hi gives hi, NaN passes through.
inline float clamp(float x, float lo, float hi) {
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}
inline double clamp(double x, double lo, double hi) {
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return x;
}

// IEEE maxNum/minNum: a NaN operand is ignored (max_num(NaN, 1) == 1).
// Written out rather than calling fmaxf/fminf, which are library calls in hot loops.
inline float max_num(float a, float b) {
  if (b != b) return a;
  if (a != a) return b;
  return a > b ? a : b;
}
inline float min_num(float a, float b) {
  if (b != b) return a;
  if (a != a) return b;
  return a < b ? a : b;
}
// Clamp through maxNum then minNum: NaN becomes lo.
inline float clamp_num(float x, float lo, float hi) { return min_num(max_num(x, lo), hi); }

// Float to a double exactly, and double to the nearest float with infinities for
// magnitudes beyond the float range (a plain cast is undefined there).
inline float to_f32(double d) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  if (d > kMax || d < -kMax) {
    // Round to nearest, ties to even: from the midpoint between the largest float and
    // 2^128 upwards the result is infinite.
    constexpr double kMid = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (d >= kMid) return std::numeric_limits<float>::infinity();
    if (d <= -kMid) return -std::numeric_limits<float>::infinity();
    return d > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  }
  return static_cast<float>(d);  // NaN stays NaN
}

// The NaN of an invalid operation (0/0, inf - inf, the root of a negative number) as
// x86-64 makes it: the default NaN with its sign bit set (AArch64's has it clear).
// Functions whose result outside their domain is that NaN return this one, so that every
// processor gives the same bits.
inline float invalid_nan() { return std::bit_cast<float>(0xFFC00000u); }

// Wrapping 32-bit arithmetic for hashes (unsigned arithmetic wraps by definition).
constexpr std::uint32_t wmul(std::uint32_t a, std::uint32_t b) { return a * b; }
constexpr std::uint32_t wadd(std::uint32_t a, std::uint32_t b) { return a + b; }

}  // namespace kinoro::num
