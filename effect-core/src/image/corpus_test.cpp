// The fuzzer's seed corpus: every seed decodes. With KINORO_REGENERATE_CORPUS=1 the
// seeds are first written anew from the fixtures below.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "codec_test_util.h"
#include "kinoro/image/image_buf.h"

namespace kinoro {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::pair<std::string, Bytes>> seeds() {
  Bytes rgb(8 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 29);
  const testpng::Options palette{{{10, 20, 30}, {200, 100, 0}}, {128}, false};
  const testpng::Options interlaced{{}, {}, true};
  return {
      {"rgb8.png", testpng::write(3, 2, PNG_COLOR_TYPE_RGB, 8,
                                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})},
      {"grey_alpha16.png", testpng::write(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {1, 2, 3, 4, 5, 6, 7, 8})},
      {"palette_trns.png", testpng::write(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1B}, palette)},
      {"interlaced_rgba8.png",
       testpng::write(3, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(36, 77), interlaced)},
      {"baseline.jpg", testjpeg::write(8, 8, 3, rgb, 75)},
      {"grey.jpg", testjpeg::write(8, 8, 1, Bytes(64, 90), 50)},
      {"progressive.jpg", testjpeg::write(8, 8, 3, rgb, 60, true)},
  };
}

std::string corpus_dir() {
  // The test data folder sits beside the corpus folder; it need not exist itself.
  const char* env = std::getenv("KINORO_TEST_DATA");
  std::string dir = env != nullptr ? env : "./testdata";
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + "corpus/image_decode_fuzz/";
}

TEST(FuzzCorpus, EverySeedDecodes) {
  const bool regenerate = std::getenv("KINORO_REGENERATE_CORPUS") != nullptr;
  for (const auto& [name, bytes] : seeds()) {
    SCOPED_TRACE(name);
    const std::string path = corpus_dir() + name;
    if (regenerate) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ifstream f(path, std::ios::binary);
    const Bytes stored{std::istreambuf_iterator<char>(f), {}};
    ASSERT_FALSE(stored.empty()) << path;
    const auto r = ImageBuf::from_encoded_bytes(stored);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_GT(r.value().width, 0u);
  }
}

}  // namespace

}  // namespace kinoro
