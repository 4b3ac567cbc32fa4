/*
 * Checks the camcorder effect's stages one at a time, each on a small image or plane built for the
 * case, against values worked out by hand or by a plain scalar loop. A test usually starts from a
 * resting record, turns on the settings of one stage, runs it in place and compares the result
 * with a copy taken beforehand. Where a stage has several vector paths, the same input goes
 * through each available path and must match one reference, mostly bit for bit. The reference
 * loops therefore repeat the stage's arithmetic in the same order and grouping, and a change of
 * either on one side alone can break equality.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "kinoro/common/numerics.h"
#include "kinoro/noise/detail/noise.h"
#include "stages.h"

namespace kinoro::camcorder {
namespace {

// The scale is relative to a 720-wide picture, so 1920 gives about 2.667 and 360 gives 0.5. Widths
// of 720 are used below where a radius or shift in pixels should equal the setting itself. The
// remaining fields keep their defaults.
Frame frame_for(std::size_t w) {
  Frame f;
  f.sx = static_cast<float>(w) / 720.0f;
  return f;
}

// A resolved record with every stage at rest.
CamcorderResolved quiet() {
  CamcorderResolved r = resolve(CamcorderParams{});
  // Both are written explicitly, so the resting state does not depend on what resolving default
  // parameters gives for them.
  r.saturation = 1.0f;
  r.moire = 0.0f;
  return r;
}

// Alpha is 0.5, neither of the usual 0 and 1, so a stage that overwrites it with either one is
// noticed wherever alpha is compared.
ImageBuf flat(std::size_t w, std::size_t h, float r, float g, float b) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < w * h; ++i) {
    img.data[i * 4] = r;
    img.data[i * 4 + 1] = g;
    img.data[i * 4 + 2] = b;
    img.data[i * 4 + 3] = 0.5f;
  }
  return img;
}

// Points at the first of the pixel's four floats inside the image's own storage, so writes through
// it change the image, and the pointer must not outlive that buffer.
float* px(ImageBuf& img, std::size_t x, std::size_t y) { return img.data.data() + img.pixel_index(x, y); }

TEST(CamcorderBoxRow, HandComputedRowsAndClippedRadii) {
  // With radius 1 each output is the mean of three inputs, so the single 3 becomes 3 / 3 = 1 in
  // the three windows that contain it.
  const float step[5] = {0, 0, 3, 0, 0};
  float out[5];
  box_row(step, out, 5, 1);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{0, 1, 1, 1, 0}));

  const float two[2] = {1, 2};
  float out2[2];
  box_row(two, out2, 2, 5);  // radius used as 1; ends repeat
  // The repeated ends give (1 + 1 + 2) / 3 and (1 + 2 + 2) / 3. Without the clip to n − 1, radius
  // 5 would pull in more copies of the ends and change both means.
  EXPECT_EQ(out2[0], 4.0f / 3.0f);
  EXPECT_EQ(out2[1], 5.0f / 3.0f);

  const float eight[8] = {0.1f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f, 0.4f, 0.6f};
  float a[8], b[8];
  // For 8 elements the largest radius used is 7, so asking for 14 must give the same floats as
  // asking for 7. Radius 0 below is a plain copy.
  box_row(eight, a, 8, 14);
  box_row(eight, b, 8, 7);
  EXPECT_EQ(std::vector<float>(a, a + 8), std::vector<float>(b, b + 8));
  box_row(eight, a, 8, 0);
  EXPECT_EQ(std::vector<float>(a, a + 8), std::vector<float>(eight, eight + 8));

  // One element leaves a radius of 0 whatever was asked for, so the value must come through
  // exactly.
  const float one = 0.5f;
  float single = 0;
  box_row(&one, &single, 1, 9);
  EXPECT_EQ(single, 0.5f);
}

TEST(CamcorderBoxRow, WholePixelsFilterEachChannelAsAloneOnEveryRowLength) {
  // Rows of RGBA pixels (a NaN and an infinity among them) filtered as whole pixels,
  // against box_row on each channel alone.
  const struct {
    std::size_t n, r;
  } cases[] = {{1, 3}, {2, 1}, {2, 9}, {5, 2}, {17, 16}, {40, 1}, {300, 14}, {301, 0}, {97, 40}};
  for (const auto& c : cases) {
    std::vector<float> px(c.n * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>((i * 37) % 101) * 0.013f - 0.2f;
    // The bound keeps pixels 20 and 25 inside the row. The NaN goes into green and the infinity
    // into blue, so red and alpha also show that neither leaks across channels.
    if (c.n > 30) {
      px[4 * 20 + 1] = std::nanf("");
      px[4 * 25 + 2] = INFINITY;
    }
    std::vector<float> got(px.size());
    box_row<lanes::F4>(px.data(), got.data(), c.n, c.r);
    for (std::size_t ch = 0; ch < 4; ++ch) {
      std::vector<float> line(c.n), want(c.n);
      for (std::size_t x = 0; x < c.n; ++x) line[x] = px[x * 4 + ch];
      box_row(line.data(), want.data(), c.n, c.r);
      for (std::size_t x = 0; x < c.n; ++x) {
        const float g = got[x * 4 + ch];
        // A NaN never equals itself, so two NaNs are accepted as a match separately.
        EXPECT_TRUE(g == want[x] || (std::isnan(g) && std::isnan(want[x])))
            << c.n << " " << c.r << " at " << x << " channel " << ch;
      }
    }
  }
}

std::vector<lanes::Path> lane_paths() {
  std::vector<lanes::Path> paths = lanes::paths();
  return paths;
}

TEST(CamcorderBoxRow, RowsSideBySideFilterEachRowAsAloneOnEveryPath) {
  // Blocks of 1 to 9 rows (every group size and a remainder), pixels and single
  // channels, rows of two elements and rows whose windows span several runs of the
  // second pass's lag, a NaN and an infinity in one row: each row as box_row filters it.
  const struct {
    std::size_t rows, n, r;
  } cases[] = {{1, 7, 2},     {2, 1, 3},   {3, 40, 1},  {4, 33, 16}, {5, 300, 14},
               {9, 97, 40},   {6, 12, 0},  {4, 2, 5},   {4, 530, 70}};
  for (const auto& c : cases) {
    for (const std::size_t channels : {std::size_t{1}, std::size_t{4}}) {
      const std::size_t stride = c.n * channels + 3;  // rows apart, as in a larger plane
      std::vector<float> in(c.rows * stride), got(c.rows * stride), want(stride);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 53) % 103) * 0.017f - 0.3f;
      // Row 2 and floats 21 and 26 must exist, hence the bounds. As single channels these are
      // columns 21 and 26; as pixels they are green of pixel 5 and blue of pixel 6. The other rows
      // of the same group must stay unaffected by them.
      if (c.rows > 3 && c.n > 30) {
        in[2 * stride + 21] = std::nanf("");
        in[2 * stride + 26] = -INFINITY;
      }
      for (const lanes::Path path : lane_paths()) {
        if (channels == 1) {
          box_rows<float>(in.data(), got.data(), stride, c.rows, c.n, c.r, path);
        } else {
          box_rows<lanes::F4>(in.data(), got.data(), stride, c.rows, c.n, c.r, path);
        }
        for (std::size_t y = 0; y < c.rows; ++y) {
          if (channels == 1) {
            box_row<float>(in.data() + y * stride, want.data(), c.n, c.r);
          } else {
            box_row<lanes::F4>(in.data() + y * stride, want.data(), c.n, c.r);
          }
          for (std::size_t i = 0; i < c.n * channels; ++i) {
            const float g = got[y * stride + i];
            // Comparing bits also tells +0 from −0, which a float comparison would not. NaNs need
            // only both be NaN, as their payload bits may differ.
            EXPECT_TRUE(std::bit_cast<std::uint32_t>(g) == std::bit_cast<std::uint32_t>(want[i]) ||
                        (std::isnan(g) && std::isnan(want[i])))
                << c.rows << " rows, " << c.n << " r " << c.r << " row " << y << " at " << i
                << " path " << static_cast<int>(path);
          }
        }
        {
          // Two passes in one call, the first kept aside in tmp: each row as box_row
          // twice filters it.
          std::vector<float> tmp(whole_groups(c.rows) * stride, -7.0f);
          // Both outputs are sized by whole_groups, while the input holds just c.rows rows, and
          // only those rows are compared. The inputs lie between −0.3 and about 1.43 apart from
          // the NaN and the infinity, so no mean of them can be the fill of −7, and an element
          // left unwritten shows up.
          std::vector<float> twice(whole_groups(c.rows) * stride, -7.0f);
          std::vector<float> once(stride);
          if (channels == 1) {
            box_rows_twice<float>(in.data(), tmp.data(), twice.data(), stride, c.rows, c.n, c.r, path);
          } else {
            box_rows_twice<lanes::F4>(in.data(), tmp.data(), twice.data(), stride, c.rows, c.n, c.r, path);
          }
          for (std::size_t y = 0; y < c.rows; ++y) {
            if (channels == 1) {
              box_row<float>(in.data() + y * stride, once.data(), c.n, c.r);
              box_row<float>(once.data(), want.data(), c.n, c.r);
            } else {
              box_row<lanes::F4>(in.data() + y * stride, once.data(), c.n, c.r);
              box_row<lanes::F4>(once.data(), want.data(), c.n, c.r);
            }
            for (std::size_t i = 0; i < c.n * channels; ++i) {
              const float g = twice[y * stride + i];
              EXPECT_TRUE(std::bit_cast<std::uint32_t>(g) == std::bit_cast<std::uint32_t>(want[i]) ||
                          (std::isnan(g) && std::isnan(want[i])))
                  << "twice: " << c.rows << " rows, " << c.n << " r " << c.r << " row " << y
                  << " at " << i << " path " << static_cast<int>(path);
            }
          }
        }
      }
    }
  }
}

TEST(CamcorderLens, AberrationMagnifiesRedShrinksBlueAndKeepsGreen) {
  // Red and blue hold their column index, green its row.
  ImageBuf img(16, 8, Space::Encoded);
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 16; ++x) {
      float* p = px(img, x, y);
      // On a ramp that holds its own column index, linear interpolation returns the position that
      // was sampled. The expected numbers below can thus be read as source columns.
      p[0] = p[2] = static_cast<float>(x);
      p[1] = static_cast<float>(y);
    }
  }
  const ImageBuf before = img;
  CamcorderResolved r = quiet();
  r.chromaticAberration = 0.5f;
  apply_lens(img, r, frame_for(16));
  // Centre (8, 4): red at 8 + (x − 8) × 1.5, blue at 8 + (x − 8) × 0.5, clamped to 0..15.
  const struct {
    std::size_t x;
    float red, blue;
  } cases[] = {{8, 8, 8}, {10, 11, 9}, {14, 15, 11}, {2, 0, 5}, {3, 0.5f, 5.5f}};
  // At column 3, red is read at 8 − 5 × 1.5 = 0.5 and blue at 8 − 5 × 0.5 = 5.5. At column 14 red
  // would be read at 17 and is held at 15; at column 2 it would be −1 and is held at 0.
  for (const auto& c : cases) {
    EXPECT_EQ(px(img, c.x, 4)[0], c.red) << c.x;
    EXPECT_EQ(px(img, c.x, 4)[2], c.blue) << c.x;
  }
  for (std::size_t i = 0; i < img.data.size(); i += 4) {
    EXPECT_EQ(img.data[i + 1], before.data[i + 1]);
    EXPECT_EQ(img.data[i + 3], before.data[i + 3]);
  }
}

TEST(CamcorderLens, CornersTakeTheBlurredRowAndTheCentreStays) {
  // The scale is 1920 / 720 ≈ 2.667, so 2.667 × 4.5 + 2 = 14. The reference rows below use this
  // number directly, so it is checked first.
  EXPECT_EQ(radius_px(frame_for(1920).sx * (0.75f * 6.0f) + 2.0f), 14u);
  ImageBuf img(1920, 8, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<float>(i % 11) * 0.1f;
  const ImageBuf before = img;
  CamcorderResolved r = quiet();
  r.cornerSoftness = 0.75f;
  apply_lens(img, r, frame_for(1920));
  std::vector<float> line(1920), scratch(1920), blurred(1920);
  // Only green is followed: its plane goes through two box passes along the row, with nothing
  // taken from the rows above or below.
  for (std::size_t x = 0; x < 1920; ++x) line[x] = before.data[x * 4 + 1];
  box_row(line.data(), scratch.data(), 1920, 14);
  box_row(scratch.data(), blurred.data(), 1920, 14);
  // The corner (0, 0) lies at the full radius: weight 0.75.
  EXPECT_EQ(img.data[1], 0.25f * before.data[1] + 0.75f * blurred[0]);
  // The centre (960, 4) is left alone.
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(img.data[img.pixel_index(960, 4) + c], before.data[img.pixel_index(960, 4) + c]);
  }
}

TEST(CamcorderTone, KneeAndBlackCrushByHand) {
  ImageBuf img = flat(2, 1, 2.0f, 0.3f, -0.5f);
  CamcorderResolved r = quiet();
  r.kneePoint = 0.5f;
  r.kneeStrength = 1.0f;
  apply_sensor_tone(img, r, frame_for(2), DriftGains{});
  EXPECT_EQ(img.data[0], 0.875f);  // 0.5 + 1.5 / (1 + 3)
  // 0.3 lies under the knee at 0.5 and passes unchanged, while the negative blue comes out as 0.
  EXPECT_EQ(img.data[1], 0.3f);
  EXPECT_EQ(img.data[2], 0.0f);
  EXPECT_EQ(img.data[3], 0.5f);

  ImageBuf crush = flat(1, 1, 0.18f, 1.0f, 0.1f);
  // Starting again from the resting record drops the knee, so the crush is measured alone.
  r = quiet();
  r.blackCrush = 0.18f;
  apply_sensor_tone(crush, r, frame_for(1), DriftGains{});
  // An input equal to the crush level lands exactly on 0 and one below it is held at 0, while
  // white stays at 1, so the range is stretched and not merely shifted down.
  EXPECT_EQ(crush.data[0], 0.0f);
  EXPECT_EQ(crush.data[1], 1.0f);
  EXPECT_EQ(crush.data[2], 0.0f);
}

TEST(CamcorderTone, RestingToneIsSkippedAndSaturationAloneScalesChroma) {
  ImageBuf img = flat(3, 1, 0.7f, 0.2f, 1.4f);
  const ImageBuf before = img;
  apply_sensor_tone(img, quiet(), frame_for(3), DriftGains{});
  EXPECT_EQ(img.data, before.data);  // values above 1 stay: nothing ran

  CamcorderResolved r = quiet();
  r.saturation = 0.97f;
  apply_sensor_tone(img, r, frame_for(3), DriftGains{});
  // The comparison is made in Y, Cb and Cr because that is where saturation acts: luma is kept and
  // both chroma values shrink by 0.97. The tolerance covers rounding on the way to RGB and back.
  // Blue starts at 1.4, so clipping it to 1 would also move the luma and fail here.
  const Ycc a = to_ycc(0.7f, 0.2f, 1.4f);
  const Ycc b = to_ycc(img.data[0], img.data[1], img.data[2]);
  EXPECT_NEAR(b.y, a.y, 1e-6);
  EXPECT_NEAR(b.cb, a.cb * 0.97f, 1e-6);
  EXPECT_NEAR(b.cr, a.cr * 0.97f, 1e-6);
}

TEST(CamcorderDrift, GainsStayWithinTheirDepthAndFollowTime) {
  CamcorderResolved r = quiet();
  r.aeDepth = 0.22f;
  r.wbDepth = 0.09f;
  Frame f;
  // The starting values lie outside the possible range of gains, so the first sample replaces
  // both.
  float lo = 2, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    f.t = static_cast<float>(i) * 0.037f;
    const DriftGains g = drift_gains(r, f);
    lo = std::fmin(lo, g.exposure);
    hi = std::fmax(hi, g.exposure);
    EXPECT_LE(std::fabs(g.red - 1.0f), 0.09f + 1e-6f);
    EXPECT_LE(std::fabs(g.blue - 1.0f), 0.09f + 1e-6f);
  }
  // A depth of 0.22 allows gains from 0.78 to 1.22. The two checks after these are needed because
  // a gain stuck at 1 would satisfy the bounds.
  EXPECT_GE(lo, 0.78f);
  EXPECT_LE(hi, 1.22f);
  EXPECT_LT(lo, 0.9f);  // it does drift
  EXPECT_GT(hi, 1.1f);
  f.t = 3.25f;
  const DriftGains a = drift_gains(r, f);
  const DriftGains b = drift_gains(r, f);
  // Equal inputs must give equal gains on repeated calls, so the drift cannot rest on state
  // carried over from an earlier call.
  EXPECT_EQ(a.exposure, b.exposure);
  EXPECT_EQ(a.red, b.red);
  // At t = 0 the lattice value itself: hash01(0, 0, 0, seed, salt).
  f.t = 0.0f;
  const float n = noise::hash01(0, 0, 0, f.seed, 0x00AE0001u);
  // The hash in 0..1 is spread over −1..1 and scaled by the depth: a hash of 0.75, for example,
  // would give 1 + 0.22 × 0.5 = 1.11. Equality is exact, so the order of operations matters here.
  EXPECT_EQ(drift_gains(r, f).exposure, 1.0f * (0.22f * (2.0f * n - 1.0f)) + 1.0f);
}

TEST(CamcorderSmear, OneWhitePixelLeavesAFadingTrailInItsColumnOnly) {
  ImageBuf img = flat(5, 40, 0, 0, 0);
  float* white = px(img, 2, 20);
  white[0] = white[1] = white[2] = 1.0f;
  CamcorderResolved r = quiet();
  r.smearStrength = 0.5f;
  r.smearThreshold = 0.72f;
  r.smearDecay = 0.99f;
  apply_smear(img, r, frame_for(5));
  // Only the luma above the threshold smears, about 0.28 here. Luma of white is computed and not
  // assumed to be 1, since its weights are rounded floats.
  const float excess = luma(1.0f, 1.0f, 1.0f) - 0.72f;
  float trail = excess;
  // The white pixel is on row 20 of 40, so 19 steps reach rows 1 and 39 without leaving the image.
  // The decay is multiplied in step by step, because a power function could round differently and
  // the comparison is exact. The first step gives about 0.99 × 0.28 × 0.5 = 0.139 on a black
  // pixel.
  for (std::size_t k = 1; k <= 19; ++k) {
    trail = 0.99f * trail;
    const float v = 0.5f * trail;
    for (const std::size_t y : {20 - k, 20 + k}) {
      const float* p = px(img, 2, y);
      EXPECT_EQ(p[0], v) << k;
      EXPECT_EQ(p[1], v) << k;
      EXPECT_EQ(p[2], v) << k;
    }
  }
  for (std::size_t y = 0; y < 40; ++y) {
    for (const std::size_t x : {0, 1, 3, 4}) EXPECT_EQ(px(img, x, y)[0], 0.0f);
  }
}

// The walks keep one plane: the upward walk runs over the downward trail instead of over
// the excess. Against both trails walked over the excess and the larger taken, bit for
// bit, on every lane path: columns of random excess with equal neighbours, subnormals,
// huge values and infinity, with the fastest and slowest decays.
TEST(CamcorderSmear, OnePlaneWalksGiveTheLargerOfBothTrailsOnEveryPath) {
  constexpr std::size_t w = 139;  // a whole band, a partial one and columns left over after the lanes
  constexpr std::size_t h = 61;
  std::vector<float> excess(w * h);
  for (std::size_t i = 0; i < excess.size(); ++i) {
    const float n = noise::hash01(static_cast<std::uint32_t>(i), 7, 0, 11, 0);
    // The multiplication scatters the index and the shift keeps the top three bits, giving 0 to 7.
    // Values 5 to 7, most of the 3s and the 4s on the first row fall through to the cubed noise,
    // which leans towards small excesses.
    const std::uint32_t pick = static_cast<std::uint32_t>(i * 2654435761u) >> 29;
    excess[i] = pick == 0   ? 0.0f
                : pick == 1 ? 1e-40f * n
                : pick == 2 ? 3e38f * n
                : pick == 3 && i % 97 == 0 ? INFINITY
                : pick == 4 && i >= w ? excess[i - w]  // the same as the pixel above
                            : n * n * n;
  }
  const std::vector<lanes::Path> paths = lane_paths();
  for (const float decay : {0.5f, 0.93f, 0.99995f}) {
    for (const float st : {0.35f, 2.0f}) {
      SmearPlan p;
      p.on = true;
      p.st = st;
      p.decay = decay;
      std::vector<float> want(w * h);
      for (std::size_t x = 0; x < w; ++x) {
        std::vector<float> down(h);
        float acc = 0.0f;
        // The reference walks each direction over the untouched excess. For a column 0, 1, 0 with
        // decay 0.5 the downward trail is 0, 1, 0.5 and the upward one 0.5, 1, 0; the larger of
        // the two is 0.5, 1, 0.5, which is then scaled by the strength.
        for (std::size_t y = 0; y < h; ++y) down[y] = acc = num::max_num(excess[y * w + x], decay * acc);
        acc = 0.0f;
        // The index is unsigned, so it is tested before being decremented; a condition of y >= 0
        // would never end the loop.
        for (std::size_t y = h; y-- > 0;) {
          acc = num::max_num(excess[y * w + x], decay * acc);
          want[y * w + x] = st * num::max_num(down[y], acc);
        }
      }
      for (const lanes::Path path : paths) {
        // The walks overwrite the plane they read, so each path needs a fresh copy of the excess.
        std::vector<float> got = excess;
        smear_walks(p, w, h, got.data(), path);
        for (std::size_t i = 0; i < got.size(); ++i) {
          // No allowance for NaN is needed: the excess is non-negative and the decays and
          // strengths are positive, so even overflow only reaches infinity, whose bits compare
          // equal.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
              << "decay " << decay << " st " << st << " path " << static_cast<int>(path)
              << " pixel " << i % w << "," << i / w;
        }
      }
    }
  }
}

TEST(CamcorderNoise, ValuesDependOnPositionFrameAndSeedOnly) {
  CamcorderResolved r = quiet();
  r.noiseLuma = 0.03f;
  r.noiseChroma = 0.055f;
  ImageBuf small = flat(9, 8, 0.4f, 0.5f, 0.6f);
  ImageBuf large = flat(30, 11, 0.4f, 0.5f, 0.6f);
  ImageBuf later = flat(9, 8, 0.4f, 0.5f, 0.6f);
  // One frame record, made for width 9, serves both image sizes. The scale is then the same, and
  // only the image's own dimensions could make the shared pixels differ.
  Frame f = frame_for(9);
  f.frame = 12;
  apply_sensor_noise(small, r, f);
  apply_sensor_noise(large, r, f);
  f.frame = 13;
  apply_sensor_noise(later, r, f);
  int differ = 0;
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 9; ++x) {
      for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(px(small, x, y)[c], px(large, x, y)[c]);
      differ += px(small, x, y)[0] != px(later, x, y)[0];
    }
  }
  // There are 72 pixels, and a few may round to the same red on both frames, so not all of them
  // are required to change.
  EXPECT_GT(differ, 60);
}

TEST(CamcorderNoise, EveryPixelTakesItsThreeGaussiansAsWritten) {
  CamcorderResolved r = quiet();
  r.noiseLuma = 0.03f;
  r.noiseChroma = 0.055f;
  r.noiseShadowBias = 0.6f;
  // Widths that leave a partial block of lanes, and rows taken in several pieces with a
  // partial last one.
  for (const std::uint32_t w : {13u, 531u}) {
    ImageBuf img(w, 3, Space::Encoded);
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<float>(i % 9) * 0.14f - 0.1f;
    const ImageBuf before = img;
    Frame f = frame_for(w);
    f.frame = 77;
    // The frame number 77 and the seed 2003 come back as literal arguments of the reference
    // gaussians below and must be changed together with them.
    f.seed = 2003;
    apply_sensor_noise(img, r, f);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const float* p = before.data.data() + before.pixel_index(x, y);
        Ycc c = to_ycc(p[0], p[1], p[2]);
        // Darker pixels get more noise: luma 0 gives u = 1 and a weight of 0.6 × 2.5 + 1 = 2.5,
        // luma 1 gives a weight of 1. The clamp matters because the test pixels run from −0.1 to
        // about 1.02.
        const float u = 1.0f - num::clamp(c.y, 0.0f, 1.0f);
        const float wt = 0.6f * 2.5f * (u * u) + 1.0f;
        // Luma scales its gaussian before the weight is applied and chroma does so in another
        // grouping. The results are compared exactly, so these groupings have to stay as they are.
        // A different last argument for each channel gives it a gaussian of its own.
        c.y = c.y + wt * (0.03f * noise::gaussian(x, y, 77, 2003, 0x00C50001));
        c.cb = c.cb + (noise::gaussian(x, y, 77, 2003, 0x00C50002) * 0.055f) * wt;
        c.cr = c.cr + (noise::gaussian(x, y, 77, 2003, 0x00C50003) * 0.055f) * wt;
        float want[3];
        from_ycc(c, want);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(px(img, x, y)[k], want[k]) << x << "," << y;
      }
    }
  }
}

TEST(CamcorderNoise, ShadowBiasWeighsBlackPixelsUpTo3Point5Times) {
  for (const float bias : {1.0f, 0.0f}) {
    CamcorderResolved r = quiet();
    r.noiseLuma = 0.01f;
    r.noiseChroma = 0.0f;
    r.noiseShadowBias = bias;
    ImageBuf black = flat(16, 1, 0, 0, 0);
    ImageBuf white = flat(16, 1, 1, 1, 1);
    apply_sensor_noise(black, r, frame_for(16));
    apply_sensor_noise(white, r, frame_for(16));
    for (std::size_t x = 0; x < 16; ++x) {
      // Both images draw the same gaussians, as position, frame and seed agree, so the change in
      // luma differs only by the weight: 1 × 2.5 + 1 = 3.5 on black against 1 on white. This needs
      // results below 0 and above 1 to survive the stage, since the noise swings both ways.
      const float db = luma(black.data[x * 4], black.data[x * 4 + 1], black.data[x * 4 + 2]);
      const float dw = luma(white.data[x * 4], white.data[x * 4 + 1], white.data[x * 4 + 2]) -
                       luma(1.0f, 1.0f, 1.0f);
      EXPECT_NEAR(db, dw * (bias == 1.0f ? 3.5f : 1.0f), 2e-6f) << x;
    }
  }
}

TEST(CamcorderEdges, FlatRowsStayAndStepsGetTheLinearMask) {
  CamcorderResolved r = quiet();
  r.sharpenRadius = 1.0f;
  r.sharpenAmount = 1.0f;
  r.sharpenHalo = 0.9f;
  ImageBuf plain = flat(720, 2, 0.3f, 0.6f, 0.2f);
  // On a flat row the luma equals its blur, so the mask is zero and the pixels must come back bit
  // for bit, even with the halo turned on.
  const ImageBuf before = plain;
  apply_edge_enhancement(plain, r, frame_for(720));
  EXPECT_EQ(plain.data, before.data);

  // A 720-wide row (sx = 1, radius 1) stepping from grey 0.2 to 0.8 at column 4.
  r.sharpenHalo = 0.0f;
  ImageBuf step = flat(720, 1, 0.8f, 0.8f, 0.8f);
  for (std::size_t x = 0; x < 4; ++x) px(step, x, 0)[0] = px(step, x, 0)[1] = px(step, x, 0)[2] = 0.2f;
  apply_edge_enhancement(step, r, frame_for(720));
  // Twice-blurred luma: .2 .2 .2667 .4 .6 .7333 .8 .8; the mask adds luma − blurred.
  const float expect[8] = {0.2f, 0.2f, 0.2f - 0.0666667f, 0.0f, 1.0f, 0.8f + 0.0666667f, 0.8f, 0.8f};
  // At column 4 luma 0.8 less blurred 0.6 adds 0.2 and gives 1.0; at column 3, 0.2 less 0.4 gives
  // 0. The same amount goes to all three channels, so grey stays grey.
  for (std::size_t x = 0; x < 8; ++x) {
    const float* p = px(step, x, 0);
    EXPECT_NEAR(p[0], expect[x], 2e-6f) << x;
    EXPECT_NEAR(p[1], expect[x], 2e-6f) << x;
    EXPECT_NEAR(p[2], expect[x], 2e-6f) << x;
  }
}

TEST(CamcorderRegistration, RedFromTheRightBlueFromTheLeftGreenKept) {
  ImageBuf img(720, 2, Space::Encoded);
  // Red and blue hold their column number, so after the shift each value is the position it was
  // sampled from.
  for (std::size_t i = 0; i < 1440; ++i) {
    const auto x = static_cast<float>(i % 720);
    img.data[i * 4] = x;
    img.data[i * 4 + 1] = 0.25f;
    img.data[i * 4 + 2] = x;
  }
  CamcorderResolved r = quiet();
  r.registrationError = 0.35f;
  apply_registration(img, r, frame_for(720));
  const struct {
    std::size_t x;
    float red, blue;
  } cases[] = {{0, 0.35f, 0.0f}, {1, 1.35f, 0.65f}, {400, 400.35f, 399.65f}, {719, 719.0f, 718.65f}};
  // With a scale of 1 the shift is 0.35 of a pixel: red at column 1 is read from 1.35 and blue
  // from 0.65. At column 719 red is held at the last column, and at column 0 blue is held at the
  // first. Row 1 is read to show that a row past the first is handled in its own place.
  for (const auto& c : cases) {
    EXPECT_NEAR(px(img, c.x, 1)[0], c.red, 1e-4f) << c.x;
    EXPECT_NEAR(px(img, c.x, 1)[2], c.blue, 1e-4f) << c.x;
    EXPECT_EQ(px(img, c.x, 1)[1], 0.25f);
  }
}

TEST(CamcorderChroma, BlockSizes) {
  // For s420 at 1920 the scale 2.667 doubles to 5.33 both ways, rounded to 5. At 360 the width is
  // 2 × 0.5 = 1, but the height uses a scale of at least 1 and stays 2. At 541, s411 gives 4 ×
  // 0.751 ≈ 3.006, so 3.
  const struct {
    Subsampling s;
    std::size_t w;
    std::size_t bw, bh;
  } cases[] = {{Subsampling::S420, 1920, 5, 5}, {Subsampling::S420, 360, 1, 2},
               {Subsampling::Full, 1920, 3, 3}, {Subsampling::Full, 720, 1, 1},
               {Subsampling::S422, 360, 1, 1},  {Subsampling::S422, 720, 2, 1},
               {Subsampling::S411, 720, 4, 1},  {Subsampling::S411, 541, 3, 1}};
  for (const auto& c : cases) {
    const Blocks b = chroma_blocks(c.s, frame_for(c.w).sx);
    EXPECT_EQ(b.w, c.bw) << c.w;
    EXPECT_EQ(b.h, c.bh) << c.w;
  }
}

TEST(CamcorderChroma, BlockMeansReplaceChromaAndKeepLuma) {
  // 541 wide: at s411 blocks of 3 × 1, the last one a single column; at s420 blocks of
  // 2 × 2, the last one a single column, summed row by row.
  const struct {
    Subsampling s;
    std::size_t bw, bh;
  } cases[] = {{Subsampling::S411, 3, 1}, {Subsampling::S420, 2, 2}};
  for (const auto& k : cases) {
    ImageBuf img(541, 4, Space::Encoded);
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<float>((i * 7) % 13) / 12.0f;
    const ImageBuf before = img;
    CamcorderResolved r = quiet();
    r.subsampling = k.s;
    // The reference walks blocks of the sizes in the table, so a mismatch with the stage's own
    // sizes stops the test before it compares unrelated means.
    ASSERT_EQ(chroma_blocks(k.s, 541.0f / 720.0f).w, k.bw);
    ASSERT_EQ(chroma_blocks(k.s, 541.0f / 720.0f).h, k.bh);
    apply_moire_subsampling(img, r, frame_for(541));
    for (std::size_t y0 = 0; y0 < 4; y0 += k.bh) {
      for (std::size_t x0 = 0; x0 < 541; x0 += k.bw) {
        // 541 leaves one column over for both block widths, so the last block is cut to n = 1. No
        // such cut is needed downwards, as the 4 rows divide evenly by both heights.
        const std::size_t n = x0 + k.bw <= 541 ? k.bw : 541 - x0;
        float scb = 0, scr = 0;
        for (std::size_t y = y0; y < y0 + k.bh; ++y) {
          for (std::size_t x = x0; x < x0 + n; ++x) {
            const float* p = before.data.data() + before.pixel_index(x, y);
            const Ycc c = to_ycc(p[0], p[1], p[2]);
            scb = scb + c.cb;
            scr = scr + c.cr;
          }
        }
        // The divisor counts the pixels really summed: the cut s420 block at the right edge
        // divides by 1 × 2, not by 4.
        const auto count = static_cast<float>(n * k.bh);
        for (std::size_t y = y0; y < y0 + k.bh; ++y) {
          for (std::size_t x = x0; x < x0 + n; ++x) {
            const float* p = before.data.data() + before.pixel_index(x, y);
            float want[3];
            from_ycc({to_ycc(p[0], p[1], p[2]).y, scb / count, scr / count}, want);
            for (std::size_t c = 0; c < 3; ++c) {
              EXPECT_EQ(px(img, x, y)[c], want[c]) << x << "," << y << " blocks " << k.bw << "x" << k.bh;
            }
            EXPECT_EQ(px(img, x, y)[3], p[3]);
          }
        }
      }
    }
  }
}

TEST(CamcorderChroma, BlockMeansOnEveryPathSumEachBlockInOrder) {
  // Values of many magnitudes, so that any other order of additions changes the sums;
  // bands whose blocks fill whole groups of lanes, leave some over, or end in a block cut
  // by the right edge; a NaN, an infinity and infinities of both signs in some blocks.
  const struct {
    std::size_t w, rows, bw;
  } cases[] = {{541, 2, 2}, {200, 5, 5}, {173, 11, 11}, {64, 3, 4}, {7, 1, 3}, {360, 4, 1}};
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const auto& k : cases) {
    const std::size_t n = k.w * k.rows;
    std::vector<float> src(n * 4);
    for (std::size_t i = 0; i < src.size(); ++i) {
      // The power of two runs from 1 / 64 to 64 with a period of 13 floats, which shares no factor
      // with the 4 channels, so each channel meets all the magnitudes.
      src[i] = static_cast<float>((i * 37) % 101) / 101.0f * static_cast<float>(1u << (i % 13)) / 64.0f;
    }
    // Gives null for a column past the right edge, so the same list of special values serves the
    // narrow cases too: with w = 64 and blocks of 4, column 20 × 4 = 80 does not exist and is
    // skipped.
    const auto at = [&](std::size_t x, std::size_t y, std::size_t c) -> float* {
      return x < k.w ? &src[(y * k.w + x) * 4 + c] : nullptr;
    };
    // The two infinities of opposite sign sit in the first and last column of one block, so they
    // meet in the same sum.
    const std::pair<float*, float> special[] = {{at(k.bw, 0, 0), std::nanf("")},
                                                {at(3 * k.bw + 1, k.rows - 1, 1), kInf},
                                                {at(20 * k.bw, 0, 2), kInf},
                                                {at(20 * k.bw + k.bw - 1, k.rows - 1, 2), -kInf},
                                                {at(k.w - 1, k.rows - 1, 0), -kInf}};
    for (const auto& [p, v] : special) {
      if (p != nullptr) *p = v;
    }
    // Each block summed in the plain order: rows from the top, each from the left.
    std::vector<float> want(n * 4);
    for (std::size_t x0 = 0; x0 < k.w; x0 += k.bw) {
      const std::size_t bw = x0 + k.bw <= k.w ? k.bw : k.w - x0;
      float scb = 0, scr = 0;
      for (std::size_t y = 0; y < k.rows; ++y) {
        for (std::size_t x = x0; x < x0 + bw; ++x) {
          const float* q = &src[(y * k.w + x) * 4];
          const Ycc c = to_ycc(q[0], q[1], q[2]);
          scb = scb + c.cb;
          scr = scr + c.cr;
        }
      }
      const auto count = static_cast<float>(bw * k.rows);
      for (std::size_t y = 0; y < k.rows; ++y) {
        for (std::size_t x = x0; x < x0 + bw; ++x) {
          const float* q = &src[(y * k.w + x) * 4];
          float* out = &want[(y * k.w + x) * 4];
          from_ycc({to_ycc(q[0], q[1], q[2]).y, scb / count, scr / count}, out);
          out[3] = q[3];
        }
      }
    }
    // The plan is filled by hand to choose block widths freely, independent of any scale. The band
    // is exactly one block tall, as chroma_band averages over all the rows it is given. The
    // starting row passed below affects only the moiré signs, and moiré is not turned on here.
    ChromaPlan plan;
    plan.on = plan.average = true;
    plan.blocks = {k.bw, k.rows};
    for (const lanes::Path path : lane_paths()) {
      // The band is converted in place, so each path starts from its own copy of the source.
      std::vector<float> band = src;
      chroma_band(plan, band.data(), k.w, k.rows, 0, path);
      for (std::size_t i = 0; i < band.size(); ++i) {
        ASSERT_TRUE(std::bit_cast<std::uint32_t>(band[i]) == std::bit_cast<std::uint32_t>(want[i]) ||
                    (std::isnan(band[i]) && std::isnan(want[i])))
            << k.w << "x" << k.rows << " blocks of " << k.bw << " path " << static_cast<int>(path)
            << " at " << i << ": " << band[i] << " not " << want[i];
      }
    }
  }
}

TEST(CamcorderChroma, MoireLeavesFlatColourAndCheckersEdges) {
  CamcorderResolved r = quiet();
  r.moire = 0.45f;
  ImageBuf img = flat(720, 8, 0.6f, 0.3f, 0.1f);
  apply_moire_subsampling(img, r, frame_for(720));
  // With moiré on, the pixels pass through Y, Cb and Cr and back even where nothing is added, so
  // the expected colour is the rounded round trip and not the original.
  float round_trip[3];
  from_ycc(to_ycc(0.6f, 0.3f, 0.1f), round_trip);
  for (std::size_t i = 0; i < 720 * 8; ++i) {
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(img.data[i * 4 + c], round_trip[c]);
  }
  // A vertical edge between columns 9 and 10: column 9 gets opposite chroma on rows of
  // opposite parity, column 10 none.
  ImageBuf edge = flat(720, 2, 0.2f, 0.2f, 0.2f);
  for (std::size_t y = 0; y < 2; ++y) {
    for (std::size_t x = 10; x < 720; ++x) px(edge, x, y)[0] = px(edge, x, y)[1] = px(edge, x, y)[2] = 0.8f;
  }
  apply_moire_subsampling(edge, r, frame_for(720));
  // The step is 0.2 − 0.8 = −0.6. Grey has no chroma of its own, so what is read back is the moiré
  // alone: 0.45 × −0.6 × 0.5 = −0.135 in Cb on row 1 and +0.135 on row 0. The names even and odd
  // refer to the row. Reading chroma pixel by pixel like this holds only with 1 × 1 blocks.
  const float d = luma(0.2f, 0.2f, 0.2f) - luma(0.8f, 0.8f, 0.8f);
  const Ycc even = to_ycc(px(edge, 9, 0)[0], px(edge, 9, 0)[1], px(edge, 9, 0)[2]);
  const Ycc odd = to_ycc(px(edge, 9, 1)[0], px(edge, 9, 1)[1], px(edge, 9, 1)[2]);
  EXPECT_NEAR(odd.cb, 0.45f * d * 0.5f, 1e-6f);  // x + y = 10 on row 1: even, not negated
  EXPECT_NEAR(even.cb, -0.45f * d * 0.5f, 1e-6f);
  EXPECT_NEAR(odd.cr, 0.45f * d * -0.35f, 1e-6f);
  // Column 10 is compared with column 11 of the same grey, so its step is zero: the edge marks
  // only the pixel on its left.
  const Ycc right = to_ycc(px(edge, 10, 0)[0], px(edge, 10, 0)[1], px(edge, 10, 0)[2]);
  EXPECT_NEAR(right.cb, 0.0f, 1e-6f);
}

}  // namespace
}  // namespace kinoro::camcorder
