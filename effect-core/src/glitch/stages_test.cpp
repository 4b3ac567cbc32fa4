// Each stage on small frames whose results can be worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "glitch_run.h"
#include "kinoro/glitch/glitch.h"

namespace kinoro::glitch {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A frame whose R, G and B all hold `value(x, y)` and alpha 0.5.
template <class V>
ImageBuf grey(std::size_t W, std::size_t H, V value) {
  ImageBuf img(W, H, Space::Encoded);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = p[1] = p[2] = value(x, y);
      p[3] = 0.5f;
    }
  return img;
}

Context run_for(const GlitchParams& p, std::size_t W, std::size_t H, float amount, std::int64_t frame,
            float fps = 30.0f) {
  Context r;
  r.E = resolve(p);
  r.a = std::min(amount, kMaxAmount);
  r.seed = p.seed;
  r.F = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame));
  r.T = static_cast<float>(frame) / fps;
  r.W = W;
  r.H = H;
  r.Wf = static_cast<float>(W);
  r.Hf = static_cast<float>(H);
  return r;
}

TEST(GlitchRect, ShiftRectWrapsAndClips) {
  constexpr std::size_t W = 4, H = 3;
  const ImageBuf src = grey(W, H, [](std::size_t x, std::size_t y) { return float(10 * y + x); });
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    std::uint64_t x0, y0, rw, rh;
    std::int32_t dx, dy;
    float want[H][W];
  } cases[] = {
      // Right by one, the last column coming in at the left.
      {0, 0, 4, 3, 1, 0, {{3, 0, 1, 2}, {13, 10, 11, 12}, {23, 20, 21, 22}}},
      // Down by one (and a negative vertical wrap), only rows 1 and 2.
      {0, 1, 9, 9, 0, -1, {{0, 1, 2, 3}, {20, 21, 22, 23}, {0, 1, 2, 3}}},
      // A displacement of the full width changes nothing; −2^31 is a multiple of 4 and
      // 2 more than a multiple of 3, computed without overflow.
      {0, 0, 4, 3, 4, 0, {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}}},
      {0, 0, 4, 3, kMin, kMin, {{20, 21, 22, 23}, {0, 1, 2, 3}, {10, 11, 12, 13}}},
      // A rectangle past the right and bottom edges is cut there, sizes never overflow.
      {2, 2, kHuge, kHuge, -1, 1, {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 13, 10}}},
      // An empty rectangle and one starting outside copy nothing.
      {1, 1, 0, 2, 1, 1, {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}}},
      {4, 0, 5, 5, 1, 1, {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}}},
  };
  for (const auto& c : cases) {
    ImageBuf img = grey(W, H, [](std::size_t, std::size_t) { return -1.0f; });
    std::memcpy(img.data.data(), src.data.data(), src.data.size() * sizeof(float));
    for (std::size_t i = 3; i < img.data.size(); i += 4) img.data[i] = 7.0f;
    shift_rect(img.data.data(), src.data.data(), W, H, c.x0, c.y0, c.rw, c.rh, c.dx, c.dy);
    for (std::size_t y = 0; y < H; ++y)
      for (std::size_t x = 0; x < W; ++x) {
        const float* p = img.data.data() + img.pixel_index(x, y);
        EXPECT_EQ(p[0], c.want[y][x]) << c.dx << "," << c.dy << " at " << x << "," << y;
        EXPECT_EQ(p[2], c.want[y][x]);
        EXPECT_EQ(p[3], 7.0f);  // alpha is never copied
      }
  }
}

TEST(GlitchRect, PainterKeepsTheLaterRectangleAndStopsWhenFull) {
  Painter p(6, 4);
  Rect later;  // offered first: it wins where both reach
  later.x0 = 2, later.y0 = 1, later.rw = 2, later.rh = 2, later.dx = 9;
  Rect earlier;
  earlier.x0 = 0, earlier.y0 = 0, earlier.rw = 6, earlier.rh = 2, earlier.dx = 5;
  EXPECT_TRUE(p.offer(later));
  EXPECT_TRUE(p.offer(earlier));
  Rect last_row;  // the slice at the last row with several rows covers only that row
  last_row.y0 = 3, last_row.rw = 6, last_row.rh = 5;
  EXPECT_TRUE(p.offer(last_row));
  p.finish();
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t, std::int32_t>> got;
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t k = p.row_begin(y); k < p.row_begin(y + 1); ++k) {
      const Segment& s = p.segments()[k];
      EXPECT_EQ(s.y, y);
      got.emplace_back(s.y, s.x_begin, s.x_end, s.dx);
    }
  const decltype(got) want = {{0, 0, 6, 5}, {1, 0, 2, 5}, {1, 2, 4, 9}, {1, 4, 6, 5},
                              {2, 2, 4, 9}, {3, 0, 6, 0}};
  std::set<std::tuple<std::size_t, std::size_t, std::size_t, std::int32_t>> a(got.begin(), got.end()), b(want.begin(), want.end());
  EXPECT_EQ(a, b);
  EXPECT_EQ(got.size(), want.size());
  Rect rest;
  rest.y0 = 2, rest.rw = 6, rest.rh = 1;
  EXPECT_FALSE(p.offer(rest));  // every pixel is now taken
  EXPECT_TRUE(p.full());
}

TEST(GlitchWindow, GlitchesLiveOneToFiveFramesFromTheirBirth) {
  GlitchParams params;
  params.seed = 77;
  const Draw d{0x511C, 0, 0x5110, 1, 0.35f};
  // Which candidates each frame shows, against their drawn lifetimes.
  for (std::int64_t frame = 100; frame < 110; ++frame) {
    const Context r = run_for(params, 16, 16, 1.0f, frame);
    std::set<std::pair<std::uint32_t, std::int32_t>> shown;
    for_each_shown(r, 4, d, false, [&](std::uint32_t i, std::uint32_t f) {
      shown.emplace(i, static_cast<std::int32_t>(f));
      return true;
    });
    std::size_t expected = 0;
    for (std::int32_t f = static_cast<std::int32_t>(frame) - 8; f <= frame; ++f)
      for (std::uint32_t i = 0; i < 4; ++i) {
        const auto uf = static_cast<std::uint32_t>(f);
        const bool born = noise::hash01(i, uf, 0, 77, 0x511C) < 0.35f;
        const std::int32_t last = f + trunc_i(noise::hash01(i, uf, 1, 77, 0x5110) * 5.0f);
        const bool visible = born && frame <= last && frame - f <= 5;
        EXPECT_EQ(shown.count({i, f}), visible ? 1u : 0u) << frame << " " << i << " " << f;
        expected += visible;
      }
    EXPECT_EQ(shown.size(), expected);
  }
  // The order: birth frames ascending, candidates ascending; and its reverse.
  const Context r = run_for(params, 16, 16, 1.0f, 200);
  std::vector<std::pair<std::int32_t, std::uint32_t>> fwd, back;
  for_each_shown(r, 5, d, false, [&](std::uint32_t i, std::uint32_t f) { fwd.emplace_back(std::int32_t(f), i); return true; });
  for_each_shown(r, 5, d, true, [&](std::uint32_t i, std::uint32_t f) { back.emplace_back(std::int32_t(f), i); return true; });
  ASSERT_GT(fwd.size(), 2u);
  EXPECT_TRUE(std::is_sorted(fwd.begin(), fwd.end()));
  EXPECT_EQ(std::vector(back.rbegin(), back.rend()), fwd);
}

TEST(GlitchWindow, NothingIsDrawnWhereTheWindowWouldReachBelowTheFirstFrame) {
  GlitchParams params;
  const Draw always{0x511C, 0, 0x5110, 1, 2.0f};
  auto count = [&](std::int64_t frame) {
    int n = 0;
    for_each_shown(run_for(params, 16, 16, 1.0f, frame), 3, always, false, [&](std::uint32_t, std::uint32_t) {
      ++n;
      return true;
    });
    return n;
  };
  EXPECT_EQ(count(-2147483644LL), 0);
  EXPECT_EQ(count(-2147483645LL), 0);
  EXPECT_GE(count(-2147483643LL), 3);  // at least the three born at the frame itself
  // The frame index's low 32 bits: 2^32 + 5 is frame 5.
  EXPECT_EQ(count((std::int64_t{1} << 32) + 5), count(5));
}

TEST(GlitchSplit, RedAndBlueReadFromOppositeSides) {
  constexpr std::size_t W = 10, H = 8;
  auto value = [](std::size_t x, std::size_t y) { return float(x) * 0.03f + float(y) * 0.05f; };
  // px = −3.7: red from 3 to the left, blue from 3 to the right, no vertical offset.
  GlitchParams p;
  p.advanced.splitAmount = -0.37f;
  ImageBuf img = grey(W, H, value);
  apply(img, p, ModuleCall::at(1.0f, 0, 30.0f));
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const float* q = img.data.data() + img.pixel_index(x, y);
      EXPECT_EQ(q[0], value((x + W - 3) % W, y));
      EXPECT_EQ(q[1], value(x, y));
      EXPECT_EQ(q[2], value((x + 3) % W, y));
    }
  // |px| = 0.4 exactly does nothing.
  p.advanced.splitAmount = 0.05f;
  ImageBuf img8 = grey(8, 8, value);
  const std::vector<float> before = img8.data;
  apply(img8, p, ModuleCall::at(1.0f, 0, 30.0f));
  EXPECT_EQ(img8.data, before);
  // A vertical fraction moves red down and blue up as well: px = 2, dy = trunc(2 × 1.5) = 3.
  p.advanced.splitAmount = 0.2f;
  p.advanced.splitVertical = 1.5f;
  ImageBuf v = grey(W, H, value);
  apply(v, p, ModuleCall::at(1.0f, 0, 30.0f));
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const float* q = v.data.data() + v.pixel_index(x, y);
      EXPECT_EQ(q[0], value((x + 2) % W, (y + 3) % H));
      EXPECT_EQ(q[2], value((x + W - 2) % W, (y + H - 3) % H));
    }
}

// One row of a 16 × 8 frame through the sort alone (every row passes the gate at amount 4).
std::vector<float> sorted_row(const std::vector<std::array<float, 3>>& pixels, float threshold,
                              float sort_length = 10.0f, std::uint32_t seed = 4041) {
  GlitchParams p;
  p.seed = seed;
  p.macro.pixelSort = 1.0f;
  p.advanced.sortThreshold = threshold;
  p.advanced.sortLength = sort_length;
  ImageBuf img = grey(pixels.size(), 8, [](std::size_t, std::size_t) { return 0.0f; });
  for (std::size_t x = 0; x < pixels.size(); ++x)
    for (int c = 0; c < 3; ++c) img.data[img.pixel_index(x, 0) + c] = pixels[x][c];
  apply(img, p, ModuleCall::at(4.0f, 3, 30.0f));
  std::vector<float> out;
  for (std::size_t x = 0; x < pixels.size(); ++x)
    for (int c = 0; c < 3; ++c) out.push_back(img.data[img.pixel_index(x, 0) + c]);
  return out;
}

std::vector<float> flat(const std::vector<std::array<float, 3>>& pixels) {
  std::vector<float> out;
  for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GlitchSort, BrightRunsAreOrderedDarkestFirst) {
  using P = std::array<float, 3>;
  auto g = [](float v) { return P{v, v, v}; };
  const P dark = g(0.1f);
  const struct {
    std::vector<P> in, want;
  } cases[] = {
      // The grey run 1, 0.8, 0.9 between dark pixels becomes 0.8, 0.9, 1.
      {{dark, g(1.0f), g(0.8f), g(0.9f), dark, dark, dark, dark},
       {dark, g(0.8f), g(0.9f), g(1.0f), dark, dark, dark, dark}},
      // Two bright pixels are no run to sort.
      {{dark, g(1.0f), g(0.8f), dark, g(0.9f), g(0.7f), dark, dark},
       {dark, g(1.0f), g(0.8f), dark, g(0.9f), g(0.7f), dark, dark}},
      // A row with every pixel below the threshold stays.
      {{g(0.3f), g(0.2f), g(0.1f), g(0.4f), g(0.0f), g(0.6f), g(0.5f), g(0.2f)},
       {g(0.3f), g(0.2f), g(0.1f), g(0.4f), g(0.0f), g(0.6f), g(0.5f), g(0.2f)}},
      // A bright run in mixed colours.
      {{P{1.0f, 0.9f, 0.9f}, P{0.9f, 1.0f, 0.9f}, g(0.85f), P{0.9f, 0.9f, 1.0f}, dark, dark, dark, dark},
       {g(0.85f), P{0.9f, 0.9f, 1.0f}, P{1.0f, 0.9f, 0.9f}, P{0.9f, 1.0f, 0.9f}, dark, dark, dark, dark}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted_row(c.in, 0.7f), flat(c.want));
}

TEST(GlitchSort, EqualLumasKeepTheirOrder) {
  using P = std::array<float, 3>;
  // Two different colours with exactly the same luma.
  std::map<float, P> seen;
  P a{}, b{};
  bool found = false;
  for (int r = 0; r <= 16 && !found; ++r)
    for (int g = 0; g <= 16 && !found; ++g)
      for (int bl = 0; bl <= 16 && !found; ++bl) {
        const P c{r / 16.0f, g / 16.0f, bl / 16.0f};
        const float l = luma(c[0], c[1], c[2]);
        if (l < 0.5f || l > 0.9f) continue;
        const auto [it, fresh] = seen.emplace(l, c);
        if (!fresh && it->second != c) a = it->second, b = c, found = true;
      }
  ASSERT_TRUE(found);
  const P dark{0.0f, 0.0f, 0.0f}, bright{1.0f, 1.0f, 1.0f};
  EXPECT_EQ(sorted_row({dark, a, bright, b, dark, dark, dark, dark}, 0.4f),
            flat({dark, a, b, bright, dark, dark, dark, dark}));
  EXPECT_EQ(sorted_row({dark, b, bright, a, dark, dark, dark, dark}, 0.4f),
            flat({dark, b, a, bright, dark, dark, dark, dark}));
}

TEST(GlitchSort, LongBrightStretchesAreSortedInPiecesOfTheirCap) {
  using P = std::array<float, 3>;
  // A descending bright stretch over the whole 16-pixel row; maxLen = 4, so each piece's
  // cap is trunc(max((u × 1.15 + 0.35) × 4, 3)) with u the hash at the piece's start.
  std::vector<P> in;
  for (int x = 0; x < 16; ++x) in.push_back(P{1.0f - x * 0.01f, 1.0f - x * 0.01f, 1.0f - x * 0.01f});
  const std::uint32_t seed = 4041;
  std::vector<float> want;
  std::size_t x = 0;
  std::vector<P> expect = in;
  while (x < 16) {
    const float u = noise::hash01(std::uint32_t(x), 0, 41, seed, 0x5028);
    const std::size_t cap = trunc_u(std::max(((u * 1.15f) + 0.35f) * 4.0f, 3.0f));
    const std::size_t n = std::min<std::size_t>(cap, 16 - x);
    if (n > 2) std::reverse(expect.begin() + x, expect.begin() + x + n);
    x += n;
  }
  EXPECT_NE(flat(expect), flat(in));
  EXPECT_EQ(sorted_row(in, 0.5f, 0.0f, seed), flat(expect));
}

TEST(GlitchSort, LongRunsSortLikeAStableSortWithNaNLast) {
  using P = std::array<float, 3>;
  // Runs of every length from short to hundreds of pixels between dark separators, with
  // colours of equal luma, repeated greys and pixels whose luma is not a number, of
  // either sign.
  std::vector<P> in;
  const std::size_t lengths[] = {3, 7, 47, 48, 49, 130, 700};
  for (std::size_t run = 0; run < std::size(lengths); ++run) {
    for (std::size_t i = 0; i < lengths[run]; ++i) {
      const auto h = noise::hash32(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(run), 0, 5, 0);
      const float v = 0.5f + static_cast<float>(h % 17) / 40.0f;
      if (h % 23 == 0) {
        in.push_back(P{(h & 64) != 0 ? -kNaN : kNaN, v, v});
      } else if (h % 3 == 0) {
        in.push_back(P{v, v, v});
      } else {
        // Another colour of the same luma as grey v, or close to it.
        in.push_back(P{v + 0.0625f, v - 0.03125f, v});
      }
    }
    in.push_back(P{0.0f, 0.0f, 0.0f});
  }
  // The plain form: each run stably sorted by luma, NaN after every number.
  std::vector<P> want = in;
  for (std::size_t x = 0; x < want.size();) {
    std::size_t n = 0;
    while (x + n < want.size() && !(luma(want[x + n][0], want[x + n][1], want[x + n][2]) < 0.4f)) ++n;
    std::stable_sort(want.begin() + x, want.begin() + x + n, [](const P& a, const P& b) {
      const float la = luma(a[0], a[1], a[2]), lb = luma(b[0], b[1], b[2]);
      if (std::isnan(la)) return false;
      if (std::isnan(lb)) return true;
      return la < lb;
    });
    x += n + 1;
  }
  const std::vector<float> got = sorted_row(in, 0.4f);
  const std::vector<float> expect = flat(want);
  ASSERT_EQ(got.size(), expect.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expect[i])) << i;
  }
}

TEST(GlitchPosterize, LevelsPerChannel) {
  const struct {
    float levels, amount, in, want;
  } cases[] = {
      {3, 1, 0.2f, 0.0f}, {3, 1, 0.25f, 0.5f}, {3, 1, 0.8f, 1.0f}, {3, 1, -0.3f, 0.0f},
      {3, 1, 1.7f, 1.0f}, {3, 2, 0.7f, 0.5f},
      // a = 0.5: Lv = 33.5, q = 32.5
      {3, 0.5f, 0.5f, 16.0f / 32.5f}, {3, 0.5f, 0.2f, 7.0f / 32.5f},
      // 63 levels or more, and NaN, leave the value (only the final clamp acts)
      {63, 1, 0.123f, 0.123f}, {kNaN, 1, 0.123f, 0.123f}, {62.9f, 1, 0.123f, std::round(0.123f * 61.9f) / 61.9f},
  };
  for (const auto& c : cases) {
    GlitchParams p;
    p.advanced.posterizeLevels = c.levels;
    ImageBuf img = grey(8, 8, [&](std::size_t, std::size_t) { return c.in; });
    apply(img, p, ModuleCall::at(c.amount, 0, 30.0f));
    EXPECT_EQ(img.data[0], c.want) << c.levels << " " << c.amount << " " << c.in;
    EXPECT_EQ(img.data[3], 0.5f);
  }
}

TEST(GlitchCompression, BlockEdgeScalesWithTheWidth) {
  const struct {
    std::size_t W;
    float block;
    std::size_t edge;
  } cases[] = {{360, 8, 4},   {720, 8, 8},   {900, 8, 10},  {1080, 8, 12}, {1440, 8, 16},
               {1920, 8, 21}, {3840, 8, 43}, {100, 3, 2},   {20, 16, 8},   {100, -5, 2},
               {64, 1e30f, 64}};
  for (const auto& c : cases) {
    GlitchParams p;
    p.macro.compression = 1.0f;
    p.advanced.compressionBlock = c.block;
    Plan plan;
    plan_compression(run_for(p, c.W, 8, 1.0f, 0), plan);
    EXPECT_TRUE(plan.compress);
    EXPECT_EQ(plan.block_edge, c.edge) << c.W << " " << c.block;
  }
  // A NaN override counts as unset.
  GlitchParams unset, nan_set;
  unset.macro.compression = nan_set.macro.compression = 1.0f;
  nan_set.advanced.compressionBlock = kNaN;
  Plan derived, from_nan;
  plan_compression(run_for(unset, 100, 8, 1.0f, 0), derived);
  plan_compression(run_for(nan_set, 100, 8, 1.0f, 0), from_nan);
  EXPECT_EQ(from_nan.block_edge, derived.block_edge);
}

TEST(GlitchCompression, BlocksMoveTowardTheirOwnAverage) {
  // 20 × 8 with 8-pixel blocks: columns 0–7, 8–15 and the 4-pixel-wide 16–19.
  auto value = [](std::size_t x, std::size_t y) { return float((x * 7 + y * 3) % 16) / 16.0f; };
  for (float strength : {1.0f, 0.5f}) {
    GlitchParams p;
    p.macro.compression = 1.0f;
    p.advanced.compressionBlock = 16.0f;
    p.advanced.compressionStrength = strength;
    ImageBuf img = grey(20, 8, value);
    apply(img, p, ModuleCall::at(1.0f, 0, 30.0f));
    for (std::size_t bx = 0; bx < 20; bx += 8) {
      float sum = 0.0f;
      std::size_t n = 0;
      for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = bx; x < std::min<std::size_t>(20, bx + 8); ++x, ++n) sum = sum + value(x, y);
      const float avg = sum / float(n);
      for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = bx; x < std::min<std::size_t>(20, bx + 8); ++x)
          EXPECT_EQ(img.data[img.pixel_index(x, y)], ((1.0f - strength) * value(x, y)) + (strength * avg));
    }
  }
}

TEST(GlitchStrobe, DarkForTheLastDutyPartOfEachPeriod) {
  GlitchParams p;
  p.macro.strobe = 1.0f;
  p.advanced.strobeHz = 8.0f;
  p.advanced.strobeDuty = 0.45f;
  p.advanced.strobeRandom = 0.0f;
  // 30 frames per second: p = frame × 8 / 30; dark from ph ≥ 0.55.
  const bool dark[] = {false, false, false, true, false, false, true, true};
  for (std::int64_t f = 0; f < 8; ++f) {
    ImageBuf img = grey(8, 8, [](std::size_t, std::size_t) { return 0.6f; });
    apply(img, p, ModuleCall::at(1.0f, f, 30.0f));
    EXPECT_EQ(img.data[0], dark[f] ? 0.0f : 0.6f) << f;
    EXPECT_EQ(img.data[3], 0.5f);
  }
  // Half strength darkens by half; negative frames never darken.
  ImageBuf half = grey(8, 8, [](std::size_t, std::size_t) { return 0.6f; });
  apply(half, p, ModuleCall::at(0.5f, 3, 30.0f));
  EXPECT_EQ(half.data[0], 0.6f * 0.5f);
  for (std::int64_t f = -40; f < 0; ++f) {
    ImageBuf img = grey(8, 8, [](std::size_t, std::size_t) { return 0.6f; });
    apply(img, p, ModuleCall::at(1.0f, f, 30.0f));
    EXPECT_EQ(img.data[0], 0.6f) << f;
  }
}

TEST(GlitchStrobe, RandomnessSkipsSomeFlashes) {
  GlitchParams p;
  p.macro.strobe = 1.0f;
  p.advanced.strobeRandom = 1.0f;
  p.advanced.strobeDuty = 0.9f;  // jitter can only lower the duty below its cap
  int skipped = 0, flashed = 0;
  for (std::int32_t k = 0; k < 64; ++k) {
    // The last frame of period k at 8 Hz and 240 fps (ph = 29/30).
    const std::int64_t frame = std::int64_t{k} * 30 + 29;
    Plan plan;
    plan_strobe(run_for(p, 8, 8, 1.0f, frame, 240.0f), plan);
    const bool skip = noise::hash01(std::uint32_t(k), 71, 0, p.seed, 0x57B1) < 0.45f;
    EXPECT_EQ(plan.strobe, !skip) << k;
    skipped += skip;
    flashed += !skip;
  }
  EXPECT_GT(skipped, 0);
  EXPECT_GT(flashed, 0);
}

TEST(GlitchSeek, BandsOutsideTheFrameChangeNothing) {
  // With no travel the band sits at pos = u1; a band whose centre is above the top by more
  // than its half height leaves every row.
  GlitchParams p;
  p.macro.seek = 1.0f;
  p.advanced.seekBands = 1.0f;
  p.advanced.seekSpeed = 0.0f;
  p.advanced.seekHeight = 0.0f;  // half height 2
  p.advanced.seekShift = 0.5f;
  bool found_outside = false, found_inside = false;
  for (std::uint32_t seed = 0; seed < 200 && !(found_outside && found_inside); ++seed) {
    p.seed = seed;
    const float u1 = noise::hash01(0, 0, 61, seed, 0x5EE1);
    const float cy = (u1 - 0.15f) * 64.0f;
    const bool outside = cy + 2.0f <= 0.0f || cy - 2.0f >= 64.0f;
    ImageBuf img = grey(32, 64, [](std::size_t x, std::size_t y) { return float((x + y) % 9) / 9.0f; });
    const std::vector<float> before = img.data;
    apply(img, p, ModuleCall::at(1.0f, 5, 30.0f));
    if (outside) {
      EXPECT_EQ(img.data, before) << seed;
      found_outside = true;
    } else if (cy > 4.0f && cy < 60.0f) {
      EXPECT_NE(img.data, before) << seed;
      found_inside = true;
    }
  }
  EXPECT_TRUE(found_outside);
  EXPECT_TRUE(found_inside);
}

}  // namespace
}  // namespace kinoro::glitch
