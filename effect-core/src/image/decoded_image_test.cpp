#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "codec_test_util.h"
#include "kinoro/image/decoded_image.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/testing/temp_folder.h"

namespace kinoro {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stored samples that differ from pixel to pixel and channel to channel, `bytes_per_pixel`
// to a pixel.
Bytes varied(std::size_t pixels, std::size_t bytes_per_pixel) {
  Bytes b(pixels * bytes_per_pixel);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 89 + i / 7) % 251);
  return b;
}

struct Fixture {
  std::string what;
  Bytes file;
};

// A 37 × 23 picture in every stored layout the decoder keeps (grey, grey and alpha, RGB,
// RGBA; 8 and 16 bits; a palette with transparency; interlaced), and as a JPEG under each
// of the eight orientations, the last four of which stand it upright by columns.
std::vector<Fixture> fixtures() {
  constexpr std::uint32_t w = 37, h = 23;
  const std::size_t n = std::size_t{w} * h;
  std::vector<Fixture> list = {
      {"grey 8", testpng::write(w, h, PNG_COLOR_TYPE_GRAY, 8, varied(n, 1))},
      {"grey 16", testpng::write(w, h, PNG_COLOR_TYPE_GRAY, 16, varied(n, 2))},
      {"grey and alpha 8", testpng::write(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 8, varied(n, 2))},
      {"RGB 8", testpng::write(w, h, PNG_COLOR_TYPE_RGB, 8, varied(n, 3))},
      {"RGB 16", testpng::write(w, h, PNG_COLOR_TYPE_RGB, 16, varied(n, 6))},
      {"RGBA 8", testpng::write(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, varied(n, 4))},
      {"RGBA 16", testpng::write(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 16, varied(n, 8))},
      {"RGBA 8 interlaced",
       testpng::write(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, varied(n, 4), {{}, {}, true})},
  };
  testpng::Options palette;
  for (int i = 0; i < 251; ++i) {
    palette.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                                        static_cast<png_byte>(i * 3)});
  }
  palette.trns_alpha = {0, 64, 128, 255, 7};
  list.push_back({"palette", testpng::write(w, h, PNG_COLOR_TYPE_PALETTE, 8, varied(n, 1), palette)});
  const Bytes jpeg = testjpeg::write(w, h, 3, varied(n, 3), 95);
  for (std::uint32_t o = 1; o <= 8; ++o) {
    list.push_back({"JPEG orientation " + std::to_string(o),
                    testjpeg::with_segments(jpeg, testjpeg::exif(testjpeg::orientation_tiff(false, o)))});
  }
  return list;
}

bool same_samples(const ImageBuf& a, const ImageBuf& b) {
  return a.width == b.width && a.height == b.height && a.space == b.space &&
         a.data.size() == b.data.size() &&
         std::memcmp(a.data.data(), b.data.data(), a.data.size() * sizeof(float)) == 0;
}

TEST(DecodedImageChild, ReducedAsItIsReadEqualsTheWholePictureReduced) {
  if (std::getenv("KINORO_DECODED_CHILD") == nullptr) GTEST_SKIP() << "runs in a child process";
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.what);
    const auto decoded = DecodedImage::from_encoded_bytes(f.file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().display();
    const DecodedImage& d = decoded.value();
    const ImageBuf whole = d.to_image();
    ASSERT_EQ(whole.width, d.width());
    ASSERT_EQ(whole.height, d.height());
    // Full size, a side the picture fits in, and reductions whose spans cover one to
    // many source rows and columns, unequal ones among them, down to a single pixel.
    for (const std::size_t side : {0, 40, 36, 20, 9, 4, 1}) {
      SCOPED_TRACE(side);
      EXPECT_TRUE(same_samples(d.downscale_to_fit(side), whole.downscale_to_fit(side)));
    }
  }
}

// The rows are read and reduced on every lane path, each in a process of its own.
TEST(DecodedImage, ReducedAsItIsReadEqualsTheWholePictureReducedOnEveryLanePath) {
  for (const char* lanes : {"1", "4", "8", "widest"}) {
    SCOPED_TRACE(lanes);
    const auto run = testutil::run_self("DecodedImageChild.*",
                                        std::string("KINORO_DECODED_CHILD=1 KINORO_LANES=") + lanes);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  }
}

// Answers "stop" from its `stop_at`-th question on, and counts the questions.
struct Questions {
  int asked = 0;
  int stop_at = 1 << 30;
  CancelCheck check() {
    return {[](void* self) {
              auto* q = static_cast<Questions*>(self);
              return ++q->asked >= q->stop_at;
            },
            this};
  }
};

TEST(DecodedImage, ACancelledDecodeStopsAtOnceAndFailsSayingSo) {
  // Pictures of 23 rows; the interlaced one is read in seven passes over them, a JPEG of
  // several scans is asked as its scans are read as well.
  const std::size_t n = 37 * 23;
  const Fixture cases[] = {
      {"PNG", testpng::write(37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 8, varied(n, 4))},
      {"interlaced PNG",
       testpng::write(37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 8, varied(n, 4), {{}, {}, true})},
      {"JPEG", testjpeg::write(37, 23, 3, varied(n, 3), 90)},
      {"progressive JPEG", testjpeg::write(37, 23, 3, varied(n, 3), 90, true)},
  };
  for (const Fixture& c : cases) {
    SCOPED_TRACE(c.what);
    Questions all;
    const auto whole = DecodedImage::from_encoded_bytes(c.file, kMaxDecodedPixels, all.check());
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    ASSERT_GE(all.asked, 23);
    // Stopped at the first question, half way and at the last: no question after the one
    // answered "stop".
    for (const int stop_at : {1, all.asked / 2, all.asked}) {
      SCOPED_TRACE(stop_at);
      Questions q;
      q.stop_at = stop_at;
      const auto r = DecodedImage::from_encoded_bytes(c.file, kMaxDecodedPixels, q.check());
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), "decode error: cancelled");
      EXPECT_EQ(q.asked, stop_at);
    }
  }
}

// `bytes` written to `name` in `folder`; the file's path.
std::string write_file(const testing::TempFolder& folder, const std::string& name,
                       const Bytes& bytes) {
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return folder / name;
}

TEST(DecodedFiles, AFileDecodesAsItsBytesDoInMemoryWholeOrCutShort) {
  const testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // A PNG is decoded as it is read from its file, a JPEG from the file read whole: the
  // same picture, or the same refusal, as from the bytes in memory.
  const Bytes png = testpng::write(37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 16, varied(37 * 23, 8));
  const Bytes jpeg = testjpeg::write(37, 23, 3, varied(37 * 23, 3), 90);
  for (const auto& [what, bytes] : {std::pair{"PNG", png}, std::pair{"JPEG", jpeg}}) {
    for (const std::size_t cut : {std::size_t{0}, bytes.size() / 2, std::size_t{40}}) {
      SCOPED_TRACE(std::string(what) + " less " + std::to_string(cut));
      const Bytes kept(bytes.begin(), bytes.end() - static_cast<long>(cut));
      const auto from_file = DecodedImage::load(write_file(folder, "picture", kept));
      const auto in_memory = DecodedImage::from_encoded_bytes(kept);
      ASSERT_EQ(from_file.ok(), in_memory.ok());
      ASSERT_EQ(from_file.ok(), cut == 0);
      if (cut == 0) {
        EXPECT_TRUE(same_samples(from_file.value().to_image(), in_memory.value().to_image()));
      } else {
        EXPECT_EQ(from_file.error(), in_memory.error());
      }
    }
  }
}

TEST(DecodedFiles, ACancelledFileLoadFailsSayingSo) {
  const testing::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path =
      write_file(folder, "p.png", testpng::write(37, 23, PNG_COLOR_TYPE_RGB, 8, varied(37 * 23, 3)));
  Questions q;
  q.stop_at = 5;
  const auto r = DecodedImage::load(path, q.check());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "decode error: cancelled");
  EXPECT_EQ(q.asked, 5);
}

}  // namespace

}  // namespace kinoro
