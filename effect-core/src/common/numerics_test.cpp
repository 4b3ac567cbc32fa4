/*
 * Pins down the exact results of the `num` helpers where plain C++ conversion or comparison is
 * undefined, surprising or easy to change by accident: NaN, infinities, signed zero, ties and the
 * edges of each range. The tests share only the three constants below and no state, so they can
 * run in any order. Expected values are exact, with no tolerance, so a change of one unit in the
 * last place fails.
 */
#include "kinoro/common/numerics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kinoro {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kDNaN = std::numeric_limits<double>::quiet_NaN();

// In-range values are truncated toward zero, out-of-range ones stop at the nearer limit, and NaN
// becomes 0. A bare cast of the last two kinds is undefined behaviour in C++.
TEST(Numerics, SaturatingToI32) {
  struct Case {
    float in;
    std::int32_t out;
  };
  const Case cases[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {-0.0f, 0},
      {kNaN, 0},
      {kInf, INT32_MAX},
      {-kInf, INT32_MIN},
      {1e10f, INT32_MAX},
      {-1e10f, INT32_MIN},
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, INT32_MAX},   // 2^31 itself is out of range
      {-2147483648.0f, INT32_MIN},  // -2^31 is in range
  };
  for (const Case& c : cases) EXPECT_EQ(num::to_i32(c.in), c.out) << c.in;
}

TEST(Numerics, SaturatingToUnsigned) {
  EXPECT_EQ(num::to_u8(300.0f), 255);
  EXPECT_EQ(num::to_u8(254.99f), 254);
  EXPECT_EQ(num::to_u8(-5.0f), 0);
  EXPECT_EQ(num::to_u8(kNaN), 0);
  EXPECT_EQ(num::to_u16(65535.5f), 65535);
  EXPECT_EQ(num::to_u16(70000.0f), 65535);
  EXPECT_EQ(num::to_u32(-1.0f), 0u);
  EXPECT_EQ(num::to_u32(4294967040.0f), 4294967040u);  // largest float below 2^32
  EXPECT_EQ(num::to_u32(4294967296.0f), UINT32_MAX);
  EXPECT_EQ(num::to_u32(kNaN), 0u);
  EXPECT_EQ(num::to_u64(18446744073709549568.0), 18446744073709549568ull);  // below 2^64
  EXPECT_EQ(num::to_u64(18446744073709551616.0), UINT64_MAX);              // 2^64
  EXPECT_EQ(num::to_u64(kDNaN), 0u);
  EXPECT_EQ(num::to_i64(9223372036854775808.0f), INT64_MAX);  // 2^63
  EXPECT_EQ(num::to_i64(-9223372036854775808.0f), INT64_MIN);
  EXPECT_EQ(num::to_i32(-1e300), INT32_MIN);
  EXPECT_EQ(num::to_i32(2147483647.0), INT32_MAX);  // exact in double
  // Needs the conversion to stay in double: narrowed to float first, this input would round to
  // 2^31 and saturate to INT32_MAX.
  EXPECT_EQ(num::to_i32(2147483646.9), 2147483646);
}

TEST(Numerics, RoundHalfAwayFromZero) {
  struct Case {
    float in, out;
  };
  // 0.49999997f is the float just below 0.5. Adding 0.5 to it in float rounds to 1.0, so a floor(x
  // + 0.5) implementation would fail this case.
  const Case cases[] = {{0.5f, 1.0f},   {-0.5f, -1.0f}, {1.5f, 2.0f},
                        {2.5f, 3.0f},   {-2.5f, -3.0f}, {0.49999997f, 0.0f},
                        {-0.4f, -0.0f}, {7.0f, 7.0f}};
  for (const Case& c : cases) {
    // Bits are compared because -0.0f == 0.0f: the -0.4f case must keep its sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(num::round_away(c.in)),
              std::bit_cast<std::uint32_t>(c.out))
        << c.in;
  }
  EXPECT_TRUE(std::isnan(num::round_away(kNaN)));
  EXPECT_EQ(num::round_away(2.5), 3.0);
  EXPECT_EQ(num::round_away(-2.5), -3.0);
}

TEST(Numerics, ComparisonClampLetsNaNThrough) {
  EXPECT_EQ(num::clamp(-1.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(num::clamp(2.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(num::clamp(0.25f, 0.0f, 1.0f), 0.25f);
  EXPECT_EQ(num::clamp(-kInf, 0.0f, 1.0f), 0.0f);
  // Each comparison with NaN is false, so neither bound replaces it.
  EXPECT_TRUE(std::isnan(num::clamp(kNaN, 0.0f, 1.0f)));
  EXPECT_TRUE(std::isnan(num::clamp(kDNaN, 0.0, 1.0)));
  EXPECT_EQ(num::clamp(5.0, 0.0, 1.0), 1.0);
}

TEST(Numerics, IeeeMaxMinIgnoreNaN) {
  EXPECT_EQ(num::max_num(kNaN, 1.0f), 1.0f);
  EXPECT_EQ(num::max_num(1.0f, kNaN), 1.0f);
  EXPECT_EQ(num::min_num(kNaN, -3.0f), -3.0f);
  EXPECT_EQ(num::min_num(2.0f, kNaN), 2.0f);
  EXPECT_EQ(num::max_num(-2.0f, 0.0f), 0.0f);
  EXPECT_EQ(num::min_num(-2.0f, 0.0f), -2.0f);
  // The maxNum/minNum clamp turns NaN into the lower bound.
  EXPECT_EQ(num::clamp_num(kNaN, 0.05f, 0.95f), 0.05f);
  EXPECT_EQ(num::clamp_num(3.0f, 0.05f, 0.95f), 0.95f);
}

TEST(Numerics, DoubleToFloatAtTheRangeEdge) {
  constexpr double kMax = 340282346638528859811704183484516925440.0;  // FLT_MAX
  constexpr double kMid = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // Doubles just below 2^128 are 2^75 apart, so this is the last double before the tie.
  constexpr double kBelowMid = 340282356779733623858607532500980858880.0;  // kMid - 2^75
  constexpr float kFltMax = std::numeric_limits<float>::max();
  EXPECT_EQ(num::to_f32(kMax), kFltMax);
  EXPECT_EQ(num::to_f32(kBelowMid), kFltMax);
  EXPECT_EQ(num::to_f32(kMid), kInf);  // the tie rounds to even, which is infinity
  EXPECT_EQ(num::to_f32(1e300), kInf);
  EXPECT_EQ(num::to_f32(-kBelowMid), -kFltMax);
  EXPECT_EQ(num::to_f32(-kMid), -kInf);
  EXPECT_EQ(num::to_f32(-1e300), -kInf);
  EXPECT_EQ(num::to_f32(0.1), 0.1f);
  EXPECT_EQ(num::to_f32(1e-50), 0.0f);
  EXPECT_TRUE(std::isnan(num::to_f32(kDNaN)));
}

TEST(Numerics, HashArithmeticWraps) {
  // 0xFFFFFFFF is -1 modulo 2^32, so the product is the negated first factor.
  EXPECT_EQ(num::wmul(0x85EBCA6Bu, 0xFFFFFFFFu), 0x7A143595u);
  EXPECT_EQ(num::wadd(0xFFFFFFFFu, 2u), 1u);
}

}  // namespace

}  // namespace kinoro
