// The module entry: when it leaves frames alone, the final clamp, huge parameter values,
// and results that never depend on the worker count or on what was rendered before.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "glitch_run.h"
#include "kinoro/common/pool.h"
#include "kinoro/glitch/glitch.h"

namespace kinoro::glitch {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Samples spread over −0.2..1.3, alpha included, with a NaN here and there.
ImageBuf noisy(std::size_t W, std::size_t H, std::uint32_t salt = 0) {
  ImageBuf img(W, H, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i)
    img.data[i] = noise::hash01(static_cast<std::uint32_t>(i), 0, 0, 7, salt) * 1.5f - 0.2f;
  // Sample 37 is the green of pixel 9 (9 × 4 + 1). The size check keeps the empty 0 × 0 frame from
  // being written to.
  if (img.data.size() > 40) img.data[37] = kNaN;
  return img;
}

// Compares bit patterns, because a NaN never equals itself as a float and −0 equals +0.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  return true;
}

GlitchParams busy() {
  GlitchParams p;
  p.macro = {0.7f, 0.6f, 0.8f, 0.9f, 0.7f, 0.3f, 0.5f, 0.8f, 0.6f, 0.9f};
  return p;
}

// The samples reach outside 0..1, so even the final clamp running alone would show. The 7 × 7 case
// differs from the next test's 8 × 8 frame only in size, which puts it below kMinSide.
TEST(GlitchApply, LeavesFramesUntouched) {
  GlitchParams only_hz;
  only_hz.advanced.strobeHz = 8.0f;
  const struct {
    std::size_t W, H;
    GlitchParams p;
    float amount;
  } cases[] = {
      {7, 100, busy(), 1.0f},  {100, 7, busy(), 1.0f},  {0, 0, busy(), 1.0f},
      {64, 48, busy(), 1e-6f}, {64, 48, busy(), 0.0f},  {64, 48, busy(), -1.0f},
      {64, 48, busy(), kNaN},  {64, 48, GlitchParams{}, 1.0f}, {7, 7, only_hz, 1.0f},
  };
  for (const auto& c : cases) {
    ImageBuf img = noisy(c.W, c.H);
    const std::vector<float> before = img.data;
    apply(img, c.p, ModuleCall::at(c.amount, 3, 30.0f));
    EXPECT_TRUE(same_bits(img.data, before)) << c.W << "x" << c.H << " amount " << c.amount;
  }
}

TEST(GlitchApply, ParametersThatDrawNothingStillClamp) {
  // Only an advanced value set: not neutral, every stage gated off, so the frame gets only
  // the final clamp (8 × 8 is large enough).
  GlitchParams hz;
  hz.advanced.strobeHz = 8.0f;
  GlitchParams mask;
  mask.advanced.lumaMaskLow = 0.2f;
  for (const GlitchParams& p : {hz, mask}) {
    ImageBuf img(8, 8, Space::Encoded);
    // Two pixels of four samples, so entries 3 and 7 are alpha.
    const float in[] = {1.2f, -0.1f, 0.5f, 1.5f, kNaN, kInf, -kInf, -2.0f};
    for (std::size_t i = 0; i < 8; ++i) img.data[i] = in[i];
    apply(img, p, ModuleCall::at(1.0f, 0, 30.0f));
    EXPECT_EQ(img.data[0], 1.0f);
    EXPECT_EQ(img.data[1], 0.0f);
    EXPECT_EQ(img.data[2], 0.5f);
    EXPECT_EQ(img.data[3], 1.5f);  // alpha stays
    EXPECT_TRUE(std::isnan(img.data[4]));
    EXPECT_EQ(img.data[5], 1.0f);
    EXPECT_EQ(img.data[6], 0.0f);
    EXPECT_EQ(img.data[7], -2.0f);  // alpha
  }
}

TEST(GlitchApply, AmountAboveFourCountsAsFour) {
  for (std::int64_t frame : {0, 17, 101}) {
    ImageBuf a = noisy(40, 30), b = noisy(40, 30);
    apply(a, busy(), ModuleCall::at(4.0f, frame, 30.0f));
    apply(b, busy(), ModuleCall::at(10.0f, frame, 30.0f));
    EXPECT_TRUE(same_bits(a.data, b.data));
  }
}

TEST(GlitchApply, HugeValuesStayInsideTheFrame) {
  const float big = 1e30f;
  GlitchParams p;
  p.macro = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // A reference into p: the assignments in the loop below change what apply() receives.
  auto& v = p.advanced;
  const struct {
    float count, size, shift;
  } cases[] = {{1e9f, big, big}, {1e9f, -big, -big}, {2e9f, 1e-30f, kInf}, {1e9f, kNaN, -kInf}};
  for (const auto& c : cases) {
    v.sliceCount = c.count;
    v.blockCount = c.count;
    v.sliceHeight = c.size;
    v.blockSize = c.size;
    v.sliceShift = c.shift;
    v.blockShift = c.shift;
    v.tearShift = c.shift;
    v.echoOffset = c.shift;
    v.splitAmount = c.shift;
    v.splitVertical = c.size;
    v.sortLength = c.size;
    // With 1e30 the edge saturates and is cut to the longer side, 24, so the frame is one block.
    // With −1e30 it is raised to 2.
    v.compressionBlock = c.size;
    v.seekBands = c.count;
    v.seekHeight = c.size;
    v.seekShift = c.shift;
    v.seekSpeed = c.shift;
    v.strobeHz = c.size;
    // The entry keeps the low 32 bits of the index as signed, so the largest index becomes F = −1
    // and its birth-frame window covers −6..−1.
    for (std::int64_t frame : {std::int64_t{0}, std::int64_t{9}, std::numeric_limits<std::int64_t>::max()}) {
      ImageBuf a = noisy(24, 16), b = noisy(24, 16);
      apply(a, p, ModuleCall::at(2.0f, frame, 30.0f));
      apply(b, p, ModuleCall::at(2.0f, frame, 30.0f));
      // No expected picture exists for such values, so the test asks that both runs finish and
      // agree.
      EXPECT_TRUE(same_bits(a.data, b.data));
    }
  }
}

// Renders several frames of two busy configurations on a larger frame and checksums them.
std::uint64_t checksum_frames(const std::vector<std::int64_t>& frames) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  GlitchParams second = busy();
  // At width 333 the scale is its minimum, 0.5, so the edge is 1.5 rounded to 2. Both sides are
  // odd, which leaves a last block one pixel wide and a last band of one row.
  second.advanced.compressionBlock = 3.0f;
  second.advanced.seekBands = 5.0f;
  second.seed = 12;
  for (const GlitchParams& p : {busy(), second}) {
    for (std::int64_t f : frames) {
      ImageBuf img = noisy(333, 211, static_cast<std::uint32_t>(f));
      apply(img, p, ModuleCall::at(1.3f, f, 24.0f));
      for (float s : img.data) {
        // FNV-1a over whole 32-bit samples: the multiplication after each step makes the result
        // depend on order as well as values.
        h ^= std::bit_cast<std::uint32_t>(s);
        h *= 0x100000001B3ull;
      }
    }
  }
  return h;
}

// Does its work only when child_checksum() starts it with the variable set. The worker limit is
// set before any frame is rendered, and the parent searches the output for the printed prefix.
TEST(GlitchApplyChild, Checksum) {
  const char* n = std::getenv("KINORO_GLITCH_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n))));
  std::printf("checksum=%llu\n", static_cast<unsigned long long>(checksum_frames({0, 1, 2, 40, 41})));
}

std::string child_checksum(int threads) {
  const auto run = testutil::run_self("GlitchApplyChild.Checksum", "KINORO_GLITCH_THREADS=" + std::to_string(threads));
  EXPECT_EQ(run.status, 0) << run.output;
  const auto at = run.output.find("checksum=");
  // Without a newline the length is still huge, and substr stops at the end of the text.
  return at == std::string::npos ? "" : run.output.substr(at, run.output.find('\n', at) - at);
}

TEST(GlitchApply, SameResultWithOneOrEightWorkers) {
  const std::string one = child_checksum(1);
  // Two failed children would both give an empty string and compare equal.
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, child_checksum(8));
}

TEST(GlitchApply, AFrameRendersTheSameAloneOrAfterOthers) {
  // Scratch memory reused between rows and calls never carries into a result.
  const std::uint64_t alone = checksum_frames({41});
  // Called only to leave other frames' values in the scratch; the checksum is dropped.
  checksum_frames({0, 1, 2, 3});
  EXPECT_EQ(checksum_frames({41}), alone);
  // Out of order, and after a wider frame used the scratch.
  ImageBuf wide = noisy(900, 20);
  // row_scratch() only enlarges a row: 900 pixels take 3600 floats, so a later 333-pixel row uses
  // the first 1332 of a buffer still holding old values.
  apply(wide, busy(), ModuleCall::at(1.0f, 5, 30.0f));
  EXPECT_EQ(checksum_frames({41}), alone);
}

}  // namespace
}  // namespace kinoro::glitch
