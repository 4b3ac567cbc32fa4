// A film frame must render bit for bit the same whatever the number of workers, and the
// same when rendered alone or after other frames on the same thread (whose working planes
// it then reuses). The pool is sized once per process, so each size runs in a child.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/run_self_test_util.h"
#include "film_stages.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"

namespace kinoro::film {
namespace {

std::uint64_t fnv(std::uint64_t h, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFFu;
    h *= 0x100000001B3ull;
  }
  return h;
}

ImageBuf noisy(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = noise::hash01(static_cast<std::uint32_t>(i), 3, 0, 77, 1) * 1.3f - 0.1f;
  }
  return img;
}

FilmParams everything() {
  FilmParams p;
  p.macro = {0.8f, 0.7f, 1.0f, 1.0f, 1.0f, 0.6f, 0.9f, 0.5f};
  p.advanced.dustDensity = 0.002f;
  p.advanced.softnessRadius = 0.01f;
  return p;
}

// Frame 37 of 600 × 333, after (or without) a larger and a smaller frame first.
std::uint64_t render_checksum(bool others_first) {
  if (others_first) {
    ImageBuf big = noisy(700, 400);
    render(big, everything(), 5, 1.0f, 5.0f / 24.0f);
    ImageBuf small = noisy(90, 40);
    render(small, everything(), 6, 1.0f, 6.0f / 24.0f);
  }
  ImageBuf img = noisy(600, 333);
  render(img, everything(), 37, 1.3f, 37.0f / 24.0f);
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (float v : img.data) h = fnv(h, std::bit_cast<std::uint32_t>(v));
  return h;
}

TEST(FilmThreadCountChild, Render) {
  const char* n = std::getenv("KINORO_FILM_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  const auto threads = static_cast<std::uint32_t>(std::atoi(n));
  ASSERT_TRUE(pool::set_max_threads(threads));
  const char* first = std::getenv("KINORO_FILM_OTHERS_FIRST");
  std::printf("CHECKSUM %016llx\n",
              static_cast<unsigned long long>(render_checksum(first != nullptr)));
}

// `cache`: how the workers' last-level cache is taken to be ("one" or "several", which
// writes the blurs' rings past the caches), or as the machine has it when empty.
std::string checksum_with(int threads, bool others_first, const std::string& cache = "") {
  const auto run = testutil::run_self(
      "FilmThreadCountChild.Render",
      "KINORO_FILM_THREADS=" + std::to_string(threads) +
          (others_first ? " KINORO_FILM_OTHERS_FIRST=1" : "") +
          (cache.empty() ? "" : " KINORO_LAST_CACHE=" + cache));
  EXPECT_EQ(run.status, 0) << run.output;
  const std::size_t at = run.output.find("CHECKSUM ");
  if (at == std::string::npos) {
    ADD_FAILURE() << run.output;
    return {};
  }
  return run.output.substr(at + 9, 16);
}

TEST(FilmThreadCount, OneAndEightWorkersAloneOrAfterOtherFrames) {
  const std::string one = checksum_with(1, false);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(one, checksum_with(8, false));
  EXPECT_EQ(one, checksum_with(8, true));
  EXPECT_EQ(one, checksum_with(3, true));
  EXPECT_EQ(one, checksum_with(8, true, "one"));
  EXPECT_EQ(one, checksum_with(8, true, "several"));
}

}  // namespace
}  // namespace kinoro::film
