#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../common/run_self_test_util.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"

namespace kinoro {

namespace {

// A one-channel-per-pixel view: every channel holds the same value except alpha,
// which holds value + 100, so that alpha is seen to follow the colours.
ImageBuf grid(std::size_t w, std::size_t h, const std::vector<float>& values,
              Space space = Space::Encoded) {
  ImageBuf img(w, h, space);
  for (std::size_t i = 0; i < w * h; ++i) {
    img.data[i * 4 + 0] = values[i];
    img.data[i * 4 + 1] = values[i] * 2.0f;
    img.data[i * 4 + 2] = -values[i];
    img.data[i * 4 + 3] = values[i] + 100.0f;
  }
  return img;
}

std::vector<float> red(const ImageBuf& img) {
  std::vector<float> r;
  for (std::size_t i = 0; i < img.data.size(); i += 4) r.push_back(img.data[i]);
  return r;
}

TEST(Resample, BoxAveragesWholeBlocks) {
  const ImageBuf src = grid(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                            Space::Linear);
  const ImageBuf out = src.resize_box(2, 2);
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 2u);
  EXPECT_EQ(out.space, Space::Linear);
  EXPECT_EQ(red(out), (std::vector<float>{3.5f, 5.5f, 11.5f, 13.5f}));
  EXPECT_EQ(out.data[1], 7.0f);
  EXPECT_EQ(out.data[2], -3.5f);
  EXPECT_EQ(out.data[3], 103.5f);
}

TEST(Resample, BoxCellsOverlapWhenTheFactorIsNotWhole) {
  // 3 → 2: pixel 0 covers columns 0..1 (ceil 1.5 = 2), pixel 1 covers 1..2.
  const ImageBuf out = grid(3, 1, {1, 2, 4}).resize_box(2, 1);
  EXPECT_EQ(red(out), (std::vector<float>{1.5f, 3.0f}));
  // Sums are in double and the mean rounded once: (0.1 + 0.2 + 0.3) / 3.
  const ImageBuf thirds = grid(3, 1, {0.1f, 0.2f, 0.3f}).resize_box(1, 1);
  const double sum = static_cast<double>(0.1f) + static_cast<double>(0.2f) + static_cast<double>(0.3f);
  EXPECT_EQ(thirds.data[0], static_cast<float>(sum * (1.0 / 3.0)));
  // Same size returns the source values; a zero side returns an empty picture.
  const ImageBuf same = grid(2, 2, {0.3f, 0.7f, 0.11f, 0.9f});
  EXPECT_EQ(same.resize_box(2, 2).data, same.data);
  EXPECT_TRUE(same.resize_box(0, 3).data.empty());
}

TEST(Resample, BilinearAlignsPixelCentres) {
  // [a, b] → 4: a, a + 0.25 (b − a), a + 0.75 (b − a), b.
  const float a = 0.2f, b = 1.0f;
  const ImageBuf out = grid(2, 1, {a, b}).resize_bilinear(4, 1);
  EXPECT_EQ(red(out), (std::vector<float>{a, a + 0.25f * (b - a), a + 0.75f * (b - a), b}));
  EXPECT_EQ(out.data[3], 100.2f);  // alpha interpolates too (100.2 at both left pixels)
  // A single pixel repeats everywhere.
  const ImageBuf one = grid(1, 1, {0.6f}).resize_bilinear(3, 2);
  EXPECT_EQ(red(one), std::vector<float>(6, 0.6f));
}

TEST(Resample, BilinearInTwoDimensions) {
  // 2 × 2 → 4 × 4: rows interpolate like columns, top row first, then down.
  const ImageBuf out = grid(2, 2, {0, 4, 8, 12}).resize_bilinear(4, 4);
  const std::vector<float> want = {0, 1, 3, 4, 2, 3, 5, 6, 6, 7, 9, 10, 8, 9, 11, 12};
  EXPECT_EQ(red(out), want);
  EXPECT_EQ(out.width, 4u);
  EXPECT_EQ(out.height, 4u);
}

TEST(Resample, DownscaleToFit) {
  struct Case {
    std::size_t w, h, limit, ow, oh;
  };
  const Case cases[] = {
      {4000, 3000, 1600, 1600, 1200}, {4000, 3000, 0, 4000, 3000}, {4000, 3000, 5000, 4000, 3000},
      {10000, 1, 100, 100, 1},        {3, 7, 2, 1, 2},  // 3 × 2/7 = 0.857 → 1
      {5, 3, 2, 2, 1},                                  // 3 × 0.4 = 1.2 → 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    ImageBuf src(c.w, c.h, Space::Encoded);
    const ImageBuf out = src.downscale_to_fit(c.limit);
    EXPECT_EQ(out.width, c.ow);
    EXPECT_EQ(out.height, c.oh);
  }
  // 6 × 2 with limit 3: each output pixel is the mean of a 2 × 2 block.
  const ImageBuf out = grid(6, 2, {1, 3, 5, 7, 9, 11, 1, 3, 5, 7, 9, 11}).downscale_to_fit(3);
  EXPECT_EQ(red(out), (std::vector<float>{2, 6, 10}));
}

TEST(Resample, ResampleThroughAGrid) {
  const ImageBuf src = grid(4, 2, {0, 2, 4, 6, 0, 2, 4, 6});
  // Already no finer than the grid: a copy.
  EXPECT_EQ(src.resample_through(4, 480).data, src.data);
  // 4 → 2 columns (means 1 and 5), stretched back: 1, 2, 4, 5; rows keep theirs.
  const ImageBuf out = src.resample_through(2, 480);
  EXPECT_EQ(out.width, 4u);
  EXPECT_EQ(out.height, 2u);
  EXPECT_EQ(red(out), (std::vector<float>{1, 2, 4, 5, 1, 2, 4, 5}));
  // A zero grid counts as 1: everything becomes the mean.
  EXPECT_EQ(red(src.resample_through(0, 0)), std::vector<float>(8, 3.0f));
}

// A picture reduced onto each grid; a tall one too, whose rows the in-place forms share
// out in blocks of several rows, so that grid rows read within one block, across two
// and from another block's rows all occur.
struct GridCase {
  std::size_t width, height;
  std::vector<std::pair<std::size_t, std::size_t>> grids;
};

TEST(Resample, InPlaceResampleEqualsTheCopy) {
  // Grids finer than, equal to and coarser than the picture, and a zero grid, on
  // pictures of several rows and columns with values that do not average exactly.
  const GridCase cases[] = {
      {37, 23, {{50, 50}, {37, 23}, {10, 23}, {5, 4}, {0, 0}, {37, 1}}},
      {13, 331, {{6, 331}, {13, 120}, {5, 9}}},
  };
  for (const GridCase& c : cases) {
    std::vector<float> values;
    for (std::size_t i = 0; i < c.width * c.height; ++i) {
      values.push_back(static_cast<float>(i % 13) / 7.0f);
    }
    const ImageBuf src = grid(c.width, c.height, values, Space::Linear);
    for (const auto& [gw, gh] : c.grids) {
      ImageBuf in_place = src;
      in_place.resample_through_in_place(gw, gh);
      const ImageBuf copy = src.resample_through(gw, gh);
      EXPECT_EQ(in_place.data, copy.data) << gw << " x " << gh;
      EXPECT_EQ(in_place.space, Space::Linear);
      EXPECT_EQ(in_place.width, c.width);
    }
  }
}

TEST(Resample, APassChangedInOneSizeEqualsTheCopy) {
  // Frame after frame, one of the picture's width and height and the grid's width and
  // height changes at a time (and the same sizes come twice in a row): what the pass
  // works out from them is kept between frames, and every frame must still equal the
  // grid made and stretched on its own.
  const struct {
    std::size_t width, height, gw, gh;
  } frames[] = {{61, 331, 23, 120}, {61, 331, 23, 120}, {61, 331, 23, 121}, {61, 331, 24, 121},
                {61, 250, 24, 121}, {62, 250, 24, 121}, {62, 250, 24, 9},   {62, 250, 24, 121}};
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << " through " << f.gw << "x"
                                    << f.gh);
    std::vector<float> values;
    for (std::size_t i = 0; i < f.width * f.height; ++i) {
      values.push_back(static_cast<float>((i * 7) % 19) / 3.0f);
    }
    const ImageBuf src = grid(f.width, f.height, values, Space::Linear);
    ImageBuf in_place = src;
    in_place.resample_through_in_place(f.gw, f.gh);
    const ImageBuf copy = src.resample_through(f.gw, f.gh);
    ASSERT_EQ(in_place.data.size(), copy.data.size());
    for (std::size_t i = 0; i < copy.data.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place.data[i]),
                std::bit_cast<std::uint32_t>(copy.data[i]))
          << "sample " << i;
    }
  }
}

TEST(Resample, MixingTowardTheResampledPictureEqualsMixingWithTheCopy) {
  // R, G and B move by x + f × (r − x) toward the resampled copy; alpha is kept. An
  // infinite sample shows that the mix runs even when the grid is no coarser.
  const GridCase cases[] = {
      {29, 17, {{50, 50}, {29, 17}, {10, 17}, {5, 4}, {0, 0}}},
      {11, 257, {{5, 257}, {11, 100}, {3, 6}}},
  };
  for (const GridCase& c : cases) {
    std::vector<float> values;
    for (std::size_t i = 0; i < c.width * c.height; ++i) {
      values.push_back(static_cast<float>(i % 11) / 3.0f);
    }
    values[40] = std::numeric_limits<float>::infinity();
    ImageBuf src = grid(c.width, c.height, values, Space::Linear);
    for (std::size_t i = 3; i < src.data.size(); i += 4) src.data[i] = 0.25f * static_cast<float>(i % 5);
    for (const float f : {0.3f, 0.55f}) {
      for (const auto& [gw, gh] : c.grids) {
        ImageBuf mixed = src;
        mixed.mix_resampled_through(gw, gh, f);
        const ImageBuf r = src.resample_through(gw, gh);
        spare::Floats expected = src.data;
        for (std::size_t i = 0; i < expected.size(); i += 4) {
          for (std::size_t k = 0; k < 3; ++k) {
            expected[i + k] = expected[i + k] + f * (r.data[i + k] - expected[i + k]);
          }
        }
        ASSERT_EQ(mixed.data.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(mixed.data[i]),
                    std::bit_cast<std::uint32_t>(expected[i]))
              << gw << " x " << gh << " sample " << i;
        }
      }
    }
  }
}

TEST(ResampleChild, Digests) {
  if (std::getenv("KINORO_RESAMPLE_CHILD") == nullptr) GTEST_SKIP() << "runs in a child process";
  // Stretches to widths that leave none to three pixels over after the groups of two or
  // four whole pixels the lanes take at a time, from samples that do not interpolate
  // exactly, with an infinity and a NaN among them, and the mix toward a resampled
  // picture.
  ImageBuf src(13, 7, Space::Linear);
  for (std::size_t i = 0; i < src.data.size(); ++i) {
    src.data[i] = static_cast<float>((i * 37) % 101) / 7.0f - 3.0f;
  }
  src.data[41] = std::numeric_limits<float>::infinity();
  src.data[66] = std::numeric_limits<float>::quiet_NaN();
  ImageBuf big(67, 33, Space::Linear);
  for (std::size_t i = 0; i < big.data.size(); ++i) {
    big.data[i] = static_cast<float>((i * 53) % 97) / 11.0f;
  }
  // A picture three pixels wide stretched to 23: its last four columns read the last
  // pixel twice, so that groups of lanes take them too.
  std::vector<ImageBuf> results = {src.resize_bilinear(38, 29), src.resize_bilinear(37, 9),
                                   src.resize_bilinear(1, 1), big.resample_through(10, 7),
                                   src.resize_box(3, 2).resize_bilinear(23, 5)};
  results.push_back(big);
  results.back().mix_resampled_through(10, 7, 0.3f);
  results.push_back(big);
  results.back().resample_through_in_place(9, 4);
  // Area averages over spans of unequal widths (factors that are not whole numbers), as
  // many output pixels as one group of lanes holds and one more or fewer, single pixels
  // and single rows or columns on either side, and sums beyond the float range.
  ImageBuf huge = big;
  for (std::size_t i = 0; i < huge.data.size(); i += 9) huge.data[i] = 3e38f;
  huge.data[5] = -std::numeric_limits<float>::infinity();
  const struct {
    const ImageBuf& from;
    std::size_t w, h;
  } boxes[] = {{big, 42, 20}, {big, 41, 33}, {big, 4, 5}, {big, 5, 4}, {big, 3, 3},
               {big, 9, 1},   {big, 1, 11},  {big, 1, 1}, {src, 12, 6}, {src, 7, 7},
               {src, 2, 2},   {huge, 20, 11}, {huge, 6, 32}};
  for (const auto& b : boxes) results.push_back(b.from.resize_box(b.w, b.h));
  ImageBuf column(1, 9, Space::Linear);
  ImageBuf line(9, 1, Space::Linear);
  for (std::size_t i = 0; i < column.data.size(); ++i) {
    column.data[i] = line.data[i] = static_cast<float>(i % 13) / 3.0f;
  }
  results.push_back(column.resize_box(1, 4));
  results.push_back(line.resize_box(4, 1));
  for (const ImageBuf& r : results) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const float v : r.data) {
      h ^= std::bit_cast<std::uint32_t>(v);
      h *= 0x100000001B3ull;
    }
    std::printf("stretch %zux%zu %016llx\n", r.width, r.height, static_cast<unsigned long long>(h));
  }
}

TEST(Resample, ReducesAndStretchesAlikeOnEveryLanePath) {
  // The scalar path works each channel alone; the vectors must give the same bits.
  const auto lines = [](const char* lanes) {
    const auto run = testutil::run_self("ResampleChild.Digests",
                                        std::string("KINORO_RESAMPLE_CHILD=1 KINORO_LANES=") + lanes);
    EXPECT_EQ(run.status, 0) << run.output;
    std::string out;
    for (std::size_t at = run.output.find("stretch "); at != std::string::npos;
         at = run.output.find("stretch ", at + 1)) {
      out += run.output.substr(at, run.output.find('\n', at) - at + 1);
    }
    return out;
  };
  const std::string scalar = lines("1");
  EXPECT_EQ(std::count(scalar.begin(), scalar.end(), '\n'), 22);
  EXPECT_EQ(lines("4"), scalar);
  EXPECT_EQ(lines("8"), scalar);
  EXPECT_EQ(lines("widest"), scalar);  // AVX-512 where the processor has it
}

TEST(ResampleChild, ReadAsItIsResampled) {
  const char* threads = std::getenv("KINORO_RESAMPLE_THREADS");
  if (threads == nullptr) GTEST_SKIP() << "runs in a child process";
  ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(threads))));
  // An 8-bit frame read through tables whose values do not average exactly (an infinity
  // among them), then reduced and stretched back into a copy (and mixed with it by the
  // amount), against the same frame resampled as its rows are read.
  float red_of[256], green_of[256], blue_of[256];
  for (int b = 0; b < 256; ++b) {
    red_of[b] = static_cast<float>((b * 37) % 101) / 7.0f - 3.0f;
    green_of[b] = static_cast<float>(b) / 255.0f;
    blue_of[b] = static_cast<float>((b * 11) % 29) / 3.0f;
  }
  red_of[200] = std::numeric_limits<float>::infinity();
  const ImageBuf::ByteTables tables{{red_of, green_of, blue_of}};
  const ImageBuf::RowReader reader{ImageBuf::read_row_through, &tables};
  // The same reader, counting the calls for each row of the frame: the resample reads a
  // row at most once, and every row when it mixes into them.
  struct Counted {
    const ImageBuf::ByteTables* tables;
    const std::uint8_t* first;
    std::size_t stride;
    std::vector<std::atomic<int>>* calls;
  };
  const auto counted = [](const void* ctx, const std::uint8_t* row, std::size_t width, bool bgra,
                          float* samples) {
    const auto& c = *static_cast<const Counted*>(ctx);
    (*c.calls)[static_cast<std::size_t>(row - c.first) / c.stride].fetch_add(1);
    ImageBuf::read_row_through(c.tables, row, width, bgra, samples);
  };
  // Tall pictures, whose rows the pool shares out in jobs of fewer and fewer rows (from 21
  // down to 8 and a last single row with eight workers, from 56 with three, from 166 with
  // one): grid rows averaging rows of one block, of two and of several
  // (the 9-row grid), each grid row one source row (331 rows), a 1 × 1 grid (the zero
  // grid) and grids no coarser than the picture; rows padded or tightly packed.
  const struct {
    std::size_t width, height, stride, gw, gh;
  } cases[] = {{61, 331, 61 * 4 + 12, 23, 120}, {61, 331, 0, 40, 331}, {61, 331, 0, 61, 9},
               {37, 23, 37 * 4 + 4, 5, 4},      {37, 23, 0, 0, 0},     {37, 23, 0, 50, 50},
               {13, 257, 0, 5, 257}};
  int checked = 0;
  for (const auto& c : cases) {
    const std::size_t stride = c.stride == 0 ? c.width * 4 : c.stride;
    std::vector<std::uint8_t> bytes(stride * c.height);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    }
    for (const bool bgra : {false, true}) {
      for (const float amount : {1.0f, 0.55f}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " through " << c.gw
                                        << "x" << c.gh << " bgra " << bgra << " amount "
                                        << amount);
        const ImageBuf read =
            ImageBuf::from_packed8(c.width, c.height, c.stride, bytes, bgra, {}, reader).value();
        ImageBuf want = read.resample_through(c.gw, c.gh);
        if (amount < 1.0f) {
          for (std::size_t i = 0; i < want.data.size(); ++i) {
            const float x = read.data[i];
            want.data[i] = i % 4 == 3 ? x : x + amount * (want.data[i] - x);
          }
        }
        std::vector<std::atomic<int>> calls(c.height);
        const Counted count{&tables, bytes.data(), stride, &calls};
        const ImageBuf got = ImageBuf::from_packed8_resampled_through(
                                 c.width, c.height, c.stride, bytes, bgra, {},
                                 {counted, &count}, c.gw, c.gh, amount)
                                 .value();
        for (std::size_t y = 0; y < c.height; ++y) {
          ASSERT_LE(calls[y].load(), 1) << "row " << y;
          if (amount < 1.0f) {
            ASSERT_EQ(calls[y].load(), 1) << "row " << y;
          }
        }
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_EQ(got.space, Space::Encoded);
        ASSERT_EQ(got.data.size(), want.data.size());
        for (std::size_t i = 0; i < want.data.size(); ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got.data[i]),
                    std::bit_cast<std::uint32_t>(want.data[i]))
              << "sample " << i;
        }
        ++checked;
      }
    }
  }
  std::printf("read as resampled: %d\n", checked);
  // A reader that fails on one row, at the top, in the middle or at the foot of the
  // frame, ends the resample with its error, whichever task reads the row and however
  // many others wait for it.
  struct Failing {
    const std::uint8_t* first;
    std::size_t stride, row;
  };
  const auto failing = [](const void* ctx, const std::uint8_t* row, std::size_t width, bool bgra,
                          float* samples) {
    const auto& f = *static_cast<const Failing*>(ctx);
    if (static_cast<std::size_t>(row - f.first) / f.stride == f.row) {
      throw std::runtime_error("unreadable row");
    }
    ImageBuf::read_row_through(nullptr, row, width, bgra, samples);
  };
  const std::vector<std::uint8_t> bytes(61 * 331 * 4, 7);
  for (const std::size_t row : {std::size_t{0}, std::size_t{165}, std::size_t{330}}) {
    for (const float amount : {1.0f, 0.55f}) {
      const Failing f{bytes.data(), 61 * 4, row};
      EXPECT_THROW(static_cast<void>(ImageBuf::from_packed8_resampled_through(
                       61, 331, 0, bytes, false, {}, {failing, &f}, 23, 120, amount)),
                   std::runtime_error)
          << "row " << row << " amount " << amount;
    }
  }
}

TEST(Resample, AFrameResampledAsItIsReadEqualsTheFrameReadWhole) {
  // On every lane path, with one worker, three and eight.
  for (const char* lanes : {"1", "4", "8", "widest"}) {
    for (const int threads : {1, 3, 8}) {
      const auto run = testutil::run_self(
          "ResampleChild.ReadAsItIsResampled",
          "KINORO_RESAMPLE_THREADS=" + std::to_string(threads) + " KINORO_LANES=" + lanes);
      EXPECT_EQ(run.status, 0) << lanes << ", " << threads << " workers: " << run.output;
      EXPECT_NE(run.output.find("read as resampled: 28"), std::string::npos) << run.output;
    }
  }
  // A frame shorter than its rows fails as from_packed8 fails, before anything is read.
  const std::vector<std::uint8_t> bytes(20 * 9 * 4 - 1);
  const ImageBuf::RowReader plain{ImageBuf::read_row_through, nullptr};
  const auto read = ImageBuf::from_packed8_resampled_through(20, 9, 0, bytes, false, {}, plain,
                                                             4, 3, 1.0f);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(),
            ImageBuf::from_packed8(20, 9, 0, bytes, false).error().display());
}

}  // namespace

}  // namespace kinoro
