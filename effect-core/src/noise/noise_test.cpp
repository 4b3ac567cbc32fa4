#include "kinoro/noise/detail/noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace kinoro {

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
float unit(std::uint32_t h) { return static_cast<float>(h) * 0x1p-32f; }

TEST(Noise, HashVectors) {
  struct Case {
    std::int32_t ix, iy;
    std::uint32_t t, seed, salt, h;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0x00000000u},  {1, 0, 0, 0, 0, 0x466E784Du},
      {0, 1, 0, 0, 0, 0xFF72A47Au},  {0, 0, 1, 0, 0, 0x165671E7u},
      {0, 0, 0, 1337, 0, 0x40A1F231u}, {-1, 0, 0, 0, 0, 0x31567E23u},
      // seed and salt enter only through seed XOR salt
      {0, 0, 0, 0, 1337, 0x40A1F231u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ix << "," << c.iy << "," << c.t << "," << c.seed << ","
                                    << c.salt);
    EXPECT_EQ(noise::hash32(c.ix, c.iy, c.t, c.seed, c.salt), c.h);
    EXPECT_EQ(bits(noise::hash01(c.ix, c.iy, c.t, c.seed, c.salt)), bits(unit(c.h)));
  }
  EXPECT_EQ(noise::hash01(0, 0, 0, 0, 0), 0.0f);
}

TEST(Noise, HashTopRoundsToOne) {
  // Time indices chosen so that the final hash is 0xFFFFFF80 and 0xFFFFFF7F.
  EXPECT_EQ(noise::hash32(0, 0, 3979749167u, 0, 0), 0xFFFFFF80u);
  EXPECT_EQ(noise::hash01(0, 0, 3979749167u, 0, 0), 1.0f);
  EXPECT_EQ(noise::hash32(0, 0, 2607786112u, 0, 0), 0xFFFFFF7Fu);
  EXPECT_EQ(noise::hash01(0, 0, 2607786112u, 0, 0), 4294967040.0f * 0x1p-32f);
  EXPECT_LT(noise::hash01(0, 0, 2607786112u, 0, 0), 1.0f);
}

TEST(Noise, ValueNoiseAtLatticePointsIsTheHash) {
  EXPECT_EQ(bits(noise::value_noise(3.0f, -2.0f, 5, 77, 0x11)),
            bits(noise::hash01(3, static_cast<std::uint32_t>(-2), 5, 77, 0x11)));
  EXPECT_EQ(bits(noise::value_noise(-4.0f, 9, 1337, 0xAB)), bits(noise::hash01(-4, 0, 9, 1337, 0xAB)));
}

TEST(Noise, ValueNoiseFloorsTowardMinusInfinity) {
  // x = -0.5 lies in cell -1 with fraction 0.5, whose smoothstep weight is 0.5.
  const float a = noise::hash01(-1, 0, 0, 9, 3);
  const float b = noise::hash01(0, 0, 0, 9, 3);
  EXPECT_EQ(bits(noise::value_noise(-0.5f, 0, 9, 3)), bits(a + (b - a) * 0.5f));

  // Two dimensions: along x on both rows first, then along y (x = 1.25: weight
  // (0.0625)·(2.5) = 0.15625; y = -0.75: fraction 0.25, same weight).
  const float sx = 0.15625f;
  const float p00 = noise::hash01(1, static_cast<std::uint32_t>(-1), 2, 5, 7);
  const float p10 = noise::hash01(2, static_cast<std::uint32_t>(-1), 2, 5, 7);
  const float p01 = noise::hash01(1, 0, 2, 5, 7);
  const float p11 = noise::hash01(2, 0, 2, 5, 7);
  const float bottom = p00 + (p10 - p00) * sx;
  const float top = p01 + (p11 - p01) * sx;
  EXPECT_EQ(bits(noise::value_noise(1.25f, -0.75f, 2, 5, 7)), bits(bottom + (top - bottom) * sx));
}

TEST(Noise, ValueNoiseSaturatesHugeAndNaNCoordinates) {
  // Far coordinates use the saturated lattice cell; NaN uses cell 0. Neither traps.
  const float far = noise::value_noise(1e20f, 0, 1, 2);
  EXPECT_GE(far, 0.0f);
  EXPECT_LE(far, 1.0f);
  EXPECT_TRUE(std::isnan(noise::value_noise(std::nanf(""), 0, 1, 2)));
}

TEST(Noise, GaussianUsesTheFlooredFirstHashAndTheSecondSalt) {
  // hash01(0,0,0,0,0) is 0, so u1 takes its floor of 1e-7 and |result| <= 5.678.
  const float r = std::sqrt(std::log(1e-7f) * -2.0f);
  const float u2 = noise::hash01(0, 0, 0, 0, 0x5BF03635u);
  const float g = noise::gaussian(0, 0, 0, 0, 0);
  EXPECT_EQ(bits(g), bits(std::cos(u2 * 6.2831855f) * r));
  EXPECT_LE(std::fabs(g), 5.678f);
  EXPECT_EQ(bits(1e-7f), 0x33D6BF95u);
  // A feature with salt 0xC50001 draws its second hash with 0x5B353634.
  const float u1b = noise::hash01(4, 5, 6, 7, 0xC50001u);
  const float u2b = noise::hash01(4, 5, 6, 7, 0x5B353634u);
  const float expected = std::cos(u2b * 6.2831855f) * std::sqrt(std::log(u1b) * -2.0f);
  EXPECT_EQ(bits(noise::gaussian(4, 5, 6, 7, 0xC50001u)), bits(expected));
}

TEST(Noise, FbmClampsOctavesAndRoughness) {
  const float x = 3.7f, y = -1.2f;
  EXPECT_EQ(bits(noise::fbm(x, y, 4, 0, 99, 0.5f)), bits(noise::value_noise(x, y, 4, 99, 0)));
  EXPECT_EQ(bits(noise::fbm(x, y, 4, 1, 99, 0.5f)), bits(noise::value_noise(x, y, 4, 99, 0)));
  EXPECT_EQ(bits(noise::fbm(x, y, 4, 20, 99, 0.5f)), bits(noise::fbm(x, y, 4, 8, 99, 0.5f)));
  EXPECT_EQ(bits(noise::fbm(x, y, 4, 3, 99, 0.0f)), bits(noise::fbm(x, y, 4, 3, 99, 0.05f)));
  EXPECT_EQ(bits(noise::fbm(x, y, 4, 3, 99, 1.0f)), bits(noise::fbm(x, y, 4, 3, 99, 0.95f)));
  EXPECT_NE(bits(noise::fbm(x, y, 4, 3, 99, 0.3f)), bits(noise::fbm(x, y, 4, 3, 99, 0.6f)));
}

TEST(Noise, FbmOctavesDoubleFrequencyAndAdvanceSeeds) {
  // Two octaves with gain 0.25: seeds 0xFFFFFFFF and 0xFFFFFFFF + 7919 (wrapping).
  const float x = 0.3f, y = 0.9f;
  const float v0 = noise::value_noise(x, y, 1, 0xFFFFFFFFu, 0);
  const float v1 = noise::value_noise(x + x, y + y, 1, 7918u, 0);
  EXPECT_EQ(bits(noise::fbm(x, y, 1, 2, 0xFFFFFFFFu, 0.25f)), bits((v0 + 0.25f * v1) / 1.25f));

  // The three-octave one-dimensional sum: (v0 + 0.5·v1 + 0.25·v2) / 1.75.
  const float a0 = noise::value_noise(1.1f, 0, 500, 0);
  const float a1 = noise::value_noise(2.2f, 0, 6651, 0);
  const float a2 = noise::value_noise(4.4f, 0, 12802, 0);
  EXPECT_EQ(bits(noise::fbm_1d(1.1f, 0, 3, 500)), bits(((a0 + 0.5f * a1) + 0.25f * a2) / 1.75f));
}

}  // namespace

}  // namespace kinoro
