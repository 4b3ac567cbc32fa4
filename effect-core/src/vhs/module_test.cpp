// The whole module: when it leaves a frame alone, what it never changes, and that a
// render depends only on its inputs (not on the worker count or on earlier frames).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/testing/hand_over.h"
#include "vhs_internal.h"
#include "vhs_test_util.h"

namespace kinoro::vhs {
namespace {

ImageBuf test_image(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      const auto ux = static_cast<std::uint32_t>(x);
      const auto uy = static_cast<std::uint32_t>(y);
      p[0] = static_cast<float>(x) / static_cast<float>(w);
      p[1] = noise::hash01(ux / 7, uy / 5, 0, 3, 1);
      p[2] = (x / 9 + y / 9) % 2 == 0 ? 0.9f : 0.1f;
      p[3] = noise::hash01(ux, uy, 0, 3, 2);
    }
  }
  return img;
}

// Every effect on, strongly.
VhsParams heavy() {
  VhsParams p;
  p.macro = {0.2f, 0.8f, 0.7f, 0.8f, 0.7f, 0.6f, 0.9f, 0.6f, 0.6f, 0.9f};
  p.advanced.vHold = 1.0f;
  p.advanced.ghosting = 0.4f;
  p.advanced.dropoutProbability = 0.3f;
  p.seed = 4711;
  p.condition.amount = 0.7f;
  return p;
}

std::uint64_t digest(const ImageBuf& img) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (float v : img.data) {
    h ^= std::bit_cast<std::uint32_t>(v);
    h *= 0x100000001B3ull;
  }
  return h;
}

TEST(VhsModule, LeavesFramesAloneWhenItHasNothingToDo) {
  const ImageBuf src = test_image(40, 30);
  struct Case {
    const char* what;
    VhsParams params;
    float amount;
    std::size_t w, h;
  };
  VhsParams tape_only;  // a tape condition on neutral macros is ignored
  tape_only.condition.amount = 1.0f;
  const Case cases[] = {
      {"neutral block", VhsParams{}, 1.0f, 40, 30},
      {"tape condition only", tape_only, 2.0f, 40, 30},
      {"amount 1e-6", heavy(), 1e-6f, 40, 30},
      {"3 wide", heavy(), 1.0f, 3, 30},
      {"3 high", heavy(), 1.0f, 40, 3},
      {"3x3", heavy(), 1.0f, 3, 3},
  };
  for (const Case& c : cases) {
    ImageBuf img = c.w == 40 && c.h == 30 ? src : test_image(c.w, c.h);
    const ImageBuf before = img;
    for (std::int64_t f : {0, 1, 59}) {
      apply_vhs(img, c.params, f, c.amount, 30.0f);
      EXPECT_EQ(img.data, before.data) << c.what;
    }
  }
}

TEST(VhsModule, KeepsAlphaAndSizeAndChangesThePicture) {
  const ImageBuf src = test_image(64, 48);
  for (std::int64_t f : {0, 1, 45, 59}) {
    ImageBuf img = src;
    apply_vhs(img, heavy(), f, 1.3f, 30.0f);
    ASSERT_EQ(img.width, 64u);
    ASSERT_EQ(img.height, 48u);
    EXPECT_EQ(img.space, Space::Encoded);
    bool changed = false;
    for (std::size_t k = 0; k < img.data.size(); k += 4) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(img.data[k + 3]),
                std::bit_cast<std::uint32_t>(src.data[k + 3]));
      changed = changed || img.data[k] != src.data[k];
    }
    EXPECT_TRUE(changed);
  }
}

TEST(VhsModule, SameFrameAloneOrAfterOthers) {
  const ImageBuf src = test_image(96, 64);
  const VhsParams p = heavy();
  ImageBuf alone = src;
  apply_vhs(alone, p, 37, 1.0f, 25.0f);
  // Other frames and another size first: storage kept between frames must not show.
  ImageBuf other = test_image(50, 20);
  apply_vhs(other, p, 3, 1.0f, 25.0f);
  for (std::int64_t f = 30; f < 37; ++f) {
    ImageBuf img = src;
    apply_vhs(img, p, f, 1.0f, 25.0f);
  }
  ImageBuf after = src;
  apply_vhs(after, p, 37, 1.0f, 25.0f);
  EXPECT_EQ(digest(alone), digest(after));
}

TEST(VhsModule, HugeAndOddValuesFinish) {
  // Values far outside their use must neither hang nor crash.
  VhsParams p = heavy();
  VhsAdvanced& a = p.advanced;
  a.vHoldBar = 1e30f;
  a.vHoldSpeed = 1e30f;
  a.dropoutLength = 1e30f;
  a.dropoutThickness = 1e30f;
  a.ghostOffset = -5.0f;
  a.ringingPower = 1e9f;
  a.headSwitchShift = 1e30f;
  a.verticalJitter = -1e30f;
  a.edgeWaveDetail = 4000000000u;
  a.noiseDetail = 4000000000u;
  a.chromaDelayUs = 1e20f;
  a.lumaCutHz = 1e30f;
  a.chromaCutHz = -1.0f;
  a.edgeWaveFrequency = 0.0f;
  ImageBuf img = test_image(33, 17);
  apply_vhs(img, p, 5, 2.0f, 30.0f);
  a.dropoutProbability = 1e30f;
  a.dropoutLength = 3.0f;
  a.dropoutThickness = 0.0f;
  apply_vhs(img, p, -2147483000, 2.0f, 30.0f);
  apply_vhs(img, p, std::int64_t{1} << 40, 2.0f, 30.0f);
  SUCCEED();
}

// Blocks that switch the module's parts on one group at a time, and all at once.
std::vector<VhsParams> variants() {
  std::vector<VhsParams> out;
  VhsParams p;
  p.macro.signalQuality = 0.4f;
  p.macro.colorBleed = 0.6f;
  out.push_back(p);  // bands and chroma
  p = VhsParams{};
  p.macro.tracking = 0.9f;
  p.macro.jitter = 0.7f;
  out.push_back(p);  // line geometry and the tracking band
  p = VhsParams{};
  p.macro.noise = 0.8f;
  p.macro.noiseBalance = 0.9f;
  p.macro.tapeWear = 0.6f;
  out.push_back(p);  // signal noise and snow
  p = VhsParams{};
  p.macro.dropouts = 1.0f;
  p.macro.scanlines = 0.8f;
  out.push_back(p);  // dropouts and scanlines
  out.push_back(heavy());
  return out;
}

// Every effect on with the vertical blend across blocks of lines, the interlace and lines
// taken from several lines away.
VhsParams blended() {
  VhsParams p = heavy();
  p.advanced.chromaVerticalBlend = true;
  p.advanced.interlace = true;
  p.advanced.chromaPhaseNoise = 0.3f;
  p.advanced.lumaSmear = 0.8f;
  p.advanced.verticalJitter = 6.0f;  // lines from several lines away
  p.advanced.noiseDetail = 5u;
  return p;
}

using kinoro::testing::HandOver;

// The module on `img` on the lanes of `path`, with a hand-off (`handoff`) or without.
void render(ImageBuf& img, const VhsParams& p, std::int64_t f, lanes::Path path,
            Handoff* handoff = nullptr) {
  std::optional<VhsRun> run = vhs_setup(img, p, f, 1.5f, 25.0f);
  ASSERT_TRUE(run.has_value());
  render_frame(img, *run, path, handoff);
}

// A frame whose dropouts draw on at least one line of a w × h picture, or −1.
std::int64_t frame_with_dropouts(const VhsParams& p, std::size_t w, std::size_t h) {
  const ImageBuf probe = test_image(w, h);
  for (std::int64_t f = 0; f < 500; ++f) {
    const std::optional<VhsRun> run = vhs_setup(probe, p, f, 1.5f, 25.0f);
    if (!run) continue;
    const std::vector<std::uint8_t> lines =
        dropout_lines(w, h, run->resolved, run->frame, run->seed, run->line_scale);
    for (std::uint8_t line : lines) {
      if ((line & kDropoutDrawn) != 0) return f;
    }
  }
  return -1;
}

// The picture with infinities and NaN in it, as a host's float frame may bring; two
// lines, one above the other, end in NaN of opposite signs, which the vertical blend
// meets in its last columns.
ImageBuf wild_image(std::size_t w, std::size_t h) {
  ImageBuf img = test_image(w, h);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  img.data[img.pixel_index(w / 3, h / 4) + 1] = nan;
  img.data[img.pixel_index(w - 2, h / 2)] = std::numeric_limits<float>::infinity();
  img.data[img.pixel_index(1, h - 1) + 2] = -std::numeric_limits<float>::infinity();
  img.data[img.pixel_index(w - 1, h / 3) + 2] = nan;
  img.data[img.pixel_index(w - 1, h / 3 + 1) + 2] = -nan;
  return img;
}

// The module's stages one after another, each on its own sweep of the frame, on the
// lanes of `path`.
ImageBuf by_stages(const ImageBuf& src, const VhsParams& p, std::int64_t frame, float amount,
                   float fps, lanes::Path path) {
  ImageBuf img = src;
  std::optional<VhsRun> run = vhs_setup(img, p, frame, amount, fps);
  if (!run) return img;
  build_planes(img, run->geometry, run->planes, path);
  luma_band(run->planes, run->resolved, run->frame, path);
  chroma_band(run->planes, run->resolved, run->frame, path);
  signal_noise(run->planes, run->resolved, run->frame, path);
  vhs_finish(*run, img, path);
  return img;
}

// The whole module in its one pass over blocks of lines gives, on every lane path, the
// bits of the stages one after another in their one-line form: lines moved sideways and
// up or down (source lines another block writes first), a rolling picture with its bar,
// the vertical blend across blocks (a last block of one line too), dropouts kept and
// drawn after, infinities and NaN.
TEST(VhsModule, OnePassEqualsTheStagesOneLineAtATime) {
  std::vector<VhsParams> params = variants();
  params.push_back(blended());
  // A frame of the heavy block's roll, found by its geometry.
  std::int64_t rolling = -1;
  const ImageBuf probe = test_image(64, 40);
  for (std::int64_t f = 0; f < 2000 && rolling < 0; ++f) {
    const std::optional<VhsRun> run = vhs_setup(probe, heavy(), f, 1.0f, 25.0f);
    if (run && run->geometry.rolling) rolling = f;
  }
  ASSERT_GE(rolling, 0);
  struct Size {
    std::size_t w, h;
  };
  for (const Size size : {Size{61, 53}, Size{130, 70}, Size{9, 37}, Size{23, 33}, Size{4, 4}}) {
    const ImageBuf src = wild_image(size.w, size.h);
    for (std::size_t k = 0; k < params.size(); ++k) {
      for (std::int64_t f : {std::int64_t{0}, std::int64_t{59}, rolling}) {
        const ImageBuf expected = by_stages(src, params[k], f, 1.5f, 25.0f, lanes::Path::One);
        for (lanes::Path path : lane_paths()) {
          ImageBuf img = src;
          std::optional<VhsRun> run = vhs_setup(img, params[k], f, 1.5f, 25.0f);
          ASSERT_TRUE(run.has_value());
          render_frame(img, *run, path);
          ASSERT_EQ(digest(img), digest(expected))
              << "block " << k << " frame " << f << " " << size.w << "x" << size.h << " path "
              << static_cast<int>(path);
        }
      }
    }
  }
}

// The bands after the module get every row once, finished, and after them the frame is
// the module's frame with the bands' own changes: with bands of a few lines across
// blocks, of a block, longer than a block and of the whole frame; lines taken from other
// blocks, the vertical blend where blocks meet, and dropouts that draw on lines (their
// bands go after them); on every lane path.
TEST(VhsModule, FollowingBandsGetEveryRowOnceFinished) {
  const struct {
    VhsParams p;
    std::size_t w, h, rows;
  } cases[] = {
      {heavy(), 61, 53, 7},       {blended(), 130, 70, 16}, {blended(), 23, 33, 40},
      {heavy(), 9, 37, 200},      {variants()[3], 64, 48, 16},
  };
  for (const auto& c : cases) {
    const std::int64_t dropped = frame_with_dropouts(c.p, c.w, c.h);
    ASSERT_GE(dropped, 0);
    const ImageBuf src = wild_image(c.w, c.h);
    for (std::int64_t f : {std::int64_t{0}, std::int64_t{59}, dropped}) {
      for (lanes::Path path : lane_paths()) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " band " << c.rows << " frame "
                                          << f << " path " << static_cast<int>(path));
        kinoro::testing::expect_hand_over_as_whole(
            c.rows, 1, [&] { return src; },
            [&](ImageBuf& img) { render(img, c.p, f, path); },
            [&](ImageBuf& img, Handoff& handoff) { render(img, c.p, f, path, &handoff); });
      }
    }
  }
}

std::uint64_t variants_digest() {
  std::uint64_t h = 0;
  for (const VhsParams& p : variants()) {
    for (std::int64_t f : {0, 1, 59, 123}) {
      ImageBuf img = test_image(397, 61);
      apply_vhs(img, p, f, 1.5f, 29.97f);
      h = h * 31 + digest(img);
    }
  }
  // The bands handed on by the module as it finishes them.
  for (const VhsParams& p : {heavy(), blended()}) {
    const std::int64_t dropped = frame_with_dropouts(p, 397, 61);
    for (std::int64_t f : {std::int64_t{3}, dropped}) {
      ImageBuf img = wild_image(397, 61);
      HandOver hand(397, 61, 16);
      const std::vector<std::size_t> times = kinoro::testing::hand_over_after(
          img, hand, [&](Handoff& handoff) { render(img, p, f, lanes::path(), &handoff); });
      EXPECT_EQ(times, std::vector<std::size_t>(times.size(), 1));
      h = h * 31 + digest(img);
      for (std::size_t b = 0; b < hand.sums.size(); ++b) {
        h = h * 31 + hand.sums[b] + static_cast<std::uint64_t>(hand.calls[b]);
      }
    }
  }
  return h;
}

TEST(VhsThreadsChild, Render) {
  const char* n = std::getenv("KINORO_VHS_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  const auto threads = static_cast<std::uint32_t>(std::atoi(n));
  ASSERT_TRUE(pool::set_max_threads(threads));
  std::printf("DIGEST %016llx\n", static_cast<unsigned long long>(variants_digest()));
}

std::string digest_with(int threads) {
  const auto run =
      testutil::run_self("VhsThreadsChild.Render", "KINORO_VHS_THREADS=" + std::to_string(threads));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t at = run.output.find("DIGEST ");
  if (at == std::string::npos) {
    ADD_FAILURE() << run.output;
    return {};
  }
  return run.output.substr(at + 7, 16);
}

TEST(VhsModule, OneAndEightWorkersRenderTheSame) {
  const std::string one = digest_with(1);
  const std::string eight = digest_with(8);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(one, eight);
}

}  // namespace
}  // namespace kinoro::vhs
