// Every factory preset renders a small picture at frames 0, 1 and 100, and the result is a
// function of the recipe, the picture and the frame only: not of the order of the renders,
// nor of the number of workers, nor of the lanes (AVX2, SSE2 or scalar) the loops use, nor
// of whether its rows go to a sink as they are done.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/presets.h"
#include "test_entries.h"

namespace kinoro::pipeline {
namespace {

// Wide enough for whole vector blocks and a remainder, and more than one pool job for
// the per-sample passes.
constexpr std::size_t kW = 100, kH = 64;
constexpr std::int64_t kFrames[] = {0, 1, 100};
constexpr std::size_t kPresetCount = 46;

// A picture with smooth gradients, hard edges and some fine texture; the top half holds
// byte values, as a decoded 8-bit frame does.
ImageBuf picture() {
  ImageBuf img(kW, kH, Space::Encoded);
  for (std::size_t y = 0; y < kH; ++y)
    for (std::size_t x = 0; x < kW; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      const float grain = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 5, 0) * 0.1f;
      p[0] = static_cast<float>(x) / (kW - 1);
      p[1] = static_cast<float>(y) / (kH - 1);
      p[2] = ((x / 8 + y / 8) % 2 == 0 ? 0.85f : 0.15f) + grain - 0.05f;
      p[3] = 1.0f;
      if (y < kH / 2) {
        for (int c = 0; c < 3; ++c) p[c] = color::from_byte(color::quantise8(p[c]));
      }
    }
  return img;
}

std::vector<std::uint8_t> render_bytes(const recipe::Recipe& r, std::int64_t frame) {
  return render_at(picture(), r, frame, 30.0f).to_rgba8();
}

// The same render handing its rows to a sink as they are done (band by band where the
// last modules work on rows alone), the rows gathered into a picture.
std::vector<std::uint8_t> render_sunk_bytes(const recipe::Recipe& r, std::int64_t frame) {
  ImageBuf rows(kW, kH, Space::Encoded);
  const auto keep = [&](const float* row, std::size_t y) {
    std::copy(row, row + kW * 4, rows.data.data() + y * kW * 4);
  };
  render_at(picture(), r, frame, 30.0f, RowSink::of(keep));
  return rows.to_rgba8();
}

std::uint64_t fnv(const std::vector<std::uint8_t>& bytes, std::uint64_t h = 0xCBF29CE484222325ull) {
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

TEST(PresetRenders, EveryPresetRendersTheSameTwice) {
  const std::vector<recipe::Recipe> all = presets::factory_presets();
  ASSERT_EQ(all.size(), kPresetCount);
  std::vector<std::vector<std::uint8_t>> first;
  for (const recipe::Recipe& r : all) {
    for (std::int64_t f : kFrames) {
      const ImageBuf out = render_at(picture(), r, f, 30.0f);
      ASSERT_EQ(out.width, kW) << r.id;
      ASSERT_EQ(out.height, kH) << r.id;
      for (float s : out.data) ASSERT_TRUE(std::isfinite(s)) << r.id << " frame " << f;
      first.push_back(out.to_rgba8());
    }
  }
  // Again, presets and frames in the opposite order.
  std::size_t k = first.size();
  for (std::size_t i = all.size(); i-- > 0;) {
    for (std::size_t j = std::size(kFrames); j-- > 0;) {
      --k;
      EXPECT_EQ(render_bytes(all[i], kFrames[j]), first[i * std::size(kFrames) + j])
          << all[i].id << " frame " << kFrames[j];
    }
  }
  EXPECT_EQ(k, 0u);
}

TEST(PresetRenders, FramesWithASourceFormatRenderFromTheirBytesAsFromThePictureRead) {
  // Every preset with a source format, on an 8-bit frame a little larger than its grid,
  // so that the resample reduces rows and columns: the frame resampled as its rows are
  // read (with the rest of its byte steps) and rendered from after them, or read whole
  // and rendered, gives the same floats.
  std::size_t rendered = 0;
  for (const recipe::Recipe& r : presets::factory_presets()) {
    if (!r.sourceFormat) continue;
    const std::optional<ByteSteps> steps = byte_steps(r, 1, 30.0f);
    ASSERT_TRUE(steps) << r.id;
    const auto [gw, gh] = r.sourceFormat->grid();
    const std::size_t w = gw + 7, h = gh + 5;
    std::vector<std::uint8_t> bytes(w * h * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::size_t x = i / 4 % w, y = i / 4 / w;
      bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(x * 255 / w + (x * 31 + y * 17) % 23);
    }
    const ImageBuf want =
        render_at(ImageBuf::from_packed8(w, h, 0, bytes, false).value(), r, 1, 30.0f);
    const auto nothing = [](const float*, std::size_t) {};
    const ImageBuf got =
        render_after_byte_steps(read_through_byte_steps(w, h, 0, bytes, false, *steps, r).value(),
                                r, 1, 30.0f, RowSink::of(nothing));
    ASSERT_EQ(got.data.size(), want.data.size()) << r.id;
    for (std::size_t i = 0; i < want.data.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.data[i]),
                std::bit_cast<std::uint32_t>(want.data[i]))
          << r.id << " sample " << i;
    }
    ++rendered;
  }
  EXPECT_EQ(rendered, 25u);
}

TEST(PresetRendersChild, Checksums) {
  const char* n = std::getenv("KINORO_PRESET_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n))));
  for (const recipe::Recipe& r : presets::factory_presets()) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::int64_t f : kFrames) {
      const std::vector<std::uint8_t> bytes = render_bytes(r, f);
      EXPECT_EQ(render_sunk_bytes(r, f), bytes) << r.id << " frame " << f;
      h = fnv(bytes, h);
    }
    std::printf("preset %s %016llx\n", r.id.c_str(), static_cast<unsigned long long>(h));
  }
}

std::string child_lines(int threads, const std::string& lanes) {
  std::string env = "KINORO_PRESET_THREADS=" + std::to_string(threads);
  if (!lanes.empty()) env += " KINORO_LANES=" + lanes;
  const auto run = testutil::run_self("PresetRendersChild.Checksums", env);
  EXPECT_EQ(run.status, 0) << run.output;
  std::string lines;
  for (std::size_t at = run.output.find("preset "); at != std::string::npos; at = run.output.find("preset ", at + 1))
    lines += run.output.substr(at, run.output.find('\n', at) - at + 1);
  return lines;
}

TEST(PresetRenders, SameBytesWithOneOrEightWorkersOnEveryLanePath) {
  // The first run uses the widest lanes the processor has; the others must match it.
  const struct {
    int threads;
    const char* lanes;
  } runs[] = {{1, ""}, {8, ""}, {8, "8"}, {8, "4"}, {8, "1"}, {1, "1"}};
  const std::string first = child_lines(runs[0].threads, runs[0].lanes);
  std::size_t count = 0;
  for (char c : first) count += c == '\n';
  EXPECT_EQ(count, kPresetCount);
  for (std::size_t i = 1; i < std::size(runs); ++i) {
    if (testutil::kDefaultLanesOnly && *runs[i].lanes != '\0') continue;
    EXPECT_EQ(first, child_lines(runs[i].threads, runs[i].lanes))
        << runs[i].threads << " workers, lanes "
        << (*runs[i].lanes != '\0' ? runs[i].lanes : "widest");
  }
}

}  // namespace
}  // namespace kinoro::pipeline
