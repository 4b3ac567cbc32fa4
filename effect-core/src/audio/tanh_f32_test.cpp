// The saturation stage's tanh against an extended-precision reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tanh_f32.h"

namespace kinoro::audio::detail {
namespace {

TEST(TanhF32, SpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(tanh_f32(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(tanh_f32(-0.0f)));
  EXPECT_EQ(tanh_f32(1e-30f), 1e-30f);
  EXPECT_EQ(tanh_f32(20.0f), 1.0f);
  EXPECT_EQ(tanh_f32(-20.0f), -1.0f);
  EXPECT_EQ(tanh_f32(1e30f), 1.0f);
  EXPECT_EQ(tanh_f32(inf), 1.0f);
  EXPECT_EQ(tanh_f32(-inf), -1.0f);
  EXPECT_TRUE(std::isnan(tanh_f32(std::nanf(""))));
}

// Within one unit in the last place of tanhl everywhere from 2^-31 to 11.
TEST(TanhF32, WithinOneUnitOfTheReference) {
  int beyondOneUnit = 0;
  for (std::uint32_t bits = 0x30000000u; bits < 0x41300000u; bits += 4099) {
    float y;
    std::memcpy(&y, &bits, sizeof y);
    for (float s : {y, -y}) {
      const float ref = static_cast<float>(tanhl(static_cast<long double>(s)));
      const float got = tanh_f32(s);
      if (got != ref && std::nextafter(got, ref) != ref) ++beyondOneUnit;
    }
  }
  EXPECT_EQ(beyondOneUnit, 0);
}

}  // namespace
}  // namespace kinoro::audio::detail
