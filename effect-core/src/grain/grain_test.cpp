#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "blend.h"
#include "kinoro/common/pool.h"
#include "kinoro/grain/grain.h"
#include "kinoro/noise/detail/noise.h"
#include "sampling.h"

namespace kinoro::grain {
namespace {

using noise::NoiseLayer;

NoiseLayer layer_with(const std::function<void(NoiseLayer&)>& edit) {
  NoiseLayer l;
  l.intensity = 0.5f;
  edit(l);
  return l;
}

// A layer whose cells are 2 × 2 pixels whatever the frame: no scaling with the image.
NoiseLayer fixed_cells(const std::function<void(NoiseLayer&)>& edit = [](NoiseLayer&) {}) {
  return layer_with([&](NoiseLayer& l) {
    l.scaleWithImage = false;
    l.scale = 1.0f;  // base = scale + scale = 2
    edit(l);
  });
}

// x < lo gives lo, x > hi gives hi, NaN passes: the clamp of the per-pixel file.
float comparison_clamp(float x, float lo, float hi) {
  const float up = lo > x ? lo : x;
  return hi < up ? hi : up;
}

// Floats of every binade, both signs, every step-th bit pattern, after `special`.
std::vector<float> float_sweep(std::uint32_t step, std::vector<float> special) {
  for (std::uint64_t bits = 0; bits < 0x80000000u; bits += step) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    special.push_back(v);
    special.push_back(-v);
  }
  return special;
}

// The same float, or both NaN.
bool same_float(float got, float want) {
  return std::isnan(want) ? std::isnan(got)
                          : std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want);
}

ImageBuf ramp(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < w * h; ++i) {
    img.data[i * 4] = static_cast<float>(i % 17) / 16.0f;
    img.data[i * 4 + 1] = static_cast<float>(i % 5) / 4.0f * 1.2f - 0.1f;
    img.data[i * 4 + 2] = static_cast<float>(i % 11) / 10.0f;
    img.data[i * 4 + 3] = 0.75f;
  }
  return img;
}

TEST(GrainWeight, EveryPlacementByHand) {
  auto zones = [](NoiseLayer& l) {
    l.shadowAmount = 0.2f;
    l.midtoneAmount = 0.5f;
    l.highlightAmount = 0.9f;
  };
  auto placed = [&](noise::Placement p) {
    return layer_with([&](NoiseLayer& l) {
      zones(l);
      l.placement = p;
      l.customLow = 0.2f;
      l.customHigh = 0.6f;
      l.customSoftness = 0.1f;
    });
  };
  using P = noise::Placement;
  const struct {
    P placement;
    float luma, weight;
  } cases[] = {
      {P::Everywhere, 0.0f, 0.2f},  {P::Everywhere, -3.0f, 0.2f}, {P::Everywhere, 0.5f, 0.5f},
      {P::Everywhere, 1.0f, 0.9f},  {P::Everywhere, 0.25f, 0.35f}, {P::Shadows, 0.0f, 0.2f},
      {P::Shadows, 0.225f, 0.1f},   {P::Shadows, 0.45f, 0.0f},    {P::Midtones, 0.1f, 0.0f},
      {P::Midtones, 0.55f, 0.5f},   {P::Midtones, 0.9f, 0.0f},    {P::Highlights, 0.55f, 0.0f},
      {P::Highlights, 0.775f, 0.45f}, {P::Highlights, 4.0f, 0.9f}, {P::Custom, 0.4f, 1.0f},
      {P::Custom, 0.2f, 0.5f},      {P::Custom, 0.05f, 0.0f},     {P::Custom, 0.6f, 0.5f},
      {P::Custom, 0.9f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(luminance_weight(placed(c.placement), c.luma), c.weight, 1e-6f)
        << static_cast<int>(c.placement) << " at " << c.luma;
  }
  NoiseLayer inverted = placed(P::Custom);
  inverted.customInvert = true;
  EXPECT_NEAR(luminance_weight(inverted, 0.2f), 0.5f, 1e-6f);
  EXPECT_EQ(luminance_weight(inverted, 0.9f), 1.0f);
  // Softness below 0.0001 counts as 0.0001: the edges become near-steps.
  NoiseLayer hard = placed(P::Custom);
  hard.customSoftness = -1.0f;
  EXPECT_EQ(luminance_weight(hard, 0.199f), 0.0f);
  EXPECT_EQ(luminance_weight(hard, 0.4f), 1.0f);
  EXPECT_EQ(luminance_weight(hard, 0.601f), 0.0f);
}

TEST(GrainSample, DistributionsAtHandComputedLatticePoints) {
  // Pixel (5, 3) with cells of 2: X = 2.5, Y = 1.5, cell (2, 1); time step 4.
  const std::uint32_t seed = 1337;
  const float g = noise::gaussian(2, 1, 4, seed, 0) * 0.45f;
  using D = noise::Distribution;
  const struct {
    D d;
    float luma, want;
  } cases[] = {
      {D::Gaussian, 0.7f, g},
      {D::Uniform, 0.7f, noise::value_noise(2.5f, 1.5f, 4, seed, 0) * 2.0f - 1.0f},
      {D::PoissonLike, 0.25f, (0.5f + 0.15f) * g},
      {D::PoissonLike, 7.0f, (1.0f + 0.15f) * g},
      {D::Fbm, 0.7f, noise::fbm(2.5f, 1.5f, 4, 2, seed, 0.5f) * 2.0f - 1.0f},
  };
  for (const auto& c : cases) {
    const NoiseLayer l = fixed_cells([&](NoiseLayer& x) { x.distribution = c.d; });
    EXPECT_EQ(sample(l, 0, 4, 5.0f, 3.0f, c.luma, 640.0f), c.want) << static_cast<int>(c.d);
  }
  // fbm uses at least two octaves.
  for (const std::uint32_t oct : {0u, 1u}) {
    const NoiseLayer l = fixed_cells([&](NoiseLayer& x) {
      x.distribution = D::Fbm;
      x.octaves = oct;
    });
    EXPECT_EQ(sample(l, 0, 4, 5.0f, 3.0f, 0.5f, 10.0f),
              noise::fbm(2.5f, 1.5f, 4, 2, seed, 0.5f) * 2.0f - 1.0f);
  }
}

TEST(GrainSample, SaltAndPepperThresholdsValueNoise) {
  const NoiseLayer l = fixed_cells([](NoiseLayer& x) { x.distribution = noise::Distribution::SaltPepper; });
  int salt = 0, pepper = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const float n = noise::value_noise(static_cast<float>(x) / 2.0f, static_cast<float>(y) / 2.0f, 0, 1337, 0);
      const float want = n > 0.985f ? 1.0f : (n < 0.015f ? -1.0f : 0.0f);
      ASSERT_EQ(sample(l, 0, 0, static_cast<float>(x), static_cast<float>(y), 0.5f, 1.0f), want);
      salt += want > 0;
      pepper += want < 0;
    }
  }
  EXPECT_GT(salt, 0);
  EXPECT_GT(pepper, 0);
}

TEST(GrainSample, ShapesStretchAndRotateTheLattice) {
  using S = noise::Shape;
  const std::uint32_t seed = 1337;
  auto at = [&](S shape, float aniso, float angle, float x, float y) {
    const NoiseLayer l = fixed_cells([&](NoiseLayer& n) {
      n.shape = shape;
      n.anisotropy = aniso;
      n.angle = angle;
    });
    return sample(l, 0, 0, x, y, 0.5f, 1.0f);
  };
  auto gauss = [&](std::int32_t ix, std::int32_t iy) {
    return noise::gaussian(static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy), 0, seed, 0) * 0.45f;
  };
  // Streaks are 12 pixels wide; needles 28 wide and 1.2 high; anisotropy 1 stretches ×9.
  EXPECT_EQ(at(S::HorizontalStreak, 0, 0, 11, 3), gauss(0, 1));
  EXPECT_EQ(at(S::HorizontalStreak, 0, 0, 12, 3), gauss(1, 1));
  EXPECT_EQ(at(S::Needle, 0, 0, 30, 1), gauss(1, 0));
  EXPECT_EQ(at(S::Needle, 0, 0, 30, 1.2f), gauss(1, 1));
  EXPECT_EQ(at(S::Round, 1, 0, 17, 0), gauss(0, 0));
  EXPECT_EQ(at(S::Round, 1, 0, 18, 0), gauss(1, 0));
  // A quarter turn: p ≈ y, q ≈ −x; (5, 3) lands in cell (1, −3).
  EXPECT_EQ(at(S::Round, 0, 90, 5, 3), gauss(1, -3));
  // Clumped: sign(v) × |v|^0.55.
  const float v = gauss(2, 1);
  EXPECT_EQ(at(S::Clumped, 0, 0, 5, 3), std::copysign(std::pow(std::fabs(v), 0.55f), v));
}

TEST(GrainSample, ChannelSeedsAndCorrelation) {
  const std::uint32_t seed = 1337;
  auto g = [&](std::uint32_t s) { return noise::gaussian(2, 1, 0, s, 0) * 0.45f; };
  auto ch = [&](int c, float corr, noise::Shape shape = noise::Shape::Round) {
    const NoiseLayer l = fixed_cells([&](NoiseLayer& n) {
      n.channelCorrelation = corr;
      n.shape = shape;
    });
    return sample(l, c, 0, 5, 3, 0.5f, 1.0f);
  };
  EXPECT_EQ(ch(0, 0), g(seed));
  EXPECT_EQ(ch(1, 0), g(seed + 104729u));
  EXPECT_EQ(ch(2, 0), g(seed + 2u * 104729u));
  EXPECT_EQ(ch(2, 0.25f), 0.75f * g(seed + 2u * 104729u) + 0.25f * g(seed));
  EXPECT_EQ(ch(1, 1), g(seed));
  EXPECT_EQ(ch(1, 3), g(seed));  // clamped to 1
  EXPECT_EQ(ch(0, 1), g(seed));
  // Full correlation under clumped: channel 0 is shaped, the shared value is not.
  EXPECT_EQ(ch(1, 1, noise::Shape::Clumped), g(seed));
  EXPECT_NE(ch(0, 1, noise::Shape::Clumped), g(seed));
}

TEST(GrainBlend, ModesByHand) {
  using B = noise::BlendMode;
  const struct {
    B mode;
    float c, v, want;
  } cases[] = {
      {B::Add, 0.25f, 0.5f, 0.75f},        {B::Add, 2.0f, -0.5f, 1.5f},
      {B::Multiply, 0.5f, -1.0f, 0.0f},    {B::Multiply, 0.5f, 0.5f, 0.75f},
      {B::SoftLight, 0.5f, 0.0f, 0.5f},    {B::SoftLight, 0.5f, 1.0f, std::sqrt(0.5f)},
      {B::SoftLight, 0.5f, -1.0f, 0.25f},  {B::SoftLight, 0.5f, 9.0f, std::sqrt(0.5f)},
      {B::SoftLight, 0.25f, 1.0f, 0.5f},   {B::SoftLight, 1.5f, 0.7f, 1.5f},
      {B::SoftLight, -0.2f, -0.7f, -0.2f}, {B::SoftLight, 0.0f, 1.0f, 0.0f},
      {B::Overlay, 0.25f, 0.5f, 0.375f},   {B::Overlay, 0.75f, -0.5f, 0.625f},
      {B::Overlay, 1.3f, -0.9f, 1.3f},     {B::Overlay, -0.5f, 0.9f, -0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blend(c.mode, c.c, c.v), c.want) << static_cast<int>(c.mode) << " " << c.c << " " << c.v;
  }
  // Soft light's dark branch: D(0.2) = ((16·0.2 − 12)·0.2 + 4)·0.2.
  EXPECT_NEAR(blend(B::SoftLight, 0.2f, 1.0f), 0.448f, 1e-6f);
}

// Soft light as the W3C formula reads, with the grain mapped to b = v/2 + 1/2: the blend,
// which takes it in fewer steps, gives the same float for every pixel value and grain
// value of the sweep (the grain's floats of every binade, the pixel's around each edge of
// the formula, NaN, infinities and signed zeros).
TEST(GrainBlend, SoftLightIsTheW3CFormulaToTheBit) {
  const auto clamp = comparison_clamp;
  const auto reference = [&](float c, float v) {
    const float cc = clamp(c, 0.0f, 1.0f);
    const float b = clamp(v * 0.5f + 0.5f, 0.0f, 1.0f);
    const float dark = cc - (1.0f - cc) * (cc * (1.0f - 2.0f * b));
    const float poly = ((16.0f * cc - 12.0f) * cc + 4.0f) * cc;
    const float d = cc <= 0.25f ? poly : std::sqrt(cc);
    const float light = cc + (2.0f * b - 1.0f) * (d - cc);
    const float r = b <= 0.5f ? dark : light;
    return c + (r - cc);
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  std::vector<float> pixels = {0.0f, -0.0f, -0.2f, 1e-30f, 0.1f, 0.25f, 0.3f, 0.5f, 0.7f,
                               1.0f, 1.5f, inf, -inf, nan};
  for (const float edge : {0.0f, 0.25f, 0.5f, 1.0f}) {
    for (const float to : {-inf, inf}) {
      float x = edge;
      for (int k = 0; k < 3; ++k) pixels.push_back(x = std::nextafter(x, to));
    }
  }
  const std::vector<float> grains = float_sweep(
      4099, {0.0f, -0.0f, inf, -inf, nan, -1.0f, 1.0f, std::nextafter(-1.0f, 0.0f),
             std::nextafter(-1.0f, -2.0f), std::nextafter(1.0f, 2.0f),
             std::nextafter(1.0f, 0.0f), std::numeric_limits<float>::denorm_min(),
             -std::numeric_limits<float>::denorm_min()});
  long mismatches = 0;
  for (const float c : pixels) {
    for (const float v : grains) {
      const float want = reference(c, v);
      const float got = blend(noise::BlendMode::SoftLight, c, v);
      if (!same_float(got, want) && ++mismatches <= 5) {
        ADD_FAILURE() << "c " << c << " v " << v << ": " << got << " for " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GrainTime, StepsFollowSpeedAndHeldFrames) {
  const struct {
    float speed;
    std::uint32_t hold;
    std::int64_t frame;
    std::uint32_t t;
  } cases[] = {{1, 1, 5, 5},  {1, 2, 5, 2},  {1, 2, 4, 2}, {0, 1, 9, 0}, {-3, 1, 9, 0},
               {1, 0, 3, 3},  {2.5f, 1, 3, 7}, {1, 3, -1, 0xFFFFFFFFu},
               {1e30f, 1, 5, 0x7FFFFFFFu}};
  for (const auto& c : cases) {
    const NoiseLayer l = layer_with([&](NoiseLayer& n) {
      n.temporalSpeed = c.speed;
      n.holdFrames = c.hold;
    });
    EXPECT_EQ(time_step(l, c.frame), c.t) << c.speed << " " << c.hold << " " << c.frame;
  }
}

// The values the CPU rows and the OpenCL kernel read: every limit applied once, here.
TEST(GrainValues, HoldTheFrameValuesWithTheirLimits) {
  NoiseLayer l;
  l.intensity = 0.5f;
  l.scale = 2.0f;
  l.perChannelSize = {1.0f, 0.01f, 3.0f};
  l.anisotropy = 2.0f;  // acts as 1: stretch 9
  l.angle = 90.0f;
  l.holdFrames = 0;  // acts as 1
  l.temporalSpeed = 1.5f;
  l.monochrome = 1.5f;
  l.channelCorrelation = -0.5f;
  l.distribution = noise::Distribution::Fbm;
  l.placement = noise::Placement::Custom;
  l.blend = noise::BlendMode::Multiply;
  l.customInvert = true;
  l.octaves = 0;
  GrainValues v = frame_values(l, 1000, 500, 7, 1.5f);
  EXPECT_EQ(v.strength, 0.75f);
  EXPECT_EQ(v.sin_a, 1.0f);
  EXPECT_LT(std::fabs(v.cos_a), 1e-7f);
  // Cells of 2 × (1, 0.05, 3) pixels on the 1000-pixel long side, stretched nine times.
  EXPECT_EQ(v.den_x[0], 18.0f);
  EXPECT_EQ(v.den_x[1], std::nextafter(0.9f, 1.0f));
  EXPECT_EQ(v.den_x[2], 54.0f);
  EXPECT_EQ(v.den_y[0], 2.0f);
  EXPECT_EQ(v.den_y[1], 0.1f);
  EXPECT_EQ(v.den_y[2], 6.0f);
  EXPECT_EQ(v.t, 10u);
  EXPECT_EQ(v.mono, 1.0f);
  EXPECT_EQ(v.corr, 0.0f);
  EXPECT_EQ(v.seed, 1337u);
  EXPECT_EQ(v.seed_c[1], 1337u + 104729u);
  EXPECT_EQ(v.seed_c[2], 1337u + 2 * 104729u);
  EXPECT_EQ(v.octaves, 2u);
  EXPECT_EQ(v.distribution, 4u);
  EXPECT_EQ(v.placement, 4u);
  EXPECT_EQ(v.blend, 3u);
  EXPECT_EQ(v.invert, 1u);
  EXPECT_EQ(v.rise0, -0.25f);
  EXPECT_EQ(v.rise1, 0.25f);
  EXPECT_EQ(v.fall0, 0.75f);
  EXPECT_EQ(v.fall1, 1.25f);
  // Without scaling with the image the base is scale + scale, at least 0.35; a needle's
  // cells are 14 × 0.6; full correlation shares the layer's seed; the softness is at
  // least 0.0001.
  l.scaleWithImage = false;
  l.scale = 0.1f;
  l.anisotropy = 0.0f;
  l.shape = noise::Shape::Needle;
  l.temporalSpeed = -1.0f;  // acts as 0
  l.channelCorrelation = 1.0f;
  l.customSoftness = 0.0f;
  v = frame_values(l, 1000, 500, 7, 1.0f);
  EXPECT_EQ(v.den_x[0], 0.35f * 14.0f);
  EXPECT_EQ(v.den_y[0], 0.35f * 0.6f);
  EXPECT_EQ(v.t, 0u);
  EXPECT_EQ(v.seed_c[2], 1337u);
  EXPECT_EQ(v.rise1, 0.0001f);
  EXPECT_EQ(v.fall0, 1.0f - 0.0001f);
}

// The mask of grain everywhere as its formula reads, each zone's position clamped to
// 0..1: the mask, which leaves out the clamps that cannot act, gives the same float for
// every luminance of the sweep (every binade, both signs, NaN, infinities, signed zeros).
TEST(GrainWeight, EverywhereIsItsFormulaToTheBit) {
  const auto clamp = comparison_clamp;
  const auto smooth = [](float a) { return (a * a) * (3.0f - (a + a)); };
  const float inf = std::numeric_limits<float>::infinity();
  // The zone amounts of a film look, the zones' ends, a highlight amount that takes the
  // sums near overflow and ones that leave products subnormal: each in both forms, over
  // the sweep and every float within 2^16 of 0.5 and of 1 (where a smooth step rounded
  // past 1 would show).
  std::vector<float> lumas = {0.0f, -0.0f, 0.5f, 1.0f, inf, -inf, std::nanf("")};
  for (const float edge : {0.5f, 1.0f}) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(edge);
    for (std::uint32_t k = 1; k <= 0x10000; ++k) {
      lumas.push_back(std::bit_cast<float>(bits - k));
      lumas.push_back(std::bit_cast<float>(bits + k));
    }
  }
  lumas = float_sweep(997, lumas);
  const struct {
    float shadow, midtone, highlight;
  } amounts[] = {{0.7f, 0.85f, 0.25f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 3e38f},
                 {1e-45f, 0.0f, 1.0f}};
  for (const auto& a : amounts) {
    const auto reference = [&](float luma) {
      const float l = clamp(luma, 0.0f, 1.0f);
      const float ws = 1.0f - smooth(clamp(l + l, 0.0f, 1.0f));
      const float wh = smooth(clamp((l - 0.5f) + (l - 0.5f), 0.0f, 1.0f));
      const float wm0 = (1.0f - ws) - wh;
      const float wm = wm0 > 0.0f ? wm0 : 0.0f;
      return (ws * a.shadow + wm * a.midtone) + wh * a.highlight;
    };
    GrainValues v = derive_values(layer_with([](NoiseLayer&) {}), 1.0f, 0, 1.0f);
    v.shadow = a.shadow;
    v.midtone = a.midtone;
    v.highlight = a.highlight;
    const GrainFrame g = prepare(v);
    long mismatches = 0;
    for (const float luma : lumas) {
      const float want = reference(luma);
      for (const float got : {luminance_weight(g, luma), luminance_weight<true>(g, luma)}) {
        if (!same_float(got, want) && ++mismatches <= 5) {
          ADD_FAILURE() << a.highlight << " luma " << luma << ": " << got << " for " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << a.shadow << " " << a.midtone << " " << a.highlight;
  }
}

// A frame whose mask weighs every pixel skips the per-pixel cut-off: every luminance
// (one float in 101 of 0..1, the ends, and what the clamp takes to them) must then weigh
// more than the cut-off or be NaN, with each zone amount at either end of its range; a
// frame with an amount outside it, or a mask of one zone, keeps the test.
TEST(GrainWeight, AFrameThatWeighsEveryPixelLeavesNoneAtTheCutoff) {
  std::vector<float> lumas = {-0.0f, -1.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 1e-45f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::nanf("")};
  for (std::uint32_t b = 0; b <= std::bit_cast<std::uint32_t>(1.0f); b += 101) {
    lumas.push_back(std::bit_cast<float>(b));
  }
  for (int zones = 0; zones < 9; ++zones) {
    GrainFrame g{};
    const float ends[2] = {0.01f, 1.0f};
    g.shadow = zones == 8 ? 0.75f : ends[zones & 1];
    g.midtone = zones == 8 ? 0.7f : ends[(zones >> 1) & 1];
    g.highlight = zones == 8 ? 0.3f : ends[(zones >> 2) & 1];
    ASSERT_TRUE(weighs_every_pixel(g.placement_kind(), g.shadow, g.midtone, g.highlight)) << zones;
    for (const float luma : lumas) {
      ASSERT_FALSE(luminance_weight(g, luma) <= kWeightCutoff) << zones << " at " << luma;
    }
  }
  using P = noise::Placement;
  const struct {
    P placement;
    float shadow, midtone, highlight;
  } kept[] = {{P::Everywhere, 0.0099f, 1.0f, 1.0f}, {P::Everywhere, 1.0f, 1.01f, 1.0f},
              {P::Everywhere, 1.0f, 1.0f, std::nanf("")}, {P::Shadows, 1.0f, 1.0f, 1.0f},
              {P::Custom, 1.0f, 1.0f, 1.0f}};
  for (const auto& k : kept) {
    EXPECT_FALSE(weighs_every_pixel(k.placement, k.shadow, k.midtone, k.highlight))
        << static_cast<int>(k.placement) << " " << k.shadow << " " << k.midtone << " "
        << k.highlight;
  }
}

// The frame a layer should give, pixel by pixel through the per-element functions
// without any of the row loop's shortcuts.
ImageBuf reference(const ImageBuf& src, const NoiseLayer& l, std::int64_t frame, float amount) {
  ImageBuf out = src;
  const float long_side = static_cast<float>(std::max(src.width, src.height));
  const GrainFrame g = prepare(derive_values(l, long_side, time_step(l, frame), amount));
  for (std::size_t y = 0; y < src.height; ++y) {
    for (std::size_t x = 0; x < src.width; ++x) {
      float* px = out.data.data() + out.pixel_index(x, y);
      const float luma = (px[0] * 0.299f + px[1] * 0.587f) + px[2] * 0.114f;
      const float w = luminance_weight(l, luma);
      if (w <= 1e-5f) continue;
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      float s[3];
      for (int c = 0; c < 3; ++c) s[c] = sample(l, c, g.t, fx, fy, luma, long_side);
      const float mono = num::clamp(l.monochrome, 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        const float gc = mono >= 1.0f ? s[0] : s[0] * mono + s[c] * (1.0f - mono);
        px[c] = blend(l.blend, px[c], ((w * (amount * l.intensity)) * l.perChannelIntensity[c]) * gc);
      }
    }
  }
  return out;
}

// The mask's and the blend's plain forms (kn_grain_weight_everywhere; no intensity, soft
// light's v + 1 unclamped) are taken only where they change nothing: the mask
// everywhere with finite amounts whose sign bits are clear, every intensity 1 and every
// grain value in -1..1.
TEST(GrainBlend, PlainFormsOnlyWhereTheyChangeNothing) {
  using D = noise::Distribution;
  using P = noise::Placement;
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float intensity, amount, shadow, highlight;
    D distribution;
    P placement;
    float channel1;
    bool plain;
  } cases[] = {
      {0.019f, 1.0f, 0.75f, 0.3f, D::Gaussian, P::Everywhere, 1.0f, true},
      {-0.3f, 1.0f, 0.0f, 1.0f, D::Gaussian, P::Everywhere, 1.0f, true},
      // Strength × weight × 3 just above 1: the amount, and a highlight amount above 1.
      {0.3f, 1.12f, 1.0f, 1.0f, D::Gaussian, P::Everywhere, 1.0f, false},
      {0.2f, 1.0f, 1.0f, 1.7f, D::Gaussian, P::Everywhere, 1.0f, false},
      {0.019f, 1.0f, 1.0f, inf, D::Gaussian, P::Everywhere, 1.0f, false},
      {0.019f, 1.0f, -0.0f, 0.3f, D::Gaussian, P::Everywhere, 1.0f, false},
      {0.019f, 1.0f, 1.0f, std::nanf(""), D::Gaussian, P::Everywhere, 1.0f, false},
      {0.019f, 1.0f, 1.0f, 0.3f, D::Gaussian, P::Shadows, 1.0f, false},
      {0.019f, 1.0f, 1.0f, 0.3f, D::Gaussian, P::Everywhere, 0.5f, false},
      {0.019f, 1.0f, 1.0f, 0.3f, D::PoissonLike, P::Everywhere, 1.0f, false},
      {0.019f, 1.0f, 1.0f, 0.3f, D::Uniform, P::Everywhere, 1.0f, false},
  };
  for (const auto& c : cases) {
    NoiseLayer l;
    l.intensity = c.intensity;
    l.distribution = c.distribution;
    l.placement = c.placement;
    l.perChannelIntensity = {1.0f, c.channel1, 1.0f};
    GrainValues v = derive_values(l, 1920.0f, 0, c.amount);
    v.shadow = c.shadow;  // past the recipe's own limits
    v.highlight = c.highlight;
    EXPECT_EQ(prepare(v).plain, c.plain) << c.intensity << " " << c.amount << " " << c.shadow
                                         << " " << c.highlight << " " << c.channel1;
  }
  // The most a gaussian grain value can reach, the deviate of the least u1.
  const float most = std::sqrt(-2.0f * std::log(1e-7f)) * 0.45f;
  EXPECT_LT(most, kGaussianGrainMost);
}

// The lane paths this processor can run, narrowest first.
std::vector<lanes::Path> runnable_paths() { return lanes::paths(); }

TEST(GrainApply, RowLoopEqualsThePerPixelFunctions) {
  using D = noise::Distribution;
  using S = noise::Shape;
  // How a frame's gaussians are drawn: each pixel its own (the lattice rotated, or a
  // distribution without gaussians), or once per lattice row, each channel either cell
  // after cell or, where its cells are narrower than a pixel, per pixel column.
  enum Plan { kDirect, kCells, kColumnsToo };
  const struct {
    NoiseLayer l;
    Plan plan;
  } cases[] = {
      // Scaled with this 67-pixel frame, cells 0.35 pixels wide (the least): per column.
      {layer_with([](NoiseLayer& l) { l.monochrome = 0.9f; l.scale = 0.55f; }), kColumnsToo},
      {layer_with([](NoiseLayer& l) { l.shape = S::Clumped; l.monochrome = 0.8f; l.scale = 3.0f; }), kColumnsToo},
      {layer_with([](NoiseLayer& l) { l.distribution = D::Uniform; l.angle = 30; l.anisotropy = 0.5f; l.blend = noise::BlendMode::Overlay; }), kDirect},
      {layer_with([](NoiseLayer& l) { l.distribution = D::PoissonLike; l.monochrome = 0.0f; l.channelCorrelation = 0.6f; l.blend = noise::BlendMode::Add; }), kColumnsToo},
      {layer_with([](NoiseLayer& l) { l.distribution = D::SaltPepper; l.monochrome = 0.3f; l.channelCorrelation = 0.5f; l.blend = noise::BlendMode::Multiply; }), kDirect},
      {layer_with([](NoiseLayer& l) { l.distribution = D::Fbm; l.octaves = 4; l.shape = S::Needle; l.angle = -70; l.placement = noise::Placement::Midtones; }), kDirect},
      {layer_with([](NoiseLayer& l) { l.shape = S::HorizontalStreak; l.perChannelSize = {1.0f, 2.0f, 0.01f}; l.monochrome = 0.5f; l.perChannelIntensity = {1.0f, 0.0f, 2.0f}; }), kColumnsToo},
      // Cells of 1.5 × 1.5 pixels, clumped, correlated: whole values per cell.
      {fixed_cells([](NoiseLayer& l) { l.scale = 0.75f; l.shape = S::Clumped; l.monochrome = 0.85f; l.channelCorrelation = 0.4f; }), kCells},
      // Cells exactly a pixel wide and tall, one channel.
      {fixed_cells([](NoiseLayer& l) { l.scale = 0.5f; l.monochrome = 1.0f; l.placement = noise::Placement::Shadows; }), kCells},
      // Poisson-like: per cell the two gaussians, per pixel the rest; cells of several
      // sizes, taller than a block of rows.
      {fixed_cells([](NoiseLayer& l) { l.distribution = D::PoissonLike; l.scale = 5.0f; l.perChannelSize = {1.0f, 1.7f, 0.2f}; l.monochrome = 0.2f; l.channelCorrelation = 0.7f; l.blend = noise::BlendMode::Overlay; }), kCells},
      // A streak: wide, flat cells.
      {fixed_cells([](NoiseLayer& l) { l.shape = S::HorizontalStreak; l.scale = 0.3f; l.monochrome = 0.0f; l.channelCorrelation = 1.0f; }), kCells},
      // A channel's cells narrower than a pixel, clumped, correlated: that channel per
      // column, the others cell after cell.
      {fixed_cells([](NoiseLayer& l) { l.perChannelSize = {1.0f, 0.2f, 1.0f}; l.monochrome = 0.5f; l.shape = S::Clumped; l.channelCorrelation = 0.3f; }), kColumnsToo},
      // Channel 0 per column, channels 1 and 2 cell after cell in cells of their own.
      {fixed_cells([](NoiseLayer& l) { l.scale = 0.75f; l.perChannelSize = {0.2f, 1.0f, 1.0f}; l.monochrome = 0.4f; }), kColumnsToo},
      // Every channel's cells narrower than a pixel, as the film looks' at 1920 wide.
      {fixed_cells([](NoiseLayer& l) { l.scale = 0.45f; l.shape = S::Clumped; l.monochrome = 0.85f; l.shadowAmount = 0.7f; l.highlightAmount = 0.25f; }), kColumnsToo},
      // Shadows all but without grain: the darkest pixels weigh under the cut-off and
      // keep their values.
      {fixed_cells([](NoiseLayer& l) { l.scale = 0.75f; l.shadowAmount = 1e-6f; l.monochrome = 0.9f; }), kCells},
      // Rotated by a full turn: the sine is not zero, so not the unrotated cells.
      {fixed_cells([](NoiseLayer& l) { l.angle = 360.0f; l.monochrome = 0.5f; }), kDirect},
      // Grain as weak as the factory looks', blended in its plain form: cell after cell,
      // and per column clumped.
      {fixed_cells([](NoiseLayer& l) { l.intensity = 0.02f; l.scale = 0.55f; l.monochrome = 0.9f; l.shadowAmount = 0.75f; l.midtoneAmount = 0.7f; l.highlightAmount = 0.3f; }), kCells},
      {layer_with([](NoiseLayer& l) { l.intensity = 0.09f; l.scale = 3.0f; l.shape = S::Clumped; l.monochrome = 0.85f; l.channelCorrelation = 0.5f; }), kColumnsToo},
  };
  // A narrow picture of many rows, and a wide one whose lattice rows are drawn in more
  // than one block of 256 values.
  for (ImageBuf src : {ramp(67, 41), ramp(601, 3)}) {
    src.data[5 * 4] = std::nanf("");  // a NaN pixel is grained like any other
    src.data[9 * 4 + 1] = 40.0f;
    const float long_side = static_cast<float>(std::max(src.width, src.height));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const NoiseLayer& l = cases[i].l;
      const ImageBuf want = reference(src, l, 9, 1.5f);
      ImageBuf img = src;
      apply(img, l, ModuleCall::at(1.5f, 9, 30.0f));
      EXPECT_NE(img.data, src.data) << src.width << " " << i;
      EXPECT_EQ(std::memcmp(img.data.data(), want.data.data(), img.data.size() * 4), 0)
          << src.width << " " << i;
      // Every lane path, the rows in blocks of a few, with the columns and (the same
      // pixels) each pixel drawing its own.
      const GrainFrame g = prepare(derive_values(l, long_side, time_step(l, 9), 1.5f));
      GrainColumns columns;
      plan_columns(g, src.width, columns);
      const bool any_per_column =
          columns.per_column[0] || columns.per_column[1] || columns.per_column[2];
      const Plan plan = columns.empty() ? kDirect : (any_per_column ? kColumnsToo : kCells);
      // The plans named are the narrow picture's (cells sized by the picture grow with it).
      if (src.width == 67) {
        EXPECT_EQ(plan, cases[i].plan) << i;
      }
      for (const lanes::Path path : runnable_paths()) {
        for (const bool cells : {false, true}) {
          ImageBuf rows = src;
          for (std::size_t y = 0; y < rows.height; y += 7) {
            grain_rows(g, cells ? columns : GrainColumns{}, rows.data.data() + y * rows.width * 4,
                       rows.width, y, std::min<std::size_t>(y + 7, rows.height), path);
          }
          EXPECT_EQ(std::memcmp(rows.data.data(), want.data.data(), rows.data.size() * 4), 0)
              << src.width << " " << i << " " << static_cast<int>(path) << " " << cells;
        }
      }
    }
  }
}

TEST(GrainApply, NothingHappensAtRest) {
  const ImageBuf src = ramp(9, 4);
  const struct {
    NoiseLayer l;
    float amount;
  } cases[] = {{NoiseLayer{}, 1.0f}, {layer_with([](NoiseLayer&) {}), 1e-6f},
               {layer_with([](NoiseLayer& l) { l.intensity = 1e-6f; }), 2.0f}};
  for (const auto& c : cases) {
    ImageBuf img = src;
    apply(img, c.l, ModuleCall::at(c.amount, 0, 30.0f));
    EXPECT_EQ(img.data, src.data);
  }
  ImageBuf empty(0, 0, Space::Encoded);
  apply(empty, layer_with([](NoiseLayer&) {}), ModuleCall::at(1.0f, 0, 30.0f));
}

TEST(GrainApply, MonochromeGivesEveryChannelTheSameGrainScaledPerChannel) {
  const NoiseLayer l = layer_with([](NoiseLayer& n) {
    n.blend = noise::BlendMode::Add;
    n.perChannelIntensity = {1.0f, 1.0f, 0.0f};
  });
  ImageBuf img(31, 7, Space::Encoded);
  for (float& v : img.data) v = 0.5f;
  apply(img, l, ModuleCall::at(1.0f, 2, 30.0f));
  int changed = 0;
  for (std::size_t i = 0; i < img.data.size(); i += 4) {
    EXPECT_EQ(img.data[i], img.data[i + 1]);
    EXPECT_EQ(img.data[i + 2], 0.5f);
    EXPECT_EQ(img.data[i + 3], 0.5f);
    changed += img.data[i] != 0.5f;
  }
  EXPECT_GT(changed, 150);
}

TEST(GrainApply, TonalMaskDecidesWhichPixelsChange) {
  ImageBuf img(16, 2, Space::Encoded);  // black, alpha 1
  for (std::size_t i = 3; i < img.data.size(); i += 4) img.data[i] = 1.0f;
  ImageBuf high = img;
  const NoiseLayer shadows = layer_with([](NoiseLayer& n) {
    n.placement = noise::Placement::Shadows;
    n.shadowAmount = 0.5f;
    n.blend = noise::BlendMode::Add;
  });
  apply(img, shadows, ModuleCall::at(1.0f, 0, 30.0f));
  const float g0 = sample(shadows, 0, 0, 3, 1, 0.0f, 16.0f);
  EXPECT_EQ(img.data[img.pixel_index(3, 1)], (0.5f * (1.0f * 0.5f)) * 1.0f * g0);
  NoiseLayer highlights = shadows;
  highlights.placement = noise::Placement::Highlights;
  const std::vector<float> before = high.data;
  apply(high, highlights, ModuleCall::at(1.0f, 0, 30.0f));
  EXPECT_EQ(high.data, before);
}

TEST(GrainApply, GrainFollowsFramesOnlyThroughTheTimeStep) {
  const NoiseLayer still = fixed_cells([](NoiseLayer& n) { n.temporalSpeed = 0.0f; });
  const NoiseLayer held = fixed_cells([](NoiseLayer& n) { n.holdFrames = 2; });
  auto render = [](const NoiseLayer& l, std::int64_t frame, std::size_t w, std::size_t h) {
    ImageBuf img = ramp(w, h);
    apply(img, l, ModuleCall::at(1.0f, frame, 30.0f));
    return img;
  };
  EXPECT_EQ(render(still, 0, 12, 5).data, render(still, 40, 12, 5).data);
  EXPECT_EQ(render(held, 2, 12, 5).data, render(held, 3, 12, 5).data);
  EXPECT_NE(render(held, 3, 12, 5).data, render(held, 4, 12, 5).data);
  // Without scaling with the image, a pixel's grain ignores the frame's size: the first
  // row of a one-row frame equals the first row of a taller, wider one (same source).
  ImageBuf one_row(12, 1, Space::Encoded);
  ImageBuf big(40, 9, Space::Encoded);
  for (std::size_t x = 0; x < 12; ++x) {
    for (std::size_t c = 0; c < 4; ++c) {
      one_row.data[x * 4 + c] = big.data[x * 4 + c] = 0.1f * static_cast<float>(c + x % 4);
    }
  }
  apply(one_row, still, ModuleCall::at(1.0f, 0, 30.0f));
  apply(big, still, ModuleCall::at(1.0f, 0, 30.0f));
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(one_row.data[i], big.data[i]);
}

TEST(GrainApply, ColumnsKeptFromTheFrameBeforeFollowEveryChange) {
  // Frame after frame on one thread, each changing one thing the lattice's columns depend
  // on (or only the time step, which they do not), in the direction in which the frame
  // before's columns fall short (a wider frame, more channels, a correlated channel,
  // other cells, other seeds): the columns kept from the frame before must give way to
  // the new frame's, which equals the per-pixel render.
  struct Step {
    std::size_t width;
    std::int64_t frame;
    std::function<void(NoiseLayer&)> edit;
  };
  const Step steps[] = {
      {61, 9, [](NoiseLayer&) {}},
      {61, 10, [](NoiseLayer&) {}},
      {67, 10, [](NoiseLayer&) {}},
      {67, 10, [](NoiseLayer& l) { l.monochrome = 0.5f; }},
      {67, 10, [](NoiseLayer& l) { l.channelCorrelation = 0.3f; }},
      {67, 10, [](NoiseLayer& l) { l.scale = 0.8f; }},
      {67, 10, [](NoiseLayer& l) { l.perChannelSize = {1.0f, 0.2f, 1.0f}; }},
      {67, 10, [](NoiseLayer& l) { l.seed = 7; }},
      {67, 10, [](NoiseLayer& l) { l.angle = 30.0f; }},
      {67, 10, [](NoiseLayer& l) { l.angle = 0.0f; }},
  };
  // Each step keeps the edits of the steps before it.
  NoiseLayer l = fixed_cells([](NoiseLayer& n) {
    n.scale = 0.75f;
    n.monochrome = 1.0f;
  });
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].edit(l);
    const ImageBuf src = ramp(steps[i].width, 9);
    const ImageBuf want = reference(src, l, steps[i].frame, 1.0f);
    ImageBuf img = src;
    apply(img, l, ModuleCall::at(1.0f, steps[i].frame, 30.0f));
    EXPECT_NE(img.data, src.data) << "step " << i;
    EXPECT_EQ(std::memcmp(img.data.data(), want.data.data(), img.data.size() * 4), 0)
        << "step " << i;
  }
}

TEST(GrainApply, BlocksOfRowsKeepLatticeRowsOnlyWithinTheirFrame) {
  // Lattice rows three pixels tall and blocks of five rows: most blocks begin inside a
  // lattice row the block before them ended in. Frames take turns block by block on one
  // thread, one of them from the bottom up; the last frame's block comes just before the
  // first frame's next, in the same lattice row of the same layer at another time step.
  // Each must equal the per-pixel render.
  const NoiseLayer tall = fixed_cells([](NoiseLayer& l) {
    l.scale = 1.5f;
    l.shape = noise::Shape::Clumped;
    l.monochrome = 0.6f;
  });
  const NoiseLayer columns = layer_with([](NoiseLayer& l) {
    l.monochrome = 0.9f;
    l.scale = 0.55f;
  });
  const struct {
    NoiseLayer l;
    std::size_t width;
    std::int64_t frame;
    bool upwards;
  } frames[] = {
      {tall, 67, 9, false}, {tall, 40, 9, false}, {columns, 67, 9, false},
      {tall, 67, 11, true}, {tall, 67, 10, false},
  };
  constexpr std::size_t kHeight = 23;
  constexpr std::size_t kBlock = 5;
  constexpr std::size_t kBlocks = (kHeight + kBlock - 1) / kBlock;
  std::vector<ImageBuf> images;
  std::vector<Rows> rows;
  for (const auto& f : frames) {
    images.push_back(ramp(f.width, kHeight));
    rows.push_back(*rows_of(f.l, ModuleCall::at(1.0f, f.frame, 30.0f), f.width, kHeight));
  }
  for (std::size_t k = 0; k < kBlocks; ++k) {
    for (std::size_t i = 0; i < std::size(frames); ++i) {
      const std::size_t b = frames[i].upwards ? kBlocks - 1 - k : k;
      const std::size_t y0 = b * kBlock;
      rows[i].run(images[i].data.data() + y0 * frames[i].width * 4, y0,
                  std::min(kHeight, y0 + kBlock));
    }
  }
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    const ImageBuf want =
        reference(ramp(frames[i].width, kHeight), frames[i].l, frames[i].frame, 1.0f);
    EXPECT_EQ(std::memcmp(images[i].data.data(), want.data.data(), want.data.size() * 4), 0)
        << "frame " << i;
  }
}

std::uint64_t checksum() {
  const NoiseLayer l = layer_with([](NoiseLayer& n) {
    n.monochrome = 0.7f;
    n.channelCorrelation = 0.3f;
    n.shape = noise::Shape::Clumped;
    n.angle = 12.0f;
  });
  ImageBuf img = ramp(1000, 37);
  apply(img, l, ModuleCall::at(1.3f, 11, 30.0f));
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (float v : img.data) {
    h ^= std::bit_cast<std::uint32_t>(v);
    h *= 0x100000001B3ull;
  }
  return h;
}

TEST(GrainThreadsChild, Render) {
  const char* n = std::getenv("KINORO_RENDER_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n))));
  std::printf("CHECKSUM %016llx\n", static_cast<unsigned long long>(checksum()));
}

std::string checksum_with(int threads) {
  const auto run = testutil::run_self("GrainThreadsChild.Render",
                                      "KINORO_RENDER_THREADS=" + std::to_string(threads));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t at = run.output.find("CHECKSUM ");
  return at == std::string::npos ? std::string() : run.output.substr(at + 9, 16);
}

TEST(GrainApply, OneAndEightWorkersRenderTheSameFrame) {
  const std::string one = checksum_with(1);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(one, checksum_with(8));
}

}  // namespace
}  // namespace kinoro::grain
