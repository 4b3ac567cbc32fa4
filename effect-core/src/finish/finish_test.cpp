#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kinoro/finish/finish.h"

namespace kinoro::finish {
namespace {

ImageBuf gradient(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = static_cast<float>(i % 37) / 29.0f - 0.1f;  // also outside 0..1
  }
  return img;
}

TEST(Finish, NeutralBlocksLeaveTheFrameBitForBit) {
  FinishParams tints_only;  // runs (tint amount set) but every gain is exactly 1
  tints_only.tintAmount = 0.5f;
  FinishParams far_vignette;  // radius used as 1.5: the ramp starts beyond the corners
  far_vignette.vignette = 1.0f;
  far_vignette.vignetteRadius = 2.0f;
  const struct {
    FinishParams p;
    float amount;
  } cases[] = {{FinishParams{}, 1.0f}, {FinishParams{}, 4.0f}, {tints_only, 1.0f},
               {far_vignette, 1.0f}, {[] { FinishParams p; p.fade = 1; return p; }(), 1e-6f}};
  for (const auto& c : cases) {
    ImageBuf img = gradient(7, 5);
    const std::vector<float> before = img.data;
    apply(img, c.p, ModuleCall::at(c.amount, 0, 30.0f));
    EXPECT_EQ(img.data, before);
  }
}

TEST(Finish, DerivedValuesAreLimited) {
  FinishParams p;
  p.fade = 0.3f;
  p.saturation = 0.5f;
  p.tintAmount = 0.9f;
  p.vignette = -2.0f;
  p.vignetteRadius = -1.0f;
  p.vignetteSoftness = 0.0f;
  const FinishDerived d = derive(p, 10.0f, 1920, 1080);  // amount used as 4
  EXPECT_EQ(d.fadeK, 1.0f);
  EXPECT_EQ(d.satK, -1.0f);
  EXPECT_EQ(d.tintK, 1.0f);
  EXPECT_EQ(d.vig, -8.0f);
  EXPECT_EQ(d.rad, 0.0f);
  EXPECT_EQ(d.soft, 0.01f);
  EXPECT_EQ(d.cx, 960.0f);
  EXPECT_EQ(d.cy, 540.0f);
  EXPECT_EQ(d.diag, std::sqrt(960.0f * 960.0f + 540.0f * 540.0f));
}

TEST(Finish, SaturationGreysAndInvertsAroundLuminance) {
  FinishParams p;
  p.saturation = 0.0f;
  float px[4] = {0.8f, 0.4f, 0.2f, 0.7f};
  const float l = (0.8f * 0.299f + 0.4f * 0.587f) + 0.2f * 0.114f;
  finish_row(px, 1, 0, derive(p, 1.0f, 1, 1));
  EXPECT_EQ(px[0], l);
  EXPECT_EQ(px[1], l);
  EXPECT_EQ(px[2], l);
  EXPECT_EQ(px[3], 0.7f);

  float inv[4] = {0.8f, 0.4f, 0.2f, 0.7f};
  finish_row(inv, 1, 0, derive(p, 2.0f, 1, 1));  // factor −1
  EXPECT_EQ(inv[0], l + (0.8f - l) * -1.0f);
  EXPECT_EQ(inv[2], l + (0.2f - l) * -1.0f);
}

TEST(Finish, FadeLiftsBlackAndLowersWhite) {
  FinishParams p;
  p.fade = 1.0f;
  float px[12] = {0, 0, 0, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1};
  finish_row(px, 3, 0, derive(p, 1.0f, 3, 1));
  EXPECT_FLOAT_EQ(px[0], 0.13f);
  EXPECT_FLOAT_EQ(px[4], 0.78f);
  EXPECT_FLOAT_EQ(px[8], 0.455f);
  EXPECT_EQ(px[3], 1.0f);
}

TEST(Finish, TintsWeightLuminanceZones) {
  // Zone weights (shadow, midtone, highlight) by tint luminance. A tint of 2 on red in
  // one zone gives red a gain of 1 + weight, so the weight reads back as red / l − 1.
  const struct {
    float l, w[3];
  } zones[] = {{0.25f, {0.643f, 0.357f, 0.0f}},
               {0.5f, {0.098f, 0.804f, 0.098f}},
               {0.75f, {0.0f, 0.357f, 0.643f}},
               {1.0f, {0.0f, 0.0f, 1.0f}}};
  for (const auto& z : zones) {
    for (int zone = 0; zone < 3; ++zone) {
      FinishParams p;
      p.tintAmount = 1.0f;
      (zone == 0 ? p.shadowTint : zone == 1 ? p.midtoneTint : p.highlightTint) = {2, 1, 1};
      float px[4] = {z.l, z.l, z.l, 1.0f};
      finish_row(px, 1, 0, derive(p, 1.0f, 1, 1));
      EXPECT_NEAR(px[0] / z.l - 1.0f, z.w[zone], 1e-3f) << "l=" << z.l << " zone=" << zone;
      EXPECT_EQ(px[1], z.l);
    }
  }
  // The worked example: shadow tint [1.2, 1, 0.8] on a pixel of tint luminance 0.1.
  FinishParams p;
  p.tintAmount = 1.0f;
  p.shadowTint = {1.2f, 1.0f, 0.8f};
  float px[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  finish_row(px, 1, 0, derive(p, 1.0f, 1, 1));
  EXPECT_NEAR(px[0] / 0.1f, 1.186f, 1e-3f);
  EXPECT_EQ(px[1], 0.1f);
  EXPECT_NEAR(px[2] / 0.1f, 0.814f, 1e-3f);
}

TEST(Finish, VignetteByDistanceFromCentre) {
  // Default ramp 0.65..1.2: the corner pixel (d = 1) keeps about 30 %.
  FinishParams p;
  p.vignette = 1.0f;
  ImageBuf img(8, 6, Space::Encoded);
  for (float& v : img.data) v = 1.0f;
  apply(img, p, ModuleCall::at(1.0f, 0, 30.0f));
  const float z = (1.0f - 0.65f) / ((0.65f + 0.55f) - 0.65f);
  EXPECT_FLOAT_EQ(img.data[0], 1.0f - (z * z) * (3.0f - (z + z)));
  EXPECT_NEAR(img.data[0], 0.30f, 0.01f);
  EXPECT_EQ(img.data[3], 1.0f);                       // alpha untouched
  EXPECT_EQ(img.data[img.pixel_index(4, 3)], 1.0f);   // the centre

  // A very short ramp: everything 0.01 half-diagonals from the centre turns black.
  FinishParams hard;
  hard.vignette = 1.0f;
  hard.vignetteRadius = 0.0f;
  hard.vignetteSoftness = 0.01f;
  ImageBuf h(8, 6, Space::Encoded);
  for (float& v : h.data) v = 0.5f;
  apply(h, hard, ModuleCall::at(1.0f, 0, 30.0f));
  EXPECT_EQ(h.data[h.pixel_index(4, 3)], 0.5f);
  EXPECT_EQ(h.data[h.pixel_index(5, 3)], 0.0f);
  EXPECT_EQ(h.data[h.pixel_index(0, 0)], 0.0f);
  EXPECT_EQ(h.data[h.pixel_index(0, 0) + 3], 0.5f);

  // A negative vignette brightens the corners.
  FinishParams neg;
  neg.vignette = -1.0f;
  ImageBuf n(8, 6, Space::Encoded);
  for (float& v : n.data) v = 0.5f;
  apply(n, neg, ModuleCall::at(1.0f, 0, 30.0f));
  EXPECT_GT(n.data[0], 0.5f);
}

TEST(Finish, WideRowsGiveEveryPixelWhatItGetsAlone) {
  // Saturation, tints and fade depend on the pixel only, so a long row (several blocks
  // on vectors and a rest one pixel at a time, with and without NaNs) must match pixels
  // finished one by one, bit for bit.
  FinishParams p;
  p.saturation = 1.4f;
  p.fade = 0.3f;
  p.tintAmount = 0.7f;
  p.shadowTint = {1.2f, 1.0f, 0.8f};
  p.highlightTint = {0.9f, 1.0f, 1.3f};
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const bool with_nan : {false, true}) {
    ImageBuf img = gradient(150, 1);
    if (with_nan) {
      img.data[4 * 77 + 1] = std::nanf("");
      // Two NaNs of different sign and payload in one pixel, and an infinity, which
      // turns the pixel's other channels into NaN.
      img.data[4 * 21] = std::bit_cast<float>(0x7fc00001u);
      img.data[4 * 21 + 2] = std::bit_cast<float>(0xffc00002u);
      img.data[4 * 30] = std::numeric_limits<float>::infinity();
      img.data[4 * 140 + 1] = std::nanf("");
    }
    const FinishDerived d = derive(p, 1.0f, 150, 1);
    std::vector<float> alone = img.data;
    for (std::size_t x = 0; x < 150; ++x) finish_row(alone.data() + x * 4, 1, 0, d);
    finish_row(img.data.data(), 150, 0, d);
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(bits(img.data[i]), bits(alone[i])) << "sample " << i << " nan row " << with_nan;
    }
  }
}

TEST(Finish, VignetteRowsGiveEveryPixelWhatItGetsAlone) {
  // A row takes its middle, before the vignette's ramp begins, as one run found per row;
  // a pixel finished alone at column 0 with the centre moved by its column (the same
  // exact offset from the centre) works its factor out by the formula. Every pixel of
  // every row must match, bit for bit, for frames of odd and even sizes, radii from 0 to
  // beyond the corners, and a vignette so strong it overflows.
  struct Case {
    std::size_t w, h;
    float vignette, radius, softness, saturation;
  };
  const Case cases[] = {
      {150, 9, 0.3f, 0.65f, 0.55f, 1.0f},  {151, 8, 0.3f, 0.65f, 0.55f, 0.9f},
      {97, 31, -0.5f, 0.2f, 0.01f, 1.0f},  {64, 64, 1.0f, 0.0f, 0.3f, 1.1f},
      {203, 5, 0.08f, 1.5f, 0.1f, 0.98f},  {120, 40, 0.2f, 0.99f, 1.5f, 1.0f},
      {75, 3, 1e38f, 0.4f, 0.2f, 1.0f},    {33, 200, 0.7f, 0.3f, 0.02f, 1.0f},
  };
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (const Case& c : cases) {
    FinishParams p;
    p.vignette = c.vignette;
    p.vignetteRadius = c.radius;
    p.vignetteSoftness = c.softness;
    p.saturation = c.saturation;
    const FinishDerived d = derive(p, 4.0f, c.w, c.h);
    for (std::size_t y = 0; y < c.h; ++y) {
      ImageBuf img = gradient(c.w, 1);
      std::vector<float> alone = img.data;
      finish_row(img.data.data(), c.w, y, d);
      for (std::size_t x = 0; x < c.w; ++x) {
        FinishDerived moved = d;
        moved.cx = d.cx - static_cast<float>(x);
        finish_row(alone.data() + x * 4, 1, y, moved);
      }
      for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(bits(img.data[i]), bits(alone[i]))
            << c.w << "x" << c.h << " radius " << c.radius << " row " << y << " sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kinoro::finish
