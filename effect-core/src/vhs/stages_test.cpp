// Stage outputs on small frames, computed by hand: box filters, line moves, chroma delay
// and loss, vertical blend, luma-stage values, zone weights, dot crawl and scanlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "kinoro/noise/detail/noise.h"
#include "kinoro/vhs/vhs.h"
#include "vhs_internal.h"
#include "vhs_test_util.h"

namespace kinoro::vhs {
namespace {

// Effective values under which no stage changes anything.
VhsResolved quiet() {
  VhsResolved r;
  r.lumaCutHz = 3e6f;
  r.chromaCutHz = 5e5f;
  r.ghostOffset = 0.014f;
  r.ringingPower = 4.0f;
  r.ringingFrequency = 0.45f;
  r.edgeWaveDetail = 2;
  r.noiseDetail = 2;
  return r;
}

VhsFrame frame_of(std::size_t w, std::size_t h) {
  VhsFrame f;
  f.width = w;
  f.height = h;
  f.amount = 1.0f;
  f.seed = 1337;
  f.pixel_rate = static_cast<float>(w) / 5.26e-5f;
  return f;
}

Planes planes_of(std::size_t w, std::size_t h) {
  Planes p;
  p.width = w;
  p.height = h;
  p.y.assign(w * h, 0.0f);
  p.i.assign(w * h, 0.0f);
  p.q.assign(w * h, 0.0f);
  return p;
}

TEST(VhsRowFilters, RadiusForSigma) {
  struct Case {
    std::size_t n;
    float sigma;
    std::uint32_t radius;
  };
  for (const Case c : {Case{100, 0.0f, 0}, Case{100, 0.3499f, 0}, Case{100, 0.35f, 1},
                       Case{100, 2.0f, 2},    // (sqrt(17) − 1) / 2 = 1.56 → 2
                       Case{100, 10.0f, 10},  // (sqrt(401) − 1) / 2 = 9.51 → 10
                       Case{4, 50.0f, 2}, Case{1000, 1e30f, 334}}) {
    EXPECT_EQ(box_radius_for_sigma(c.n, c.sigma), c.radius) << c.n << " " << c.sigma;
  }
}

TEST(VhsRowFilters, BoxBlurByHand) {
  struct Case {
    std::vector<float> in;
    std::size_t radius;
    std::vector<float> out;
  };
  const std::vector<Case> cases = {
      {{0, 0, 3, 0, 0}, 1, {0, 1, 1, 1, 0}},
      {{3, 0, 0, 0}, 1, {2, 1, 0, 0}},  // the left edge repeats 3
      {{0, 0, 0, 3}, 1, {0, 0, 1, 2}},
      {{1, 2}, 5, {4.0f / 3.0f, 5.0f / 3.0f}},  // radius capped at n − 1
      {{6}, 3, {6}},
      {{0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0}, 2, {0, 0, 0, 2, 2, 2, 2, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> out(c.in.size(), -1.0f);
    box_blur_row(c.in.data(), out.data(), c.in.size(), c.radius);
    for (std::size_t x = 0; x < out.size(); ++x) EXPECT_FLOAT_EQ(out[x], c.out[x]) << x;
  }
  std::vector<float> flat(37, 0.7f);
  std::vector<float> scratch(37);
  lowpass_row(flat.data(), scratch.data(), flat.size(), 6.0f);
  for (float v : flat) EXPECT_FLOAT_EQ(v, 0.7f);
}

// Lines side by side on the lanes of every path give each line what the one-line low-pass
// gives: widths below, at and past a vector, line counts with a partial group.
TEST(VhsRowFilters, LinesSideBySideEqualOneAtATime) {
  for (std::size_t n : {1u, 2u, 5u, 9u, 64u, 301u}) {
    for (float sigma : {0.2f, 0.35f, 3.0f, 40.0f, 1e9f}) {
      const std::size_t h = 11;
      Planes p = planes_of(n, h);
      for (std::size_t k = 0; k < n * h; ++k) {
        p.y[k] = noise::hash01(static_cast<std::uint32_t>(k), 1, 0, 9, 1) * 3.0f - 1.0f;
      }
      std::vector<float> expected = p.y;
      std::vector<float> scratch(n);
      for (std::size_t y = 0; y < h; ++y) {
        lowpass_row(expected.data() + y * n, scratch.data(), n, sigma);
      }
      LumaBand b;
      b.box_r = box_radius_for_sigma(n, sigma);
      for (lanes::Path path : lane_paths()) {
        Planes q = p;
        float* rows[h];
        for (std::size_t y = 0; y < h; ++y) rows[y] = q.y_row(y);
        luma_lines(rows, 0, h, n, b, path);
        EXPECT_EQ(q.y, expected) << n << " " << sigma << " path " << static_cast<int>(path);
      }
    }
  }
}

// The band limit's three passes in one sweep give the bits of the passes one after
// another where a line holds infinities and NaN or its sums overflow: those lines take the
// true division, the others the fused quotients. Radii from 1 to past a vector's width,
// and lines of every kind in one group of lanes.
TEST(VhsRowFilters, BandLimitOfOddLinesEqualsPassAfterPass) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Odd {
    std::size_t at;  // column, as a share of the line in 1/8
    float value;
  };
  // Line k of a frame takes odd values kind k mod 7 (kind 0: none).
  const std::vector<std::vector<Odd>> kinds = {
      {},
      {{0, kInf}},
      {{7, -kInf}},
      {{3, kInf}, {5, -kInf}},  // the window holds both: NaN sums
      {{4, kNaN}},
      {{2, 3e38f}, {3, 3e38f}, {4, 3e38f}},  // finite values whose sums overflow
      {{1, -3e38f}, {6, 3e38f}},
  };
  for (std::size_t n : {2u, 9u, 64u, 301u}) {
    for (std::size_t box_r : {1u, 3u, 20u, 400u}) {
      const std::size_t h = 19;
      Planes p = planes_of(n, h);
      for (std::size_t y = 0; y < h; ++y) {
        float* row = p.y_row(y);
        for (std::size_t x = 0; x < n; ++x) {
          row[x] = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                                 5, 1) - 0.5f;
        }
        for (const Odd& o : kinds[y % kinds.size()]) row[o.at * (n - 1) / 7] = o.value;
      }
      std::vector<float> expected = p.y;
      std::vector<float> scratch(n);
      for (std::size_t y = 0; y < h; ++y) {
        detail::LumaOps<float>::kn_lowpass(expected.data() + y * n, scratch.data(), n, box_r);
      }
      LumaBand b;
      b.box_r = box_r;
      for (lanes::Path path : lane_paths()) {
        Planes q = p;
        float* rows[h];
        for (std::size_t y = 0; y < h; ++y) rows[y] = q.y_row(y);
        luma_lines(rows, 0, h, n, b, path);
        for (std::size_t k = 0; k < n * h; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(q.y[k]), std::bit_cast<std::uint32_t>(expected[k]))
              << "width " << n << " radius " << box_r << " line " << k / n << " column " << k % n
              << " path " << static_cast<int>(path);
        }
      }
    }
  }
}

TEST(VhsGeometry, LinesMoveSidewaysAndVertically) {
  const std::size_t w = 8;
  const std::size_t h = 6;
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = static_cast<float>(x) * 0.1f + static_cast<float>(y);
      p[1] = 0.05f * static_cast<float>(x);
      p[2] = 0.3f;
      p[3] = 1.0f;
    }
  }
  auto Y = [&](std::size_t x, std::size_t y) {
    const float* p = img.data.data() + img.pixel_index(x, y);
    return luma_of(p[0], p[1], p[2]);
  };
  LineGeometry g;
  g.shift = {2.5f, -1.0f, 0.0f, 0.0f, 0.0f, 100.0f};
  g.offset = {-10.0f, 0.0f, 1.4f, 1.5f, -0.4f, 0.0f};
  g.moves = true;
  Planes p;
  build_planes(img, g, p);
  // Shift 2.5: halfway between the pixels 2 and 3 to the left; the left edge repeats.
  EXPECT_FLOAT_EQ(p.y[5], Y(2, 0) + 0.5f * (Y(3, 0) - Y(2, 0)));
  EXPECT_EQ(p.y[1], Y(0, 0));
  EXPECT_EQ(p.y[0], Y(0, 0));
  // Shift −1: one pixel from the right; the right edge repeats.
  EXPECT_EQ(p.y[w + 3], Y(4, 1));
  EXPECT_EQ(p.y[w + 7], Y(7, 1));
  // Offsets round half away from zero and clamp at the edges.
  EXPECT_EQ(p.y[2 * w + 3], Y(3, 3));  // 2 + 1.4 → 3
  EXPECT_EQ(p.y[3 * w + 3], Y(3, 5));  // 3 + 1.5 → 5 (4.5 rounds up)
  EXPECT_EQ(p.y[4 * w + 3], Y(3, 4));  // 4 − 0.4 → 4
  EXPECT_EQ(p.y[5 * w + 7], Y(0, 5));  // everything from the first pixel
  // While rolling, a whole frame's roll shows the same lines and offsets wrap.
  LineGeometry r;
  r.shift.assign(h, 0.0f);
  r.offset = {-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  r.moves = true;
  r.rolling = true;
  r.roll = static_cast<float>(h);
  VhsResolved res = quiet();
  res.vHoldBar = 0.0f;  // a bar of 2 rows from row 0: edge gain 0.724, middle 0.08
  r.bar_gain = hold_bar_gains(res, r.roll, h);
  Planes rp;
  build_planes(img, r, rp);
  EXPECT_EQ(rp.y[0 * w + 2], Y(2, 5) * (1.0f - 0.92f * 0.3f));  // row −1 wraps to the last
  EXPECT_EQ(rp.y[1 * w + 2], Y(2, 1) * (1.0f - 0.92f * 1.0f));
  EXPECT_EQ(rp.y[5 * w + 2], Y(2, 0));  // row 6 wraps to 0
  EXPECT_EQ(rp.y[3 * w + 2], Y(2, 3));
}

TEST(VhsGeometry, ShiftTapsOfEveryColumn) {
  const std::size_t w = 37;  // vector blocks and a scalar tail
  for (float shift : {0.0f, 2.5f, -1.3f, 0.3f, 36.99f, 1e9f, -INFINITY, NAN}) {
    std::vector<std::uint32_t> x0(w);
    std::vector<float> frac(w);
    shift_taps(shift, w, x0.data(), frac.data());
    for (std::size_t x = 0; x < w; ++x) {
      float sx = static_cast<float>(x) - shift;
      sx = sx < 0.0f ? 0.0f : (sx > 36.0f ? 36.0f : sx);
      const std::uint32_t i = sx == sx ? static_cast<std::uint32_t>(std::floor(sx)) : 0u;
      EXPECT_EQ(x0[x], i) << shift << " " << x;
      if (sx == sx) {
        EXPECT_EQ(frac[x], sx - static_cast<float>(i)) << shift << " " << x;
      } else {
        EXPECT_NE(frac[x], frac[x]);
      }
    }
  }
}

// Lines moved sideways on the lanes of every path get the bits of the one-line form:
// shifts whole and fractional, clamped at either edge, past the line, infinite and NaN,
// on widths below a vector, with a tail and without; pixels with infinities and NaN.
TEST(VhsGeometry, MovedLinesOnEveryPathEqualOneLine) {
  const float shifts[] = {0.3f,  2.5f,   -1.3f, 17.0f,     -16.0f,   36.99f,
                          -7.5f, 1e9f,   -1e9f, -INFINITY, INFINITY, NAN};
  const std::size_t h = std::size(shifts);
  for (std::size_t w : {5u, 37u, 64u}) {
    ImageBuf img(w, h, Space::Encoded);
    for (std::size_t k = 0; k < img.data.size(); ++k) {
      img.data[k] = noise::hash01(static_cast<std::uint32_t>(k), 3, 0, 7, 2) * 2.0f - 0.5f;
    }
    img.data[img.pixel_index(w / 2, 1)] = INFINITY;
    img.data[img.pixel_index(w - 1, 2) + 1] = NAN;
    img.data[img.pixel_index(0, 3) + 2] = -INFINITY;
    // Line 4, moved 16 pixels to the left, ends a vector on its last pixel; an infinite
    // first pixel shows any read past the end of a converted line into the next one.
    img.data[img.pixel_index(0, 4)] = INFINITY;
    LineGeometry g;
    g.shift.assign(std::begin(shifts), std::end(shifts));
    g.offset.assign(h, 0.0f);
    g.moves = true;
    Planes expected;
    build_planes(img, g, expected, lanes::Path::One);
    const auto bits = [](const spare::Floats& v) {
      std::vector<std::uint32_t> out(v.size());
      std::memcpy(out.data(), v.data(), v.size() * sizeof(float));
      return out;
    };
    // Line 7, moved far to the right, reads the first pixel everywhere.
    EXPECT_EQ(expected.y[7 * w + 1], expected.y[7 * w + 2]);
    for (lanes::Path path : lane_paths()) {
      Planes p;
      build_planes(img, g, p, path);
      EXPECT_EQ(bits(p.y), bits(expected.y)) << w << " path " << static_cast<int>(path);
      EXPECT_EQ(bits(p.i), bits(expected.i)) << w << " path " << static_cast<int>(path);
      EXPECT_EQ(bits(p.q), bits(expected.q)) << w << " path " << static_cast<int>(path);
    }
  }
}

TEST(VhsGeometry, QuietFrameMovesNoLine) {
  VhsResolved r = quiet();
  r.edgeWaveTop = r.edgeWaveMiddle = r.edgeWaveBottom = 1.0f;
  VhsFrame f = frame_of(64, 100);
  f.time = 3.7f;
  f.frame = 111;
  const LineGeometry g = line_geometry(r, f, 0.1f, 0.1f);
  EXPECT_FALSE(g.moves);
  EXPECT_FALSE(g.rolling);
  // The derived head-switch values move the lines below the switching line.
  r.headSwitchHeight = 6.0f;
  r.headSwitchShift = 18.0f;
  r.headSwitchMidLine = 0.95f;
  r.headSwitchOffset = 3.0f;
  const LineGeometry hs = line_geometry(r, f, 1.0f, 1.0f);
  EXPECT_TRUE(hs.moves);
  EXPECT_EQ(hs.shift[10], 0.0f);
  EXPECT_EQ(hs.shift[91], 0.0f);  // the ramp starts 3 lines above line 95
  EXPECT_GT(hs.shift[93], 0.0f);
  EXPECT_LT(hs.shift[93], 18.0f);
  EXPECT_FLOAT_EQ(hs.shift[99], 18.0f);
}

TEST(VhsGeometry, RollHappensInsideItsEvent) {
  VhsResolved r = quiet();
  r.vHold = 1.0f;
  r.vHoldSpeed = 0.0f;  // counts as 0.1: one frame height per event
  VhsFrame f = frame_of(16, 40);
  std::size_t rolling = 0;
  const std::size_t steps = 400;
  for (std::size_t k = 0; k < steps; ++k) {
    f.time = static_cast<float>(k) * 0.1f;
    const LineGeometry g = line_geometry(r, f, 1.0f, 1.0f);
    if (g.rolling) {
      ++rolling;
      EXPECT_GE(g.roll, 0.0f);
      EXPECT_LT(g.roll, 40.0f);
    }
  }
  // Each 4-second window rolls for 0.4 to 1.2 seconds.
  EXPECT_GE(rolling, steps / 40 * 4 - 10);
  EXPECT_LE(rolling, steps / 40 * 12 + 10);
}

TEST(VhsLuma, ValuesOfTheFrame) {
  VhsResolved r = quiet();
  r.lumaSmear = 2.0f;
  r.ringingPower = 0.3f;
  r.ringingIntensity = 1.0f;
  r.ghosting = 3.0f;
  LumaBand b = luma_band_values(r, frame_of(100, 4));
  EXPECT_EQ(b.smear_k, 0.92f);
  EXPECT_EQ(b.ring_taps, 2u);  // taps 1, K = 3
  EXPECT_EQ(b.ring_weight[0], std::exp(-1.0f / 0.5f));
  EXPECT_EQ(b.ghost_offset, 2u);  // 1.4 rounds to 1, raised to 2
  EXPECT_EQ(b.ghost_mix, 1.0f);
  r.ringingPower = 20.0f;
  EXPECT_EQ(luma_band_values(r, frame_of(32, 4)).ring_taps, 16u);
  EXPECT_EQ(luma_band_values(r, frame_of(8, 4)).ring_taps, 4u);  // K = 8 / 2 + 1
}

TEST(VhsLuma, SmearAndGhostByHand) {
  VhsResolved r = quiet();
  r.lumaSmear = 1.0f;  // k = 0.55
  r.ghosting = 0.5f;
  r.ghostOffset = 0.25f;  // 2 pixels on 8
  Planes p = planes_of(8, 4);
  for (std::size_t x = 0; x < 8; ++x) p.y[x] = x == 3 ? 1.0f : 0.0f;
  luma_band(p, r, frame_of(8, 4));
  // Smear first.
  float s[8];
  float prev = 0.0f;
  for (std::size_t x = 0; x < 8; ++x) {
    prev = 0.55f * prev + (1.0f - 0.55f) * (x == 3 ? 1.0f : 0.0f);
    s[x] = prev;
  }
  for (std::size_t x = 0; x < 8; ++x) {
    const float ghost = s[x >= 2 ? x - 2 : 0];
    EXPECT_FLOAT_EQ(p.y[x], (1.0f / 1.5f) * (s[x] + 0.5f * ghost)) << x;
  }
}

// Ringing after an edge, alone and with the smear running over the rung line (which the
// stage works out in one sweep), on every lane path and every line of a partial group.
TEST(VhsLuma, RingingFollowsAnEdge) {
  for (const float smear : {0.0f, 1.0f}) {  // smear k = 0.55
    VhsResolved r = quiet();
    r.ringingIntensity = 10.0f;
    r.ringingPower = 2.0f;  // 4 terms
    r.lumaSmear = smear;
    const float gain = 10.0f * 0.02f;  // the intensity's share, about 0.2
    // An edge, and a first pixel of its own for the smear to start from.
    float in[40];
    for (std::size_t x = 0; x < 40; ++x) in[x] = x >= 20 ? 1.0f : (x == 0 ? 0.7f : 0.0f);
    float expected[40];
    for (std::size_t x = 0; x < 40; ++x) {
      float e = 0.0f;
      for (int k = 1; k <= 4; ++k) {
        const std::size_t b = x >= static_cast<std::size_t>(k) ? x - k : 0;
        const float term =
            std::exp(-static_cast<float>(k) / 2.0f) *
            ((in[x] - in[b]) * std::sin((0.45f * static_cast<float>(k)) * 3.14159265f));
        e = k == 1 ? term : e + term;
      }
      expected[x] = in[x] + gain * e;
    }
    if (smear > 0.0f) {
      float prev = expected[0];
      for (float& v : expected) {
        prev = 0.55f * prev + (1.0f - 0.55f) * v;
        v = prev;
      }
    }
    for (lanes::Path path : lane_paths()) {
      Planes p = planes_of(40, 3);
      for (std::size_t y = 0; y < 3; ++y) std::copy(in, in + 40, p.y_row(y));
      luma_band(p, r, frame_of(40, 3), path);
      for (std::size_t k = 0; k < p.y.size(); ++k) {
        EXPECT_EQ(p.y[k], expected[k % 40])
            << "smear " << smear << " path " << static_cast<int>(path) << " at " << k;
      }
    }
  }
}

// The row function the GPU kernel shares gives the luma stage's values bit for bit: the
// CPU stage (rows in pairs, ringing eight or four columns at a time) is a fast path of
// it. Widths cover fewer columns than ringing terms, odd row counts and lane remainders.
TEST(VhsLuma, StageEqualsTheSharedRowFunction) {
  struct Case {
    std::size_t w, h;
    float cut, sharpen, ring, power, frequency, smear;
  };
  for (const Case c : {Case{37, 5, 1.2e6f, 0.6f, 0.9f, 6.0f, 0.3f, 0.4f},
                       Case{8, 3, 3e6f, 0.0f, 2.0f, 8.0f, 0.45f, 0.0f},
                       Case{130, 4, 4e5f, 0.3f, 0.0f, 1.0f, 0.1f, 1.5f},
                       Case{64, 7, 3e6f, 0.00009f, 0.0009f, 3.5f, 0.7f, 0.0009f}}) {
    VhsResolved r = quiet();
    r.lumaCutHz = c.cut;
    r.sharpenIntensity = c.sharpen;
    r.ringingIntensity = c.ring;
    r.ringingPower = c.power;
    r.ringingFrequency = c.frequency;
    r.lumaSmear = c.smear;
    r.ghosting = 0.0f;  // the ghost is a later step, not part of the shared row
    const VhsFrame f = frame_values(r, 1337, c.w, c.h, 1.0f, 0, 25.0f);
    Planes p = planes_of(c.w, c.h);
    for (std::size_t k = 0; k < p.y.size(); ++k) {
      p.y[k] = std::sin(0.37f * static_cast<float>(k)) + (k % 11 < 4 ? 0.8f : 0.0f);
    }
    const std::vector<float> in = p.y;
    luma_band(p, r, f);

    const LumaBandValues v = row_values(r, f);
    std::vector<float> copy(c.w), scratch(c.w);
    for (std::size_t y = 0; y < c.h; ++y) {
      std::vector<float> row(in.begin() + y * c.w, in.begin() + (y + 1) * c.w);
      copy = row;
      luma_band_row(row.data(), copy.data(), scratch.data(), c.w, v);
      for (std::size_t x = 0; x < c.w; ++x) {
        ASSERT_EQ(row[x], p.y[y * c.w + x]) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(VhsChroma, DelayLossAndBlend) {
  VhsResolved r = quiet();
  r.chromaCutHz = 1e12f;  // no filtering
  r.saturationLoss = 0.5f;
  r.chromaLoss = 0.5f;
  VhsFrame f = frame_of(10, 3);
  f.chroma_delay = 1.5f;
  Planes p = planes_of(10, 3);
  for (std::size_t k = 0; k < 30; ++k) {
    p.i[k] = static_cast<float>(k);
    p.q[k] = -static_cast<float>(k);
  }
  chroma_band(p, r, f);
  EXPECT_EQ(p.i[0], 0.0f);
  EXPECT_EQ(p.i[1], 0.0f);
  EXPECT_EQ(p.i[5], (3.0f + 0.5f * 1.0f) * 0.25f);
  EXPECT_EQ(p.q[15], -(13.0f + 0.5f) * 0.25f);
  // Losses above 1 remove chroma.
  r.saturationLoss = 1.7f;
  f.chroma_delay = 0.05f;
  chroma_band(p, r, f);
  for (float v : p.i) EXPECT_EQ(v, 0.0f);
}

TEST(VhsChroma, VerticalBlendAveragesWithTheRowAbove) {
  VhsResolved r = quiet();
  r.chromaCutHz = 1e12f;
  r.chromaVerticalBlend = true;
  const std::size_t w = 3;
  const std::size_t h = 70;  // more rows than one stretch of the pool
  Planes p = planes_of(w, h);
  for (std::size_t k = 0; k < w * h; ++k) {
    p.i[k] = noise::hash01(static_cast<std::uint32_t>(k), 0, 0, 5, 1);
    p.q[k] = noise::hash01(static_cast<std::uint32_t>(k), 0, 0, 5, 2);
  }
  const Planes before = p;
  chroma_band(p, r, frame_of(w, h));
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t k = y * w + x;
      const std::size_t up = (y == 0 ? 0 : y - 1) * w + x;
      EXPECT_EQ(p.i[k], y == 0 ? before.i[k] : (before.i[k] + before.i[up]) * 0.5f);
      EXPECT_EQ(p.q[k], y == 0 ? before.q[k] : (before.q[k] + before.q[up]) * 0.5f);
    }
  }
}

TEST(VhsChroma, NoRotationWithoutHueValues) {
  Planes p = planes_of(9, 5);
  for (std::size_t k = 0; k < 45; ++k) {
    p.i[k] = 0.1f * static_cast<float>(k);
    p.q[k] = 0.3f;
  }
  const Planes before = p;
  VhsResolved r = quiet();
  r.chromaCutHz = 1e12f;
  chroma_band(p, r, frame_of(9, 5));
  EXPECT_EQ(p.i, before.i);
  EXPECT_EQ(p.q, before.q);
}

TEST(VhsChroma, SineAndCosineStayWithinAFewUlpsOfTheLibrary) {
  float worst = 0.0f;
  for (int k = -200000; k <= 200000; ++k) {
    const float x = static_cast<float>(k) * 0.0031f;
    float s = 0.0f;
    float c = 0.0f;
    sincos_one(x, s, c);
    worst = std::max(worst, std::fabs(s - std::sin(x)));
    worst = std::max(worst, std::fabs(c - std::cos(x)));
  }
  EXPECT_LT(worst, 2.5e-7f);
  for (float x : {0.0f, 1e-7f, 8192.0f, 8193.5f, 1e30f}) {
    float s = 0.0f;
    float c = 0.0f;
    sincos_one(x, s, c);
    EXPECT_NEAR(s, std::sin(x), 2e-7f) << x;
    EXPECT_NEAR(c, std::cos(x), 2e-7f) << x;
  }
}

// Below the first multiple of π/4 the reduction changes nothing: the polynomials of the
// angle itself give sincos_reduced's bits, for negative angles and zeros too. Floats
// spread over the whole octant and every float next to its edge.
TEST(VhsChroma, FirstOctantSineAndCosineEqualTheReducedOnes) {
  const std::uint32_t edge = std::bit_cast<std::uint32_t>(0.7853982f);
  std::uint32_t last = edge;
  while (!in_first_octant(std::bit_cast<float>(last))) --last;
  ASSERT_GT(last, edge - 64u);  // the octant reaches up to π/4 itself
  EXPECT_FALSE(in_first_octant(std::bit_cast<float>(last + 1u)));
  auto check = [](std::uint32_t bits) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const float x = std::bit_cast<float>(bits | sign);
      float s = 0.0f, c = 0.0f, fs = 0.0f, fc = 0.0f;
      sincos_reduced(x, s, c);
      sincos_first_octant(x, fs, fc);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(fs), std::bit_cast<std::uint32_t>(s)) << x;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(fc), std::bit_cast<std::uint32_t>(c)) << x;
    }
  };
  for (std::uint32_t bits = 0; bits < last; bits += 997u) check(bits);
  for (std::uint32_t bits = last - 20000u; bits <= last; ++bits) check(bits);
}

// On every lane path, each pixel turned by its line's angle plus its own phase noise:
// angles well inside the polynomial's reach, lines whose angles lie outside it, noise
// wide enough to take some pixels of a line outside it and leave others in, and angles
// of both signs within the first octant, up to next to its edge.
TEST(VhsChroma, PhaseNoiseRotatesEveryPixelByItsOwnAngle) {
  struct Case {
    float drift, noise;
  };
  for (const Case c : {Case{0.4f, 3.0f}, Case{3e4f, 3.0f}, Case{0.4f, 2e4f}, Case{0.1f, 0.6f},
                       Case{0.0f, 1.5699f}}) {
    VhsResolved r = quiet();
    r.chromaPhaseNoise = c.noise;
    r.lineHueDrift = c.drift;
    r.saturationLoss = 0.2f;
    const std::size_t w = 37;  // vector blocks and a scalar tail
    const std::size_t h = 3;
    VhsFrame f = frame_of(w, h);
    f.frame = 12;
    f.seed = 99;
    Planes before = planes_of(w, h);
    for (std::size_t k = 0; k < w * h; ++k) {
      before.i[k] = 0.01f * static_cast<float>(k);
      before.q[k] = 0.3f - 0.005f * static_cast<float>(k);
    }
    const float wander = 2.0f * noise::value_noise(1.3f * f.time, 0, 99, 0xC01043u) - 1.0f;
    const float steady = 0.0f + 0.0f * wander * 0.6f;
    for (lanes::Path path : lane_paths()) {
      Planes p = before;
      chroma_band(p, r, f, path);
      for (std::size_t y = 0; y < h; ++y) {
        const float yf = static_cast<float>(y);
        const float theta =
            c.drift * (2.0f * noise::value_noise(0.5f * yf, 12, 99, 0xC01042u) - 1.0f) + steady;
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t k = y * w + x;
          const float u = noise::hash01(static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(y), 12, 99, 0xABCDE0u);
          const float phi = theta + c.noise * (u - 0.5f);
          float s = 0.0f;
          float co = 0.0f;
          sincos_one(phi, s, co);
          const float keep = (1.0f - 0.2f) * (1.0f - 0.0f);
          ASSERT_EQ(p.i[k], (co * before.i[k] - s * before.q[k]) * keep)
              << k << " drift " << c.drift << " noise " << c.noise << " path "
              << static_cast<int>(path);
          ASSERT_EQ(p.q[k], (s * before.i[k] + co * before.q[k]) * keep) << k;
        }
      }
    }
  }
}

// On every lane path, with lattice rows a whole step (powers of two, and three: cells
// counted in integers), half a step (each cell's value
// shared by two columns; 0.25 reaches it in the second octave) and a small step apart
// (dozens of columns to a cell, the cells of a wide row hashed once each),
// and octave counts up to the most (each divides the sum by its own total amplitude).
// Lines whose coordinate, or one of its doublings, is not finite give the same bits
// (NaN included) as the plain noise.
TEST(VhsNoise, RowFractalNoiseEqualsThePlainOne) {
  for (lanes::Path path : lane_paths()) {
    for (std::size_t w : {1u, 2u, 7u, 17u, 37u, 300u, 2000u}) {
      for (std::uint32_t oct : {0u, 1u, 2u, 3u, 5u, 8u}) {
        for (float xs : {0.5f, 0.25f, 0.006f, 3.0f}) {
          for (float y : {0.0f, 13.5f, -2.25f, 3e38f, -3e38f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()}) {
            std::vector<float> row(w);
            fbm_row(row.data(), w, xs, y, 77, oct, 4242, path);
            for (std::size_t x = 0; x < w; ++x) {
              ASSERT_EQ(std::bit_cast<std::uint32_t>(row[x]),
                        std::bit_cast<std::uint32_t>(
                            noise::fbm(xs * static_cast<float>(x), y, 77, oct, 4242, 0.5f)))
                  << w << " " << oct << " " << xs << " " << y << " " << x << " path "
                  << static_cast<int>(path);
            }
          }
        }
      }
    }
  }
}

// Only luma grain, with the given weights of the five luminance zones.
VhsResolved luma_grain_in_zones(float blacks, float shadows, float mids, float highlights,
                                float whites) {
  VhsResolved r = quiet();
  r.lumaNoise = 0.5f;
  r.noiseBlacks = blacks;
  r.noiseShadows = shadows;
  r.noiseMids = mids;
  r.noiseHighlights = highlights;
  r.noiseWhites = whites;
  return r;
}

TEST(VhsNoise, ZoneWeightsFollowLuminance) {
  // Only luma grain, with every streak value known: the change of Y is wgt × luma × g.
  VhsResolved r = luma_grain_in_zones(1.0f, 2.0f, 3.0f, 4.0f, 5.0f);
  const std::size_t w = 6;
  const float ys[w] = {-1.0f, 0.0f, 0.125f, 0.5f, 1.0f, 7.0f};
  const float wgt[w] = {
      1.0f, 1.0f, 1.5f, 3.0f, 4.0f + (3.999999f - 3.0f), 4.0f + (3.999999f - 3.0f)};
  Planes a = planes_of(w, 1);
  Planes b = planes_of(w, 1);
  for (std::size_t x = 0; x < w; ++x) {
    a.y[x] = ys[x];
    b.y[x] = 0.0f;
  }
  r.noiseBlacks = 1.0f;
  VhsFrame f = frame_of(w, 1);
  signal_noise(a, r, f);
  // A second run on black pixels with every zone weight 1 gives luma × g.
  VhsResolved one = r;
  one.noiseShadows = one.noiseMids = one.noiseHighlights = one.noiseWhites = 1.0f;
  signal_noise(b, one, f);
  for (std::size_t x = 0; x < w; ++x) {
    const float lg = b.y[x];  // 1 × (luma × g)
    EXPECT_NEAR(a.y[x] - ys[x], wgt[x] * lg, 1e-5f) << x;
  }
}

// Every zone with its own weight and its own step to the next, luminances on and just
// below each zone's edge, out of range and NaN, in vectors and a tail on every lane
// path: the change of Y is exactly wgt × (luma × g).
TEST(VhsNoise, ZoneWeightsPickTheirZoneOnEveryLanePath) {
  VhsResolved r = luma_grain_in_zones(1.0f, 2.0f, 4.0f, 8.0f, 16.0f);
  const float below = 0x1.fffffep-1f;  // the float just below 1
  // The luminance and its weight; l is 4 × the luminance, clamped to 0..3.999999 (the
  // float below 1 reaches the top).
  const float top = 8.0f + (3.999999f - 3.0f) * 8.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float y, wgt;
  } cases[] = {
      {-1.0f, 1.0f},
      {-0.0f, 1.0f},
      {0.0f, 1.0f},
      {0.125f, 1.5f},
      {0.25f * below, 1.0f + 4.0f * (0.25f * below)},
      {0.25f, 2.0f},
      {0.375f, 3.0f},
      {0.5f * below, 2.0f + (4.0f * (0.5f * below) - 1.0f) * 2.0f},
      {0.5f, 4.0f},
      {0.625f, 6.0f},
      {0.75f * below, 4.0f + (4.0f * (0.75f * below) - 2.0f) * 4.0f},
      {0.75f, 8.0f},
      {0.875f, 12.0f},
      {0.9f, 8.0f + (4.0f * 0.9f - 3.0f) * 8.0f},
      {below, top},
      {1.0f, top},
      {7.0f, top},
      {nan, top},
  };
  const std::size_t n = std::size(cases);
  const std::size_t w = 37;  // vector blocks and a scalar tail
  Planes start = planes_of(w, 1);
  for (std::size_t x = 0; x < w; ++x) start.y[x] = cases[x % n].y;
  VhsFrame f = frame_of(w, 1);
  // The grain alone: black pixels with every zone weight 1.
  VhsResolved one = r;
  one.noiseShadows = one.noiseMids = one.noiseHighlights = one.noiseWhites = 1.0f;
  Planes grain = planes_of(w, 1);
  for (std::size_t x = 0; x < w; ++x) grain.y[x] = 0.0f;
  signal_noise(grain, one, f, lanes::Path::One);
  for (lanes::Path path : lane_paths()) {
    Planes p = start;
    signal_noise(p, r, f, path);
    for (std::size_t x = 0; x < w; ++x) {
      const float y = cases[x % n].y;
      if (std::isnan(y)) continue;
      ASSERT_NE(grain.y[x], 0.0f) << x;
      ASSERT_EQ(p.y[x], y + cases[x % n].wgt * grain.y[x])
          << x << " y " << y << " path " << static_cast<int>(path);
    }
  }
}

// Zone weights all 1 and black pixels: every change is the noise value itself.
VhsResolved flat_zones() {
  VhsResolved r = quiet();
  r.noiseBlacks = r.noiseShadows = r.noiseMids = r.noiseHighlights = r.noiseWhites = 1.0f;
  return r;
}

// On every lane path, with streaks of 6 to 16 columns (the grain length at its cap of 12)
// and of 1 to 3 (a short grain: many streaks to a vector), on lines that end inside a
// vector of streaks or a whole number of vectors of columns.
TEST(VhsNoise, LumaGrainFollowsItsStreakGrid) {
  struct Case {
    std::size_t w;
    float cut_hz;  // the grain length is the pixel rate over it, capped at 12
    float grain;
  };
  const Case cases[] = {{720, 150000.0f, 12.0f},
                        {37, 50000.0f, 12.0f},
                        {720, 720.0f / 5.26e-5f / 2.5f, 2.5f},
                        {256, 256.0f / 5.26e-5f / 2.5f, 2.5f}};
  for (const Case& c : cases) {
    VhsResolved r = flat_zones();
    r.lumaNoise = 0.25f;
    r.lumaCutHz = c.cut_hz;
    const std::size_t w = c.w;
    VhsFrame f = frame_of(w, 3);
    f.frame = 5;
    const float grain = std::min(std::max(f.pixel_rate / r.lumaCutHz, 1.0f), 12.0f);
    ASSERT_NEAR(grain, c.grain, 1e-3f);
    for (lanes::Path path : lane_paths()) {
      Planes p = planes_of(w, 3);
      signal_noise(p, r, f, path);
      for (std::uint32_t y = 0; y < 3; ++y) {
        // The streaks, walked lazily as a pixel loop would.
        std::int32_t end = 0;
        std::int32_t k = -1;
        float g = 0.0f;
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(w); ++x) {
          while (end <= x) {
            ++k;
            const float u = noise::hash01(static_cast<std::uint32_t>(k), y, 5, 1337, 0x4C0000u);
            const std::int32_t len =
                std::max(1, static_cast<std::int32_t>(std::max(grain * (0.5f + 0.9f * u), 1.0f)));
            ASSERT_GE(len, grain < 12.0f ? 1 : 6);
            ASSERT_LE(len, grain < 12.0f ? 3 : 16);
            end += len;
            g = noise::gaussian(static_cast<std::uint32_t>(k), y, 5, 1337, 0x960517u);
            if (noise::hash01(static_cast<std::uint32_t>(k), y, 5u ^ 0x177u, 1337, 0x4C0000u) >
                0.994f) {
              g = g * 2.6f;
            }
          }
          ASSERT_EQ(p.y[y * w + static_cast<std::size_t>(x)], 0.0f + 1.0f * (0.25f * g))
              << w << " " << grain << " " << x << " path " << static_cast<int>(path);
        }
      }
    }
  }
}

TEST(VhsNoise, ChromaNoiseIsASmoothCurveThroughCellValues) {
  VhsResolved r = flat_zones();
  r.chromaNoise = 0.5f;
  r.lumaCutHz = 150000.0f;
  const std::size_t w = 720;  // chroma cell 24
  VhsFrame f = frame_of(w, 2);
  f.frame = 9;
  Planes p = planes_of(w, 2);
  signal_noise(p, r, f);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float pos = static_cast<float>(x) / 24.0f;
      const float c = std::floor(pos);
      const float ramp = 0.5f - 0.5f * std::cos((pos - c) * 3.14159265f);
      const auto uc = static_cast<std::uint32_t>(c);
      for (std::uint32_t salt : {0x430001u, 0x430002u}) {
        const float g0 = noise::gaussian(uc, y, 9, 1337, salt);
        const float g1 = noise::gaussian(uc + 1u, y, 9, 1337, salt);
        const float v = 0.0f + 1.0f * ((g0 + ramp * (g1 - g0)) * 0.5f * 0.5f);
        ASSERT_EQ(salt == 0x430001u ? p.i[y * w + x] : p.q[y * w + x], v) << x;
      }
    }
  }
}

// The snow density's lattice rows worked out once for the frame give the noise the lines
// get when every block of lines works out its own, on every lane path: lines that cross
// rows of both octaves, at times before and after 0, with no time at all, and so late
// that the lines' coordinates are rounded far apart, over more rows than the frame keeps
// (each block then works out its own).
TEST(VhsNoise, DensityRowsKeptForTheFrameEqualRowsOfEachBlock) {
  VhsResolved r = flat_zones();
  r.snowIntensity = 5.0f;
  const std::size_t w = 300;  // whole vectors and a tail on every path
  const struct {
    float time;
    std::size_t h;  // 160: ten blocks, the last line 1.59 rows on from the first
    bool kept;
  } cases[] = {{0.0f, 160, true},
               {12.3f, 160, true},
               {-7.3f, 160, true},
               {std::numeric_limits<float>::quiet_NaN(), 160, true},
               {5e8f, 1080, false}};  // lines 16 apart at the top: the last 16 rows on
  for (lanes::Path path : lane_paths()) {
    for (const auto& c : cases) {
      VhsFrame f = frame_of(w, c.h);
      f.time = c.time;
      Planes kept = planes_of(w, c.h);
      // The snow scales the chroma of every pixel by a factor of the density.
      for (std::size_t k = 0; k < kept.y.size(); ++k) {
        kept.y[k] = 0.004f * static_cast<float>(k % 251);
        kept.i[k] = 0.3f;
        kept.q[k] = -0.2f;
      }
      const Planes start = kept;
      Planes own = kept;
      signal_noise(kept, r, f, path);
      NoiseValues nv = noise_values(r, f, path);
      ASSERT_TRUE(nv.do_snow_density);
      for (std::uint32_t o = 0; o < kDensityOctaves; ++o) {
        ASSERT_EQ(nv.density_rows.count[o] > 0, c.kept) << c.time << " octave " << o;
        nv.density_rows.count[o] = 0;
      }
      noise_planes(own, nv, path);
      // With no time there is no density, and so no snow.
      if (!std::isnan(c.time)) {
        ASSERT_NE(kept.i, start.i) << c.time;
      }
      for (std::size_t k = 0; k < kept.y.size(); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(kept.y[k]), std::bit_cast<std::uint32_t>(own.y[k]))
            << k << " time " << c.time << " path " << static_cast<int>(path);
      }
      ASSERT_EQ(kept.i, own.i);
      ASSERT_EQ(kept.q, own.q);
    }
  }
}

TEST(VhsNoise, StageIsClosedWithoutNoise) {
  Planes p = planes_of(33, 9);
  for (std::size_t k = 0; k < p.y.size(); ++k) p.y[k] = 0.01f * static_cast<float>(k);
  const Planes before = p;
  VhsResolved r = quiet();
  r.trackingSnow = 5.0f;  // tracking snow alone does not open the stage
  VhsFrame f = frame_of(33, 9);
  f.track_band_height = 9.0f;
  f.track_band_top = 0.0f;
  signal_noise(p, r, f);
  EXPECT_EQ(p.y, before.y);
}

TEST(VhsFinish, DotCrawlCapAndPattern) {
  VhsResolved r = quiet();
  r.dotCrawl = 5.0f;  // amplitude capped at 0.4
  Planes p = planes_of(4, 4);
  for (std::size_t k = 0; k < 16; ++k) {
    p.i[k] = 0.3f;
    p.q[k] = 0.4f;
  }
  dot_crawl(p, r, frame_of(4, 4));
  EXPECT_FLOAT_EQ(p.y[0], 0.2f);
  EXPECT_FLOAT_EQ(p.y[1], -0.2f);
  EXPECT_FLOAT_EQ(p.y[4], -0.2f);
  EXPECT_FLOAT_EQ(p.y[5], 0.2f);
}

TEST(VhsFinish, DotCrawlOnTheWayBackEqualsItsOwnPass) {
  VhsResolved r = quiet();
  r.dotCrawl = 0.7f;
  r.scanlineStrength = 0.1f;
  const std::size_t w = 13;
  const std::size_t h = 7;
  Planes p = planes_of(w, h);
  for (std::size_t k = 0; k < w * h; ++k) {
    p.y[k] = noise::hash01(static_cast<std::uint32_t>(k), 0, 0, 1, 1);
    p.i[k] = noise::hash01(static_cast<std::uint32_t>(k), 0, 0, 1, 2) - 0.5f;
    p.q[k] = noise::hash01(static_cast<std::uint32_t>(k), 0, 0, 1, 3) - 0.5f;
  }
  ImageBuf fused(w, h, Space::Encoded);
  ImageBuf apart(w, h, Space::Encoded);
  write_back(p, r, frame_of(w, h), 1.0f, fused, true);
  dot_crawl(p, r, frame_of(w, h));
  write_back(p, r, frame_of(w, h), 1.0f, apart, false);
  EXPECT_EQ(fused.data, apart.data);
}

TEST(VhsFinish, ScanlineGains) {
  struct Case {
    std::size_t height;
    bool interlace;
    std::vector<float> gains;  // of rows 0, 1, 2, ...
  };
  const float s = 0.2f;
  const float half = (-0.5f * s) * (1.0f - std::cos(0.25f * 6.2831855f)) + 1.0f;
  const std::vector<Case> cases = {
      {480, true, {1, 1, 1 - s, 1 - s, 1, 1, 1 - s, 1 - s, 1, 1, 1 - s, 1 - s}},
      {1080, false, {1, half, 1 - s, half, 1, half, 1 - s}},
      {100, true, {1, 1, 1 - s, 1 - s, 1, 1}},  // P at least 1
  };
  for (const Case& c : cases) {
    VhsResolved r = quiet();
    r.scanlineStrength = s;
    r.interlace = c.interlace;
    Planes p = planes_of(4, c.height);
    for (float& v : p.y) v = 1.0f;
    ImageBuf img(4, c.height, Space::Encoded);
    for (std::size_t k = 3; k < img.data.size(); k += 4) img.data[k] = 0.25f;
    write_back(p, r, frame_of(4, c.height), static_cast<float>(c.height) / 480.0f, img);
    for (std::size_t y = 0; y < c.gains.size(); ++y) {
      const float* px = img.data.data() + img.pixel_index(1, y);
      EXPECT_FLOAT_EQ(px[0], red_of(1.0f, 0.0f, 0.0f) * c.gains[y]) << c.height << " " << y;
      EXPECT_FLOAT_EQ(px[2], c.gains[y]) << y;
      EXPECT_EQ(px[3], 0.25f);
    }
  }
}

TEST(VhsFinish, NoDropoutsWithoutProbability) {
  VhsResolved r = quiet();
  r.dropoutLength = 1.0f;
  r.dropoutThickness = 3.0f;
  Planes p = planes_of(50, 40);
  for (std::size_t k = 0; k < p.y.size(); ++k) p.y[k] = 0.5f;
  const Planes before = p;
  for (std::uint32_t fr = 0; fr < 20; ++fr) {
    VhsFrame f = frame_of(50, 40);
    f.frame = fr;
    draw_dropouts(p, r, f, 7, 1.0f);
  }
  EXPECT_EQ(p.y, before.y);
  // With the highest probability some band starts an event within a few frames.
  r.dropoutProbability = 5.0f;
  bool drawn = false;
  for (std::uint32_t fr = 0; fr < 20 && !drawn; ++fr) {
    VhsFrame f = frame_of(50, 40);
    f.frame = fr;
    draw_dropouts(p, r, f, 7, 1.0f);
    drawn = p.y != before.y;
  }
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace kinoro::vhs

namespace kinoro::vhs {
namespace {

// The plan of the lines the dropouts touch holds every line they change: a frame's lines
// are written back before the dropouts are drawn unless the plan keeps them.
TEST(VhsFinish, DropoutPlanCoversEveryLineTheDropoutsChange) {
  VhsResolved r = quiet();
  r.dropoutProbability = 0.5f;
  r.dropoutLength = 0.4f;
  r.dropoutThickness = 2.0f;
  r.dropoutSoftness = 0.35f;
  const std::size_t w = 90;
  const std::size_t h = 70;
  std::size_t changed_lines = 0;
  for (std::uint32_t fr = 0; fr < 40; ++fr) {
    Planes p = planes_of(w, h);
    for (std::size_t k = 0; k < p.y.size(); ++k) {
      p.y[k] = 0.25f + 0.5f * noise::hash01(static_cast<std::uint32_t>(k), fr, 0, 2, 1);
      p.i[k] = 0.1f;
      p.q[k] = -0.1f;
    }
    const Planes before = p;
    VhsFrame f = frame_of(w, h);
    f.frame = fr;
    const std::vector<std::uint8_t> plan = dropout_lines(w, h, r, f, 7, 1.0f);
    draw_dropouts(p, r, f, 7, 1.0f);
    for (std::size_t y = 0; y < h; ++y) {
      const bool changed = !std::equal(p.y.begin() + y * w, p.y.begin() + (y + 1) * w,
                                       before.y.begin() + y * w) ||
                           !std::equal(p.i.begin() + y * w, p.i.begin() + (y + 1) * w,
                                       before.i.begin() + y * w);
      if (changed) {
        ++changed_lines;
        EXPECT_NE(plan[y] & kDropoutDrawn, 0) << "frame " << fr << " line " << y;
      }
      if ((plan[y] & kDropoutDrawn) != 0) {
        EXPECT_NE(plan[y] & kDropoutKept, 0);
      }
    }
  }
  EXPECT_GT(changed_lines, 0u);
}

}  // namespace
}  // namespace kinoro::vhs
