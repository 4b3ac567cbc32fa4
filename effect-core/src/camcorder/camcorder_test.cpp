/*
 * These tests run the camcorder module in place on small synthetic frames and compare the
 * resulting pixels exactly. They cover inputs that must leave a frame untouched, the hand-off
 * entry against the plain one, alpha, the cap on the amount, huge parameters, and independence
 * from earlier renders. For the worker count the test binary starts itself again with an
 * environment variable set; the child limits its pool, renders and prints a hash, which the parent
 * cuts out of the child's output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/run_self_test_util.h"
#include "kinoro/camcorder/camcorder.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/testing/hand_over.h"
#include "stages.h"

namespace kinoro::camcorder {
namespace {

using kinoro::testing::expect_hand_over_as_whole;

// The values depend only on position and channel, so two calls with one size give equal frames,
// which the tests comparing separate renders rely on. Dividing x by 3 gives runs of three equal
// pixels along a row, while each row hashes its own y.
ImageBuf noisy(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      for (std::uint32_t c = 0; c < 4; ++c) {
        // A hash of 0 becomes -0.1 and a hash of 1 becomes 1.1, so the input can lie a little
        // outside 0 to 1 at either end.
        p[c] = noise::hash01(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(y), 0, 99, c) * 1.2f - 0.1f;
      }
    }
  }
  return img;
}

// Every stage switched on, with a bright patch for the smear.
CamcorderParams everything() {
  CamcorderParams p;
  p.macro = {0.6f, 0.7f, 0.4f, 0.5f, 0.6f, 0.5f, 0.5f, 0.4f};
  p.advanced.sensor = Sensor::OneCcd;
  p.advanced.registrationError = 0.8f;
  p.advanced.smearThreshold = 0.5f;
  return p;
}

TEST(Camcorder, LeavesFramesAloneWhenNeutralTooSmallOrAtZeroAmount) {
  const struct {
    std::size_t w, h;
    CamcorderParams p;
    float amount;
  } cases[] = {{64, 48, CamcorderParams{}, 1.0f},
               {64, 48, everything(), 1e-6f},
               {7, 100, everything(), 1.0f},
               {100, 7, everything(), 2.0f}};
  for (const auto& c : cases) {
    ImageBuf img = noisy(c.w, c.h);
    const ImageBuf before = img;
    apply(img, c.p, ModuleCall::at(c.amount, 3, 30.0f));
    EXPECT_EQ(img.data, before.data) << c.w << "x" << c.h;
  }
}

// A block that is not neutral but switches every stage off: full chroma, no moiré, and a
// sensor tone that changes nothing.
CamcorderParams stages_off() {
  CamcorderParams p;
  p.macro.chromaDetail = 1.0f;
  p.advanced.sensor = Sensor::Cmos;
  p.advanced.saturation = 1.0f;
  p.advanced.kneePoint = 1.0f;
  p.advanced.kneeStrength = 0.0f;
  return p;
}

// The entry with a hand-off: the frame as the plain entry leaves it, and every band handed
// on once, by the module's last pass where one runs; none where the module changes
// nothing or no stage runs (the render hands those on after the module).
TEST(Camcorder, TheStreamEntryHandsOnEveryBandOnceOrNone) {
  const struct {
    std::size_t w, h;
    CamcorderParams p;
    float amount;
    bool hands;
  } cases[] = {{64, 48, CamcorderParams{}, 1.0f, false},
               {64, 48, everything(), 1e-6f, false},
               {7, 100, everything(), 1.0f, false},
               {96, 75, everything(), 1.0f, true},
               {33, 201, everything(), 2.5f, true},
               {40, 37, stages_off(), 1.0f, false}};
  // The two heights expected to hand bands on are no multiples of this: 75 leaves 11 rows over and
  // 201 leaves 9.
  constexpr std::size_t kRows = 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const ModuleCall call = ModuleCall::at(c.amount, 4, 30.0f);
    // The frame is passed as a callable because apply overwrites its image: each entry needs a
    // fresh, equal one.
    expect_hand_over_as_whole(
        kRows, c.hands ? 1 : 0, [&] { return noisy(c.w, c.h); },
        [&](ImageBuf& img) { apply(img, c.p, call); },
        [&](ImageBuf& img, Handoff& handoff) { apply(img, c.p, call, &handoff); });
  }
}

TEST(Camcorder, ChangesColourButNeverAlphaAndCapsTheAmountAt4) {
  ImageBuf img = noisy(96, 40);
  const ImageBuf before = img;
  apply(img, everything(), ModuleCall::at(1.0f, 5, 25.0f));
  // Without this check, a module that did nothing would pass the alpha comparison below.
  EXPECT_NE(img.data, before.data);
  for (std::size_t i = 3; i < img.data.size(); i += 4) ASSERT_EQ(img.data[i], before.data[i]);
  for (float v : img.data) ASSERT_FALSE(std::isnan(v));

  ImageBuf four = noisy(96, 40);
  ImageBuf ten = noisy(96, 40);
  apply(four, everything(), ModuleCall::at(4.0f, 5, 25.0f));
  apply(ten, everything(), ModuleCall::at(10.0f, 5, 25.0f));
  EXPECT_EQ(four.data, ten.data);
}

TEST(Camcorder, AFrameRendersTheSameAloneOrAfterOthers) {
  ImageBuf alone = noisy(80, 24);
  apply(alone, everything(), ModuleCall::at(1.0f, 7, 30.0f));
  // These results are discarded; they matter only for state they might leave behind, such as the
  // scratch buffers the edge pass works in. The frames lie both before and after frame 7.
  for (const std::int64_t other : {0, 6, 100}) {
    ImageBuf img = noisy(80, 24);
    apply(img, everything(), ModuleCall::at(1.0f, other, 30.0f));
  }
  ImageBuf again = noisy(80, 24);
  apply(again, everything(), ModuleCall::at(1.0f, 7, 30.0f));
  EXPECT_EQ(alone.data, again.data);
}

TEST(Camcorder, HugeExplicitValuesStayBoundedByTheFrame) {
  CamcorderParams p = everything();
  // The edge pass cuts its box radius to the row length less one, so at 40 pixels it is at most
  // 39, a window of 79.
  p.advanced.sharpenRadius = 1e30f;
  p.advanced.registrationError = 1e30f;
  p.advanced.chromaticAberration = 1e30f;
  p.advanced.subsampling = Subsampling::S411;
  ImageBuf img = noisy(40, 12);
  apply(img, p, ModuleCall::at(2.0f, 1, 30.0f));
  for (float v : img.data) ASSERT_FALSE(std::isnan(v));
}

std::uint64_t checksum() {
  ImageBuf img = noisy(1000, 37);
  apply(img, everything(), ModuleCall::at(1.3f, 11, 30.0f));
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (float v : img.data) {
    // Hashing the bits tells 0.0 from -0.0, which a float comparison would call equal, and the
    // multiplication makes the order of values count.
    h ^= std::bit_cast<std::uint32_t>(v);
    h *= 0x100000001B3ull;
  }
  return h;
}

TEST(CamcorderThreadsChild, Render) {
  const char* n = std::getenv("KINORO_RENDER_THREADS");
  // An ordinary run of the whole suite has no such variable and skips this test.
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  // The limit has to be in place before checksum() renders; if it is refused, the test ends with
  // no CHECKSUM line printed.
  ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n))));
  std::printf("CHECKSUM %016llx\n", static_cast<unsigned long long>(checksum()));
}

std::string checksum_with(int threads) {
  const auto run = testutil::run_self("CamcorderThreadsChild.Render",
                                      "KINORO_RENDER_THREADS=" + std::to_string(threads));
  // EXPECT rather than ASSERT, since gtest's fatal assertions can only be used in functions
  // returning void.
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t at = run.output.find("CHECKSUM ");
  // The marker is 9 characters long and the child pads its hash to 16 digits; without a marker the
  // result is empty.
  return at == std::string::npos ? std::string() : run.output.substr(at + 9, 16);
}

TEST(Camcorder, OneAndEightWorkersRenderTheSameFrame) {
  const std::string one = checksum_with(1);
  // Two children that both failed to print would give equal empty strings, so the length is
  // checked first.
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(one, checksum_with(8));
}

}  // namespace
}  // namespace kinoro::camcorder
