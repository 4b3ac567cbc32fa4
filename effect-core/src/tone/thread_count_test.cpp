// A frame must render bit for bit the same whatever the number of workers and whichever
// lanes (AVX-512, AVX2, SSE2 or scalar) the loops use. The pool is sized and the lanes
// are chosen once per process, so each choice renders in its own child process.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/tone/tone.h"

namespace kinoro {

namespace {

std::uint64_t fnv(std::uint64_t h, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFFu;
    h *= 0x100000001B3ull;
  }
  return h;
}

// Renders a noisy 1000 × 37 frame through every pooled stage and checksums the floats.
std::uint64_t render_checksum() {
  ImageBuf img(1000, 37, Space::Encoded);
  for (std::size_t y = 0; y < img.height; ++y) {
    for (std::size_t x = 0; x < img.width; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      for (std::uint32_t c = 0; c < 4; ++c) {
        p[c] = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 1337, c) * 1.2f - 0.1f;
      }
    }
  }
  img.to_space(Space::Linear);
  tone::BasicTone t;
  t.exposure = 0.3f;
  t.contrast = 40;
  t.highlights = -20;
  t.shadows = 30;
  t.whites = 10;
  t.blacks = -15;
  tone::apply_basic_tone(img, t);
  img.to_space(Space::Encoded);
  const ImageBuf big = img.resize_bilinear(1500, 80);
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (float v : big.data) h = fnv(h, std::bit_cast<std::uint32_t>(v));
  for (std::uint8_t b : big.to_rgba8()) h = fnv(h, b);
  // Lowered contrast, on encoded floats and on 8-bit pixels.
  t.contrast = -60;
  ImageBuf enc = big;
  tone::apply_basic_tone_encoded(enc, t);
  for (float v : enc.data) h = fnv(h, std::bit_cast<std::uint32_t>(v));
  std::vector<std::uint8_t> bytes = big.to_rgba8();
  tone::apply_basic_tone_bytes(bytes.data(), big.width * 4, bytes.data(), big.width * 4,
                               big.width, big.height, false, t);
  for (std::uint8_t b : bytes) h = fnv(h, b);
  // A picture read from bytes through the tone's first steps, then the rest of the tone.
  float first[256];
  tone::first_steps_of_bytes(t, first);
  const ImageBuf::ByteTables tables{{first, first, first}};
  ImageBuf read = ImageBuf::from_packed8(big.width, big.height, 0, bytes, false, {}, tables).value();
  tone::apply_basic_tone_after_bytes(read, t);
  for (float v : read.data) h = fnv(h, std::bit_cast<std::uint32_t>(v));
  // Both in one pass, row by row.
  const ImageBuf fused =
      tone::from_packed8_toned(big.width, big.height, 0, bytes, true, {}, t).value();
  for (float v : fused.data) h = fnv(h, std::bit_cast<std::uint32_t>(v));
  // The same with raised contrast, through the other curve.
  t.contrast = 40;
  const ImageBuf raised =
      tone::from_packed8_toned(big.width, big.height, 0, bytes, false, {}, t).value();
  for (float v : raised.data) h = fnv(h, std::bit_cast<std::uint32_t>(v));
  return h;
}

TEST(ThreadCountChild, Render) {
  const char* n = std::getenv("KINORO_RENDER_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  const auto threads = static_cast<std::uint32_t>(std::atoi(n));
  ASSERT_TRUE(pool::set_max_threads(threads));
  ASSERT_EQ(pool::max_threads(), threads);
  std::printf("CHECKSUM %016llx\n", static_cast<unsigned long long>(render_checksum()));
}

std::string checksum_with(int threads, const std::string& lanes = "") {
  std::string env = "KINORO_RENDER_THREADS=" + std::to_string(threads);
  if (!lanes.empty()) env += " KINORO_LANES=" + lanes;
  const auto run = testutil::run_self("ThreadCountChild.Render", env);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t at = run.output.find("CHECKSUM ");
  if (at == std::string::npos) {
    ADD_FAILURE() << run.output;
    return {};
  }
  return run.output.substr(at + 9, 16);
}

TEST(ThreadCount, OneAndEightWorkersRenderTheSameFrame) {
  const std::string one = checksum_with(1);
  const std::string eight = checksum_with(8);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(one, eight);
}

TEST(LanePaths, AvxSseAndScalarRenderTheSameFrame) {
  // The widest path the processor has (AVX-512 for the round trip where it can) first.
  const std::string widest = checksum_with(8);
  ASSERT_EQ(widest.size(), 16u);
  EXPECT_EQ(widest, checksum_with(8, "8"));
  EXPECT_EQ(widest, checksum_with(8, "4"));
  EXPECT_EQ(widest, checksum_with(1, "1"));
}

}  // namespace

}  // namespace kinoro
