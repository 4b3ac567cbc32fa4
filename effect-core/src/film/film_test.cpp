#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "film_stages.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/testing/hand_over.h"

namespace kinoro::film {
namespace {

using kinoro::testing::expect_hand_over_as_whole;

FilmParams with_macros(float v) {
  FilmParams p;
  p.macro = {v, v, v, v, v, v, v, v};
  return p;
}

ImageBuf ramp(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = static_cast<float>(i % 29) / 20.0f - 0.2f;  // also outside 0..1
  }
  return img;
}

TEST(FilmResolve, AutomaticValuesFollowTheMacros) {
  const FilmResolved full = resolve(with_macros(1.0f));
  const FilmResolved want{1.0f,    0.8f - 0.25f, 0.03f + 0.01f, 0.8f,  1.0f,  0.85f - 0.25f, 0.09f + 0.03f,
                          0.00022f, 2.2f + 0.9f, 3.2f,          1.8f + 0.8f, 0.0022f + 0.0006f, 1.0f,
                          0.05f,    0.55f,       0.006f,        2.2f,  0.004f, 0.14f};
  EXPECT_EQ(full, want);
  EXPECT_FLOAT_EQ(full.halationThreshold, 0.55f);
  EXPECT_FLOAT_EQ(full.bloomRadius, 0.12f);
  EXPECT_FLOAT_EQ(full.scratchDrift, 0.0028f);

  // Halation, bloom and light leak are clamped; the radii and the rest take the raw slider.
  FilmParams over;
  over.macro.halation = 2.0f;
  over.macro.bloom = -1.0f;
  over.macro.lightLeak = 5.0f;
  over.macro.dust = 0.5f;
  over.macro.scratches = 2.0f;
  const FilmResolved r = resolve(over);
  EXPECT_EQ(r.halation, 1.0f);
  EXPECT_EQ(r.halationThreshold, 0.8f - 1.0f * 0.25f);
  EXPECT_EQ(r.halationRadius, 2.0f * 0.03f + 0.01f);
  EXPECT_FLOAT_EQ(r.halationRadius, 0.07f);
  EXPECT_EQ(r.bloom, 0.0f);
  EXPECT_EQ(r.bloomThreshold, 0.85f);
  EXPECT_EQ(r.bloomRadius, -1.0f * 0.09f + 0.03f);
  EXPECT_EQ(r.lightLeak, 1.0f);
  EXPECT_FLOAT_EQ(r.dustDensity, 0.000055f);
  EXPECT_FLOAT_EQ(r.dustSize, 2.0f);
  EXPECT_EQ(r.scratchCount, 6.4f);

  // An explicit value always wins, also against a zero macro.
  FilmParams set;
  set.advanced.halationWarmth = 0.5f;
  set.advanced.bloomThreshold = -3.0f;
  set.advanced.flickerDepth = 9.0f;
  const FilmResolved s = resolve(set);
  EXPECT_EQ(s.halationWarmth, 0.5f);
  EXPECT_EQ(s.halation, 0.0f);
  EXPECT_EQ(s.bloomThreshold, -3.0f);
  EXPECT_EQ(s.flickerDepth, 9.0f);
}

TEST(FilmPlan, WeaveFlickerAndRadiiAtKnownFrames) {
  FilmParams p = with_macros(1.0f);
  const FilmFrame fr = plan_frame(p, 0, 1.0f, 0.0f, 1920, 1080);
  EXPECT_EQ(fr.weavePx, (1.0f * 0.006f) * 1920.0f);
  EXPECT_FLOAT_EQ(fr.weavePx, 11.52f);
  EXPECT_TRUE(fr.weave);
  // At t = 0 the value noise is its lattice hash: 0.93158 for seed 35.
  EXPECT_NEAR(noise::hash01(0, 0, 0, 35, 0x5EA1), 0.93158f, 1e-5f);
  EXPECT_NEAR(fr.dx, fr.weavePx * 0.8632f, 1e-3f);
  // Jitter at frame 0 is about −0.2565; the wave at t = 0 is its lattice hash.
  const float jitter = 2.0f * noise::hash01(0, 0, 0, 35, 0xF11C) - 1.0f;
  EXPECT_NEAR(jitter, -0.2565f, 1e-4f);
  const float wave = 2.0f * noise::hash01(0, 0, 0, 35, 0xF11D) - 1.0f;
  EXPECT_EQ(fr.flickerGain, 1.0f + 1.0f * ((0.4f * jitter + 0.6f * wave) * 0.14f));
  EXPECT_EQ(fr.softRadius, 8u);  // round(7.68)
  EXPECT_EQ(fr.halationRadius, 77u);  // round(0.04 × 1920 = 76.8)
  EXPECT_EQ(fr.bloomRadius, 230u);    // round(230.4)
  EXPECT_EQ(fr.scratchCount, 3);

  const FilmFrame small = plan_frame(p, 0, 1.0f, 0.0f, 100, 60);
  EXPECT_EQ(small.softRadius, 0u);      // round(0.4)
  EXPECT_EQ(small.halationRadius, 4u);  // round(4)

  FilmParams tiny;
  tiny.macro.halation = 0.1f;
  tiny.advanced.halationRadius = 0.001f;  // a tenth of a pixel still blurs with radius 1
  const FilmFrame t = plan_frame(tiny, 0, 1.0f, 0.0f, 100, 100);
  EXPECT_EQ(t.halationRadius, 1u);

  FilmParams faint;
  faint.macro.gateWeave = 0.001f;
  const FilmFrame f = plan_frame(faint, 0, 1.0f, 0.0f, 1920, 1080);
  EXPECT_FALSE(f.weave);  // 0.01152 px
  EXPECT_NE(f.dx, 0.0f);  // still there for the scratches

  // Amount above 4 is used as 4; the counts round halves away from zero.
  EXPECT_EQ(plan_frame(p, 0, 10.0f, 0.0f, 64, 64).a, 4.0f);
  EXPECT_EQ(plan_frame(p, 0, 3.0f, 0.0f, 64, 64).a, 3.0f);
  FilmParams sc;
  sc.advanced.scratchCount = 2.5f;
  EXPECT_EQ(plan_frame(sc, 0, 1.0f, 0.0f, 64, 64).scratchCount, 3);
  EXPECT_EQ(plan_frame(p, 0, 0.1f, 0.0f, 64, 64).scratchCount, 0);
}

TEST(FilmPlan, LeakEventsRiseAndFallHalfACycleApart) {
  FilmParams p;
  p.macro.lightLeak = 1.0f;
  const FilmFrame at0 = plan_frame(p, 0, 1.0f, 0.0f, 64, 64);
  EXPECT_EQ(at0.events[0].phase, 0.0f);
  EXPECT_EQ(at0.events[0].strength, 0.0f);
  EXPECT_EQ(at0.events[1].index, 1);
  EXPECT_EQ(at0.events[1].phase, 0.5f);
  EXPECT_EQ(at0.events[1].envelope, 1.0f);

  const FilmFrame mid = plan_frame(p, 66, 1.0f, 2.75f, 64, 64);  // u = 0.5
  EXPECT_EQ(mid.events[0].envelope, 1.0f);
  EXPECT_EQ(mid.events[1].phase, 0.0f);
  EXPECT_EQ(mid.events[1].strength, 0.0f);

  // Seed 35: the events of cycles 0, 1 and 2 sit at the bottom, left and top edges.
  const std::int32_t want[3] = {kBottom, kLeft, kTop};
  for (int cycle = 0; cycle < 3; ++cycle) {
    const FilmFrame fr = plan_frame(p, 0, 1.0f, 5.5f * static_cast<float>(cycle) + 1.0f, 64, 64);
    EXPECT_EQ(fr.events[0].index, cycle);
    EXPECT_EQ(fr.events[0].edge, want[cycle]) << cycle;
  }
}

TEST(FilmPlan, APhaseOfOneEndsTheEventInsteadOfMakingNaN) {
  // sin(1 × single-precision π) is a tiny negative number; its power 1.6 is not a number.
  EXPECT_LT(std::sin(1.0f * 3.1415927f), 0.0f);
  EXPECT_EQ(leak_envelope(1.0f), 0.0f);
  EXPECT_EQ(leak_envelope(0.0f), 0.0f);
  EXPECT_EQ(leak_envelope(0.5f), 1.0f);
  EXPECT_EQ(leak_envelope(0.25f), std::pow(std::sin(0.25f * 3.1415927f), 1.6f));
}

TEST(FilmBlur, RunningBoxSumWithRepeatedEdges) {
  const std::vector<float> src = {0, 0, 9, 0, 0, 3, 0, 0};
  std::vector<float> dst(8);
  box_blur_h(src.data(), dst.data(), 8, 1 + 0, 1);
  EXPECT_EQ(dst, (std::vector<float>{0, 3, 3, 3, 1, 1, 1, 0}));
  // A radius beyond the width is limited to width − 1: every sample is (2·first + rest) / 3
  // at the start, and so on.
  const std::vector<float> two = {3, 6};
  std::vector<float> out(2);
  box_blur_h(two.data(), out.data(), 2, 1, 100);
  EXPECT_EQ(out, (std::vector<float>{(3.0f * 2 + 6) / 3, (3.0f * 2 + 6 + (6 - 3)) / 3}));
  // Vertical: the same along a column of a 2-wide plane.
  const std::vector<float> col = {0, 1, 0, 1, 9, 1, 0, 1, 0, 1};
  std::vector<float> vout(10);
  box_blur_v(col.data(), vout.data(), 2, 5, 1);
  EXPECT_EQ(vout, (std::vector<float>{0, 1, 3, 1, 3, 1, 3, 1, 0, 1}));
}

TEST(Film, NeutralSmallAndZeroAmountLeaveTheFrameBitForBit) {
  const struct {
    FilmParams p;
    std::size_t w, h;
    float amount;
  } cases[] = {
      {FilmParams{}, 32, 32, 1.0f},
      {with_macros(1e-6f), 32, 32, 1.0f},
      {with_macros(-1.0f), 32, 32, 1.0f},
      {with_macros(1.0f), 32, 32, 1e-6f},
      {with_macros(1.0f), 7, 100, 1.0f},
      {with_macros(1.0f), 100, 7, 1.0f},
  };
  for (const auto& c : cases) {
    ImageBuf img = ramp(c.w, c.h);
    const std::vector<float> before = img.data;
    render(img, c.p, 3, c.amount, 0.1f);
    EXPECT_EQ(img.data, before);
  }
}

// The bands that follow the module see every row finished, once each, whichever stage
// ends the module: the blur stream (with or without the softness) hands each on once,
// and the weave or the damage alone, or nothing at all, leave them to be handed on after
// the module. Each band's hand-over is summed and then overwritten, so a stage that still
// read or wrote a row after handing it on shows in the frame or in the sums.
TEST(Film, FollowingBandsGetEveryRowOnceFinished) {
  FilmParams soft = with_macros(1.0f);
  soft.advanced.softnessRadius = 0.01f;
  FilmParams glows;
  glows.macro.halation = 1.0f;
  glows.macro.bloom = 1.0f;
  glows.advanced.weaveAmount = 0.02f;
  FilmParams weave;
  weave.advanced.weaveAmount = 0.02f;
  FilmParams dust;
  dust.advanced.dustDensity = 0.01f;
  const struct {
    FilmParams p;
    std::size_t w, h, band;
    float amount;
    bool hands;
  } cases[] = {
      {soft, 150, 97, 7, 1.0f, true},           {soft, 64, 40, 16, 2.0f, true},
      {glows, 150, 97, 7, 1.0f, true},          {weave, 150, 97, 7, 1.0f, false},
      {dust, 60, 45, 16, 1.0f, false},          {FilmParams{}, 60, 45, 16, 1.0f, false},
      {soft, 7, 30, 4, 1.0f, false},            {soft, 150, 97, 200, 1.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " band " << c.band);
    expect_hand_over_as_whole(
        c.band, c.hands ? 1 : 0, [&] { return ramp(c.w, c.h); },
        [&](ImageBuf& img) { render(img, c.p, 9, c.amount, 0.4f); },
        [&](ImageBuf& img, Handoff& handoff) { render(img, c.p, 9, c.amount, 0.4f, &handoff); });
  }
}

TEST(Film, AnActiveBlockThatDrawsNothingStillClampsAndKeepsAlpha) {
  FilmParams p;
  p.advanced.halationWarmth = 0.5f;  // not neutral, but no stage runs
  ImageBuf img = ramp(8, 8);
  const ImageBuf before = img;
  render(img, p, 0, 1.0f, 0.0f);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    const float want = i % 4 == 3 ? before.data[i] : std::clamp(before.data[i], 0.0f, 1.0f);
    EXPECT_EQ(img.data[i], want) << i;
  }
  // Every stage on: R, G and B end within 0..1, alpha as it was.
  const ImageBuf src = ramp(40, 30);
  ImageBuf all = src;
  render(all, with_macros(1.0f), 12, 2.0f, 0.5f);
  for (std::size_t i = 0; i < all.data.size(); ++i) {
    if (i % 4 == 3) {
      EXPECT_EQ(all.data[i], src.data[i]);
    } else {
      EXPECT_GE(all.data[i], 0.0f);
      EXPECT_LE(all.data[i], 1.0f);
    }
  }
}

TEST(Film, WhiteFrameWithHalationStaysWhite) {
  FilmParams p;
  p.macro.halation = 1.0f;
  ImageBuf img(16, 16, Space::Encoded);
  for (float& v : img.data) v = 1.0f;
  render(img, p, 0, 1.0f, 0.0f);
  for (float v : img.data) EXPECT_EQ(v, 1.0f);
}

TEST(Film, APixelThatIsNotANumberAddsNoGlow) {
  FilmParams p;
  p.macro.halation = 1.0f;
  p.macro.bloom = 1.0f;
  ImageBuf img(16, 16, Space::Encoded);
  for (float& v : img.data) v = 0.9f;
  float* bad = img.data.data() + img.pixel_index(8, 8);
  bad[0] = bad[1] = bad[2] = NAN;
  render(img, p, 0, 1.0f, 0.0f);
  int nans = 0;
  for (float v : img.data) nans += std::isnan(v);
  EXPECT_EQ(nans, 3);  // the pixel itself keeps its NaN through the closing clamp
  EXPECT_TRUE(std::isnan(img.data[img.pixel_index(8, 8)]));
}

TEST(Film, FlickerScalesEveryPixelByOneGain) {
  FilmParams p;
  p.macro.flicker = 1.0f;
  ImageBuf img(8, 8, Space::Encoded);
  for (float& v : img.data) v = 0.5f;
  const FilmFrame fr = plan_frame(p, 5, 1.0f, 5.0f / 24.0f, 8, 8);
  render(img, p, 5, 1.0f, 5.0f / 24.0f);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    EXPECT_EQ(img.data[i], i % 4 == 3 ? 0.5f : std::clamp(0.5f * fr.flickerGain, 0.0f, 1.0f));
  }
}

TEST(Film, WholePixelWeaveShiftsTheFrame) {
  FilmParams p;
  p.advanced.weaveAmount = 1.0f;
  p.advanced.weaveSpeed = 0.0f;  // phase 0: the offsets are the lattice hashes
  const FilmFrame fr = plan_frame(p, 0, 1.0f, 0.0f, 16, 16);
  ImageBuf img(16, 16, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<float>(i % 64) / 64.0f;
  const ImageBuf src = img;
  render(img, p, 0, 1.0f, 0.0f);
  // Every output pixel reads the source at (x − dx, y − dy), limited to the frame.
  for (std::size_t y = 0; y < 16; ++y) {
    for (std::size_t x = 0; x < 16; ++x) {
      const float sx = std::clamp(static_cast<float>(x) - fr.dx, 0.0f, 15.0f);
      const float sy = std::clamp(static_cast<float>(y) - fr.dy, 0.0f, 15.0f);
      const auto x0 = static_cast<std::size_t>(sx), y0 = static_cast<std::size_t>(sy);
      if (sx != std::floor(sx) || sy != std::floor(sy)) continue;  // whole-pixel reads only
      EXPECT_EQ(img.data[img.pixel_index(x, y)], src.data[src.pixel_index(x0, y0)]);
    }
  }
}

// The weave's pixels taken for a group of rows at once, a vector of pixels at a time (as
// the softness's first pass takes them), on every vector path this processor has: every
// R, G and B sample is the one the weave gives that pixel alone. The shifts put vectors
// across the columns limited to the frame's edge, rows of a group on the same source
// rows, groups cut short by the frame's end and a frame whose width is not a whole
// number of vectors.
TEST(FilmWeave, GroupsOfRowsByVectorsMatchEachPixelAlone) {
  constexpr std::size_t w = 23, h = 21;
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = noise::hash01(static_cast<std::uint32_t>(i), 3, 1, 4, 1) * 1.4f - 0.2f;
  }
  // Each row's first sample is infinite: a read past the end of the row before, even with
  // a weight of 0, gives NaN there.
  for (std::size_t y = 0; y < h; ++y) {
    img.data[img.pixel_index(0, y)] = std::numeric_limits<float>::infinity();
  }
  const struct {
    float dx, dy;
    bool flicker;
  } cases[] = {
      {2.3f, 1.25f, false},   // both edges: the first columns and rows limited to 0
      {-3.6f, -2.5f, true},   // the last ones limited to the end
      {2.0f, 0.0f, true},     // whole pixels: weights of 0
      {30.0f, 25.0f, false},  // past the frame: every pixel reads the edge
      {0.4f, 9.75f, true},
  };
  std::vector<lanes::Path> paths = lanes::paths(lanes::Path::Four);
  for (const auto& c : cases) {
    FilmFrame fr;
    fr.width = w;
    fr.height = h;
    fr.weave = true;
    fr.dx = c.dx;
    fr.dy = c.dy;
    fr.flicker = c.flicker;
    fr.flickerGain = 0.83f;
    const WeaveRows rows(img.data.data(), fr);
    for (const lanes::Path path : paths) {
      std::size_t wrong = 0, checked = 0;
      lanes::on_widest_path(path, [&](auto lane) __attribute__((always_inline)) {
        using V = typename decltype(lane)::type;
        constexpr std::size_t n = lanes::kWidth<V>;
        if constexpr (n >= 4) {
          for (std::size_t y0 = 0; y0 < h; y0 += n) {
            const std::size_t count = std::min(n, h - y0);
            WeaveRows::Line lines[n];
            for (std::size_t k = 0; k < count; ++k) lines[k] = rows.line(y0 + k);
            for (std::size_t x = 0; x + n / 4 <= w; x += n / 4) {
              V v[n];
              rows.pixels<V>(lines, count, x, v);
              for (std::size_t k = 0; k < count; ++k) {
                for (std::size_t j = 0; j < n; ++j) {
                  if (j % 4 == 3) continue;
                  const float want = rows.sample(lines[k], x + j / 4, j % 4);
                  wrong += std::bit_cast<std::uint32_t>(v[k][j]) !=
                           std::bit_cast<std::uint32_t>(want);
                  ++checked;
                }
              }
            }
          }
        }
      });
      EXPECT_EQ(wrong, 0u) << "dx " << c.dx << " dy " << c.dy << " path " << static_cast<int>(path);
      EXPECT_GT(checked, 0u);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KINORO_FILM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KINORO_FILM_TEST_SANITIZED 1
#endif
#endif
#ifdef KINORO_FILM_TEST_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Thousands of scratches as wide as the frame: the plan of the frame grows with their
// number, not with their width or their length. It is built in a child process whose
// address space is limited to what it maps already and 256 MiB more.
TEST(FilmDamageDeathTest, ManyWideScratchesPlanInLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own mappings make an address-space limit meaningless";
  FilmParams p;
  p.advanced.scratchCount = 8000.0f;
  p.advanced.scratchWidth = 1e6f;  // every scratch crosses the whole frame
  const FilmFrame fr = plan_frame(p, 3, 1.0f, 0.5f, 8192, 16);
  ASSERT_EQ(fr.scratchCount, 8000);
  EXPECT_EXIT(
      {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (std::size_t{256} << 20);
        setrlimit(RLIMIT_AS, &lim);
        const Damage damage(fr);
        std::exit(damage.clamps_only(8) ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Film, HugeValuesAreLimitedToTheFrame) {
  FilmParams p;
  p.advanced.scratchCount = 4.0f;
  p.advanced.scratchWidth = 1e30f;
  p.advanced.scratchDrift = 1e30f;
  p.advanced.dustDensity = 1e30f;
  p.advanced.dustSize = 1e6f;
  p.advanced.softnessRadius = 1e30f;
  p.advanced.halationRadius = INFINITY;
  p.advanced.bloomRadius = 1e30f;
  p.advanced.weaveAmount = 1e30f;
  p.macro = {1, 1, 1, 1, 1, 1, 1, 1};
  FilmParams dust_only;
  dust_only.advanced.dustDensity = 1.0f;
  dust_only.advanced.dustSize = 40.0f;  // specks wider than the frame
  for (const FilmParams& q : {p, dust_only}) {
    ImageBuf img = ramp(300, 200);
    const ImageBuf before = img;
    render(img, q, 9, 2.0f, 0.3f);
    for (std::size_t i = 3; i < img.data.size(); i += 4) ASSERT_EQ(img.data[i], before.data[i]);
  }
}

// However many scratches a block asks for, a frame plans at most one per column (and at
// least kScratchLayers), and draws them only while their columns add up to kScratchLayers
// of the widest, so a count of a billion plans no more memory than the frame's columns and
// a million costs no more time. The sliders' most, 3.2 at amount 2, is untouched.
TEST(Film, ScratchCountsAreBoundedByTheFrame) {
  struct Case {
    float count;
    std::size_t width;
    std::int32_t planned;
  };
  const Case cases[] = {
      {3.2f, 8, 6},  {3.2f, 1920, 6},         {1e9f, 1920, 1920}, {INFINITY, 1920, 1920},
      {1e9f, 8, 16}, {1e38f, 100000, 100000}, {-1e9f, 64, -2000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " at width " << c.width);
    FilmParams p;
    p.advanced.scratchCount = c.count;
    EXPECT_EQ(plan_frame(p, 3, 2.0f, 0.5f, c.width, 64).scratchCount, c.planned);
  }
  // Scratches wider than the frame each span its width and four: the first kScratchLayers
  // of them are drawn, whatever the count beyond.
  const auto rendered = [](float count) {
    FilmParams p;
    p.advanced.scratchCount = count;
    p.advanced.scratchWidth = 1e30f;
    ImageBuf img = ramp(40, 30);
    render(img, p, 5, 1.0f, 0.2f);
    return img.data;
  };
  const auto layers = static_cast<float>(kScratchLayers);
  EXPECT_EQ(rendered(1e9f), rendered(layers));
  EXPECT_NE(rendered(layers), rendered(layers - 1.0f));
}

}  // namespace
}  // namespace kinoro::film
