// The fuzzer's seed corpus: every seed decodes, and every hostile seed is refused. With
// KINORO_REGENERATE_CORPUS=1 the corpus files are first written anew from the fixtures below.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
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
      {"exif_orientation6_mm.jpg",
       testjpeg::with_segments(testjpeg::write(8, 8, 3, rgb, 75),
                               testjpeg::exif(testjpeg::orientation_tiff(false, 6)))},
      {"exif_orientation7_ii.jpg",
       testjpeg::with_segments(testjpeg::write(8, 8, 3, rgb, 75),
                               testjpeg::exif(testjpeg::orientation_tiff(true, 7)))},
  };
}

// A progressive JPEG of a few hundred bytes that claims 15112 × 2056 pixels: AC scans
// only, each one end-of-band run after another over the whole component, and no DC scan.
Bytes band_runs_over_a_huge_picture() {
  Bytes out{0xFF, 0xD8};
  const auto segment = [&out](std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
    out.insert(out.end(), payload.begin(), payload.end());
  };
  Bytes quant{0};
  quant.resize(65, 1);
  segment(0xDB, quant);
  segment(0xC2, {8, 0x08, 0x08, 0x3B, 0x08, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  // One code of one bit in each table: DC difference 0; AC end-of-band run with 14 bits.
  Bytes one_code(16, 0);
  one_code[0] = 1;
  Bytes dc{0x00}, ac{0x10};
  dc.insert(dc.end(), one_code.begin(), one_code.end());
  dc.push_back(0x00);
  ac.insert(ac.end(), one_code.begin(), one_code.end());
  ac.push_back(0xE0);
  segment(0xC4, dc);
  segment(0xC4, ac);
  for (std::uint8_t scan = 0; scan < 12; ++scan) {
    segment(0xDA, {1, static_cast<std::uint8_t>(1 + scan % 3), 0x00, 1, 63, 0});
    // Runs of 32767 blocks: code 0 and fourteen ones, then ones to the byte's end.
    std::string bits;
    for (int run = 0; run < 15; ++run) bits += "011111111111111";
    bits.append((8 - bits.size() % 8) % 8, '1');
    for (std::size_t i = 0; i < bits.size(); i += 8) {
      const auto byte = static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
      out.push_back(byte);
      if (byte == 0xFF) out.push_back(0x00);
    }
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The progressive seed with its frame header claiming 15112 × 2056 pixels: its scans run
// out of data in the first rows.
Bytes progressive_claiming_a_huge_picture(Bytes jpeg) {
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = 0x08;  // height 2056
      jpeg[i + 6] = 0x08;
      jpeg[i + 7] = 0x3B;  // width 15112
      jpeg[i + 8] = 0x08;
      break;
    }
  }
  return jpeg;
}

// Hostile seeds: each is refused with its message, after little work.
std::vector<std::tuple<std::string, Bytes, std::string>> refused_seeds() {
  Bytes rgb(8 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 29);
  return {
      {"band_runs_claiming_15112x2056.jpg", band_runs_over_a_huge_picture(),
       "decode error: image too large or damaged"},
      {"progressive_claiming_15112x2056.jpg",
       progressive_claiming_a_huge_picture(testjpeg::write(8, 8, 3, rgb, 60, true)),
       "decode error: Premature end of input file"},
  };
}

std::string corpus_dir() {
  // The test data folder sits beside the corpus folder; it need not exist itself.
  const char* env = std::getenv("KINORO_TEST_DATA");
  std::string dir = env != nullptr ? env : "./testdata";
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + "corpus/image_decode_fuzz/";
}

// The input as stored in the corpus; with KINORO_REGENERATE_CORPUS=1 it is first written
// anew from its fixture.
Bytes stored_seed(const std::string& name, const Bytes& fixture) {
  const std::string path = corpus_dir() + name;
  if (std::getenv("KINORO_REGENERATE_CORPUS") != nullptr) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(fixture.data()), static_cast<std::streamsize>(fixture.size()));
  }
  std::ifstream f(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(f), {}};
}

TEST(FuzzCorpus, EverySeedDecodes) {
  for (const auto& [name, bytes] : seeds()) {
    SCOPED_TRACE(name);
    const Bytes stored = stored_seed(name, bytes);
    ASSERT_FALSE(stored.empty()) << name;
    const auto r = ImageBuf::from_encoded_bytes(stored);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_GT(r.value().width, 0u);
  }
}

TEST(FuzzCorpus, HostileSeedsAreRefused) {
  for (const auto& [name, bytes, message] : refused_seeds()) {
    SCOPED_TRACE(name);
    const Bytes stored = stored_seed(name, bytes);
    ASSERT_FALSE(stored.empty()) << name;
    EXPECT_LT(stored.size(), 1024u);
    const auto r = ImageBuf::from_encoded_bytes(stored);
    ASSERT_FALSE(r.ok()) << r.value().width << "x" << r.value().height;
    EXPECT_EQ(r.error().display(), message);
  }
}

}  // namespace

}  // namespace kinoro
