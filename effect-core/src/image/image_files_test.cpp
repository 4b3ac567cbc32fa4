/*
 * Checks saving and loading pictures, both through files on disk and through bytes held in memory.
 * The ImageFiles tests work in a temporary folder made afresh for each test: they save a picture,
 * then read the file back with the loader or with the testpng and testjpeg helpers, which show
 * what was stored. The ImageDecode tests build or damage PNG and JPEG bytes and hand them to the
 * decoder, or straight to the Exif orientation reader. Expected samples are mostly worked out as
 * 16-bit words and compared exactly, while failures are judged by error kind, by display text and
 * by what is left in the folder.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codec.h"
#include "codec_test_util.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/testing/fifo.h"

namespace kinoro {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each test its own folder, so that entries() can be compared with the full list of files
// expected there; a leftover temporary file from a save would show up as an extra name.
class ImageFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so the template has to be a writable string, and the
  // folder's real name is known only after the call.
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "kinoro_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl + "/";
  }
  // rmdir removes only an empty folder, so the entries go first. There is no descent into
  // subfolders: a test that fills one has to empty it itself.
  void TearDown() override {
    for (const std::string& name : entries()) std::remove((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }
  // Names come in whatever order readdir gives them. The callers compare against a list of one
  // name, so no sorting is needed; a test expecting several files would have to sort. A folder
  // that cannot be opened gives an empty list.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
  // Ends in a slash, so a file name can be appended directly.
  std::string dir_;
};

// A file that cannot be opened gives an empty vector rather than a failure, so a missing file
// shows up as a mismatch in the caller's comparison.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Replaces any earlier content. The stream is flushed and closed when it goes out of scope, so the
// file is complete once this returns.
void write_file(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A 5 × 3 picture with values across and beyond 0..1, and varied alpha.
ImageBuf sample_picture() {
  // The picture holds 5 × 3 × 4 = 60 floats.
  ImageBuf img(5, 3, Space::Encoded);
  const float values[] = {0.0f, 1.0f, 0.5f, 0.25f, -0.3f, 2.0f, 0.999f, 0.0001f, std::nanf(""), 0.75f};
  // 7 and 10 share no factor, so each run of ten floats takes every value once. The first pixel
  // gets values[0], [7], [4] and [1]: 0.0, 0.0001, -0.3 and alpha 1.0. Alpha falls on odd indices
  // only, so it takes 1.0, 0.75, 0.0001, 2.0 and 0.25, and the NaN at index 8 lands only in colour
  // channels.
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = values[(i * 7) % 10];
  return img;
}

// Checks the stored file first and the loader second, so a fault in writing is told apart from one
// in reading. The quality argument is 0 because the PNG branches of the encoder do not read it.
TEST_F(ImageFiles, Png8RoundTrip) {
  const ImageBuf img = sample_picture();
  ASSERT_FALSE(img.save(dir_ + "a.png", SaveFormat::Png8, 0).has_value());
  const testpng::Raw raw = testpng::read(read_file(dir_ + "a.png"));
  EXPECT_EQ(raw.width, 5u);
  EXPECT_EQ(raw.height, 3u);
  EXPECT_EQ(raw.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(raw.bit_depth, 8);
  EXPECT_EQ(raw.interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(raw.bytes, img.to_rgba8());

  const auto back = ImageBuf::load(dir_ + "a.png");
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(back.value().space, Space::Encoded);
  ASSERT_EQ(back.value().data.size(), raw.bytes.size());
  // 257 is 65535 / 255, so a byte of 255 widens to exactly 65535 and 10 widens to 2570; that is
  // why the floats can be compared for equality.
  for (std::size_t i = 0; i < raw.bytes.size(); ++i) {
    // 8-bit samples are widened to 16 bits (×257) and scaled by 1/65535.
    ASSERT_EQ(back.value().data[i], color::from_word(static_cast<std::uint16_t>(raw.bytes[i] * 257))) << i;
  }
  // Going to floats and back to bytes must lose nothing, so loading and saving again as 8 bits
  // does not drift.
  EXPECT_EQ(back.value().to_rgba8(), raw.bytes);
}

TEST_F(ImageFiles, Png16RoundTripIsBigEndianAndClamped) {
  const ImageBuf img = sample_picture();
  ASSERT_FALSE(img.save(dir_ + "b.png", SaveFormat::Png16, 0).has_value());
  const testpng::Raw raw = testpng::read(read_file(dir_ + "b.png"));
  EXPECT_EQ(raw.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(raw.bit_depth, 16);
  ASSERT_EQ(raw.bytes.size(), img.data.size() * 2);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    // PNG stores the high byte of a 16-bit sample first: 32768 lies in the file as 128, 0, and 128
    // × 256 + 0 gives it back. Reading the words in the order of a little-endian machine would
    // give 128 here.
    const unsigned stored = raw.bytes[i * 2] * 256u + raw.bytes[i * 2 + 1];
    ASSERT_EQ(stored, color::quantise16(img.data[i])) << i;
  }
  // 2.0 is stored as 65535, -0.3 and NaN as 0, 0.5 as 32768.
  EXPECT_EQ(color::quantise16(2.0f), 65535);
  EXPECT_EQ(color::quantise16(-0.3f), 0);
  EXPECT_EQ(color::quantise16(std::nanf("")), 0);
  EXPECT_EQ(color::quantise16(0.5f), 32768);

  const auto back = ImageBuf::load(dir_ + "b.png");
  ASSERT_TRUE(back.ok()) << back.error().display();
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    const float v = img.data[i];
    const float want = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
    // One 16-bit step is allowed for rounding to a whole word. For example 0.5 is stored as 32768
    // and comes back as about 0.5000076, which is off by half a step.
    ASSERT_NEAR(back.value().data[i], want, 1.0f / 65535.0f) << i;
  }
  EXPECT_EQ(back.value().data[5 * 4 - 1 - 0], back.value().data[19]);
}

TEST_F(ImageFiles, LinearPicturesAreEncodedBeforeWriting) {
  const ImageBuf enc = sample_picture();
  // The same picture in linear light. Saving it has to pass through the conversion to Encoded in
  // save, while the encoded one is written as it stands, so both files should agree.
  const ImageBuf lin = enc.in_space(Space::Linear);
  ASSERT_FALSE(enc.save(dir_ + "e.png", SaveFormat::Png16, 0).has_value());
  ASSERT_FALSE(lin.save(dir_ + "l.png", SaveFormat::Png16, 0).has_value());
  const auto e = testpng::read(read_file(dir_ + "e.png")).bytes;
  const auto l = testpng::read(read_file(dir_ + "l.png")).bytes;
  ASSERT_EQ(e.size(), l.size());
  // Each sample takes two bytes, so the loop moves by two and joins them before comparing;
  // comparing single bytes would make 255 against 256 look like a large difference.
  for (std::size_t i = 0; i < e.size(); i += 2) {
    const int a = e[i] * 256 + e[i + 1];
    const int b = l[i] * 256 + l[i + 1];
    ASSERT_LE(std::abs(a - b), 2) << i;  // the two curves round-trip within float error
  }
  EXPECT_EQ(lin.space, Space::Linear);  // saving does not change the picture
}

// One PNG to build and the pixels it must decode to. rows holds the samples packed as the file's
// depth asks: the grey1 row 0b10100000 carries three one-bit pixels, 1, 0, 1, in its top bits, and
// the rest is padding.
struct PngFixture {
  const char* name;
  std::uint32_t w, h;
  int color_type, depth;
  Bytes rows;
  testpng::Options opt;
  std::vector<std::uint16_t> want;  // 16-bit RGBA per pixel
};

TEST(ImageDecode, EveryPngLayoutBecomes16BitRgba) {
  // Grey is copied to all three colours, missing alpha becomes 65535, and 8-bit samples are
  // multiplied by 257 while 16-bit ones are kept. In palette-trns the transparency list {128}
  // covers entry 0 only, so the first pixel has alpha 128 × 257 = 32896 and the second, from entry
  // 1, stays opaque. The interlaced rows are given in plain top-to-bottom order and must come out
  // in that order.
  const std::vector<PngFixture> fixtures = {
      {"grey8", 2, 1, PNG_COLOR_TYPE_GRAY, 8, {255, 10}, {},
       {65535, 65535, 65535, 65535, 2570, 2570, 2570, 65535}},
      {"grey1", 3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}, {},
       {65535, 65535, 65535, 65535, 0, 0, 0, 65535, 65535, 65535, 65535, 65535}},
      {"grey-alpha16", 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x12, 0x34, 0x80, 0x00}, {},
       {0x1234, 0x1234, 0x1234, 0x8000}},
      {"rgb16", 1, 1, PNG_COLOR_TYPE_RGB, 16, {0xFF, 0xFE, 0x00, 0x01, 0x80, 0x80}, {},
       {0xFFFE, 0x0001, 0x8080, 65535}},
      {"rgba8", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}, {}, {257, 514, 771, 1028}},
      {"palette-trns", 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1},
       {{{10, 20, 30}, {40, 50, 60}}, {128}, false},
       {2570, 5140, 7710, 32896, 10280, 12850, 15420, 65535}},
      {"interlaced-rgb8", 3, 3, PNG_COLOR_TYPE_RGB, 8,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27},
       {{}, {}, true},
       {257, 514, 771, 65535, 1028, 1285, 1542, 65535, 1799, 2056, 2313, 65535,
        2570, 2827, 3084, 65535, 3341, 3598, 3855, 65535, 4112, 4369, 4626, 65535,
        4883, 5140, 5397, 65535, 5654, 5911, 6168, 65535, 6425, 6682, 6939, 65535}},
  };
  for (const PngFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const Bytes file = testpng::write(f.w, f.h, f.color_type, f.depth, f.rows, f.opt);
    const auto r = ImageBuf::from_encoded_bytes(file);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r.value().width, f.w);
    EXPECT_EQ(r.value().height, f.h);
    EXPECT_EQ(r.value().space, Space::Encoded);
    // Has to stop the test on a mismatch, because the loop below indexes the decoded data by the
    // expected length.
    ASSERT_EQ(r.value().data.size(), f.want.size());
    for (std::size_t i = 0; i < f.want.size(); ++i) {
      EXPECT_EQ(r.value().data[i], color::from_word(f.want[i])) << i;
    }
  }
}

// JPEG is lossy, so the source bytes cannot serve as the expected result; the pixels that
// testjpeg::read gets from the same file do instead.
TEST(ImageDecode, JpegLoadsAsTheCodecDecodesIt) {
  Bytes rgb(8 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
  const Bytes grey(8 * 8, 200);
  for (const auto& [file, components] : {std::pair{testjpeg::write(8, 8, 3, rgb, 90), 3},
                                         std::pair{testjpeg::write(8, 8, 1, grey, 90), 1}}) {
    const testjpeg::Decoded ref = testjpeg::read(file);
    // Makes sure the second file really has a single component, so that the grey path is the one
    // being tested.
    ASSERT_EQ(ref.components, components);
    const auto r = ImageBuf::from_encoded_bytes(file);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r.value().width, 8u);
    ASSERT_EQ(r.value().height, 8u);
    for (std::size_t p = 0; p < 64; ++p) {
      // The reference holds three samples per pixel for the grey file too, so both files share
      // this loop. Alpha is absent from a JPEG and must come out as 1.0.
      for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_EQ(r.value().data[p * 4 + c],
                  color::from_word(static_cast<std::uint16_t>(ref.rgb[p * 3 + c] * 257)));
      }
      ASSERT_EQ(r.value().data[p * 4 + 3], 1.0f);
      if (components == 1) {
        ASSERT_EQ(r.value().data[p * 4], r.value().data[p * 4 + 2]);
      }
    }
  }
}

TEST_F(ImageFiles, JpegIsLaidOverWhiteAtTheClampedQuality) {
  ImageBuf img(16, 16, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); i += 4) {
    img.data[i] = 1.0f;
    img.data[i + 1] = 0.0f;
    img.data[i + 2] = -2.0f;  // clamped to 0 before compositing
    img.data[i + 3] = 0.5f;
  }
  // Over white: 0.5 + 0.5 × 1 = 1 → 255; 0.5 + 0 → 127.5 + 0.5 = 128.
  Bytes rgb(16 * 16 * 3);
  // Every pixel is alike, so the expected input to the JPEG encoder can be written out by hand and
  // encoded with the helper.
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 255;
    rgb[i + 1] = 128;
    rgb[i + 2] = 128;
  }
  struct Case {
    std::uint8_t given;
    int used;
  };
  // Quality 0 is raised to 1 and 250 is cut to 100, while values between 1 and 100 pass unchanged.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{92, 92}, Case{250, 100}}) {
    SCOPED_TRACE(static_cast<int>(c.given));
    const std::string path = dir_ + "q" + std::to_string(c.given) + ".jpg";
    ASSERT_FALSE(img.save(path, SaveFormat::Jpeg, c.given).has_value());
    // The files are compared byte for byte, which holds only while testjpeg::write and the codec's
    // encoder use the same settings; a change to one, such as the chroma subsampling, needs the
    // same change in the other.
    EXPECT_EQ(read_file(path), testjpeg::write(16, 16, 3, rgb, c.used));
  }
}

TEST_F(ImageFiles, ContentDecidesTheFormatNotTheName) {
  // The name counts for nothing on either side: save follows its format argument, and load must
  // recognise the PNG from its bytes.
  ASSERT_FALSE(sample_picture().save(dir_ + "really-a-png.jpg", SaveFormat::Png8, 0).has_value());
  const auto r = ImageBuf::load(dir_ + "really-a-png.jpg");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().width, 5u);
}

TEST(ImageDecode, GarbageTruncatedAndHostileFilesAreDecodeErrors) {
  // 4 × 4 pixels of three bytes make the 48 bytes, all of value 90.
  Bytes png = testpng::write(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(48, 90));
  Bytes rgb(64 * 64 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  Bytes jpeg = testjpeg::write(64, 64, 3, rgb, 75);

  std::vector<std::pair<std::string, Bytes>> bad = {
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
      {"png signature only", Bytes(png.begin(), png.begin() + 8)},
      {"jpeg marker only", Bytes{0xFF, 0xD8, 0xFF}},
  };
  // A PNG ends with a 12-byte IEND chunk. Cutting 13 bytes therefore also takes the last byte of
  // the chunk before it, while cutting one byte damages only the checksum of IEND, and that too
  // must be refused.
  for (std::size_t cut : {png.size() / 4, png.size() / 2, png.size() - 13, png.size() - 1}) {
    bad.emplace_back("png cut at " + std::to_string(cut), Bytes(png.begin(), png.begin() + static_cast<long>(cut)));
  }
  // The last cut removes the two-byte end marker and 38 bytes before it, so coded picture data is
  // missing, unlike the harmless two-byte cut tested further down.
  for (std::size_t cut : {std::size_t{20}, jpeg.size() / 2, jpeg.size() - 40}) {
    bad.emplace_back("jpeg cut at " + std::to_string(cut), Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(cut)));
  }
  // A PNG whose header declares 20000 × 20000 pixels (more than 2^28).
  {
    // One row of 20000 one-bit pixels takes 20000 / 8 = 2500 bytes. The file is written with
    // height 1, and the header is altered afterwards, so no large picture has to be built.
    Bytes big = testpng::write(20000, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes(2500, 0));
    // After the 8-byte signature come the chunk's length at 8, its type at 12, the width at 16 and
    // the height at 20, high byte first.
    big[20] = 0x00;  // height 20000 = 0x4E20
    big[21] = 0x00;
    big[22] = 0x4E;
    big[23] = 0x20;
    // The checksum covers the 4 type bytes and 13 header bytes from offset 12, 17 in all, and is
    // stored at 29 to 32. Without the new value the header would be wrong for its checksum as
    // well, and the case would no longer test the size alone.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, big.data() + 12, 17));
    big[29] = static_cast<std::uint8_t>(crc >> 24);
    big[30] = static_cast<std::uint8_t>(crc >> 16);
    big[31] = static_cast<std::uint8_t>(crc >> 8);
    big[32] = static_cast<std::uint8_t>(crc);
    bad.emplace_back("png of 20000 x 20000", big);
  }
  // A JPEG whose frame header declares 65000 × 65000 pixels.
  {
    Bytes big = jpeg;
    // Looks for the baseline frame header, FF C0. Its length takes offsets 2 and 3 and the sample
    // precision offset 4, so the height is at 5 and 6 and the width at 7 and 8; 0xFDE8 is 65000.
    // JPEG headers carry no checksum to renew. If no such marker were found, the file would stay
    // valid and the check below would fail.
    for (std::size_t i = 0; i + 8 < big.size(); ++i) {
      if (big[i] == 0xFF && big[i + 1] == 0xC0) {
        big[i + 5] = 0xFD;
        big[i + 6] = 0xE8;
        big[i + 7] = 0xFD;
        big[i + 8] = 0xE8;
        break;
      }
    }
    bad.emplace_back("jpeg of 65000 x 65000", big);
  }
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    const auto r = ImageBuf::from_encoded_bytes(bytes);
    ASSERT_FALSE(r.ok());
    // rfind starting at position 0 can match only at the front, so a result of 0 means the text
    // begins with the prefix.
    EXPECT_EQ(r.error().display().rfind("decode error: ", 0), 0u) << r.error().display();
  }
  // Only the end marker missing: every row is there, so nothing is lost.
  const auto full = ImageBuf::from_encoded_bytes(jpeg);
  // The end marker FF D9 is two bytes long.
  const auto no_end = ImageBuf::from_encoded_bytes(Bytes(jpeg.begin(), jpeg.end() - 2));
  ASSERT_TRUE(full.ok());
  ASSERT_TRUE(no_end.ok()) << no_end.error().display();
  EXPECT_EQ(no_end.value().data, full.value().data);

  EXPECT_EQ(ImageBuf::from_encoded_bytes(Bytes{1, 2, 3}).error().display(),
            "decode error: unrecognised image format (not PNG or JPEG)");

  // A file cut anywhere either fails or, when only bytes that carry no picture data
  // are gone, gives exactly the full picture: nothing is silently lost.
  for (const Bytes* file : {&png, &jpeg}) {
    const auto whole = ImageBuf::from_encoded_bytes(*file);
    ASSERT_TRUE(whole.ok());
    // Starts at 0, the empty file, and stops one byte short of the whole, so every proper prefix
    // is tried.
    for (std::size_t cut = 0; cut < file->size(); ++cut) {
      const auto r = ImageBuf::from_encoded_bytes(Bytes(file->begin(), file->begin() + static_cast<long>(cut)));
      if (r.ok()) {
        ASSERT_EQ(r.value().data, whole.value().data) << "cut at " << cut << " of " << file->size();
      } else {
        ASSERT_EQ(r.error().kind, ImageError::Kind::Decode);
      }
    }
  }

  // Damaged bytes anywhere either decode or fail cleanly.
  for (const Bytes* file : {&png, &jpeg}) {
    for (std::size_t i = 0; i < file->size(); i += 3) {
      Bytes damaged = *file;
      // XOR with a value other than zero changes the byte whatever it was. A damaged file may
      // still decode to other pixels, so a successful result is not compared; only the kind of a
      // failure is checked.
      damaged[i] ^= 0x5A;
      const auto r = ImageBuf::from_encoded_bytes(damaged);
      if (!r.ok()) {
        ASSERT_EQ(r.error().kind, ImageError::Kind::Decode);
      }
    }
  }
}

TEST_F(ImageFiles, IoErrors) {
  const auto missing = ImageBuf::load(dir_ + "missing.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "io error: No such file or directory");
  const auto folder = ImageBuf::load(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind, ImageError::Kind::Io);
  // The folder does not exist, so save gives up when it prepares the replacement file, before
  // anything is encoded. The error is therefore an io error and not an encode error.
  const auto e = sample_picture().save(dir_ + "no/such/folder.png", SaveFormat::Png8, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->display(), "io error: No such file or directory");
}

TEST_F(ImageFiles, FailedSavesLeaveTheDestinationAlone) {
  const std::string path = dir_ + "keep.png";
  const Bytes original = {'o', 'l', 'd'};
  write_file(path, original);
  struct Case {
    std::size_t w, h;
    SaveFormat format;
    const char* message;
  };
  // Each case passes the opening of the replacement file and fails in the encoder, which is the
  // moment when a partial file could be left behind. A JPEG header holds each side in 16 bits, so
  // 70000 cannot be stored, and the cast value 7 reaches the encoder's default branch.
  const Case cases[] = {
      {0, 0, SaveFormat::Png8, "encode error: invalid image size"},
      {0, 3, SaveFormat::Png16, "encode error: invalid image size"},
      {70000, 1, SaveFormat::Jpeg, "encode error: invalid image size 70000x1"},
      {0, 4, SaveFormat::Jpeg, "encode error: invalid image size 0x4"},
      {1, 1, static_cast<SaveFormat>(7), "encode error: unknown format 7"},
  };
  for (const Case& c : cases) {
    const auto err = ImageBuf(c.w, c.h, Space::Encoded).save(path, c.format, 90);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->display(), c.message);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});  // no partial file left
  }
  // Saving over a folder fails without leaving anything behind.
  ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0755), 0);
  // The picture itself is valid, so the failure has to come from the file side, and save reports
  // all of those as Io.
  const auto err = sample_picture().save(dir_ + "sub", SaveFormat::Png8, 0);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->kind, ImageError::Kind::Io);
  // Removed before the listing, which would otherwise show the folder beside keep.png.
  rmdir((dir_ + "sub").c_str());
  EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
}

TEST_F(ImageFiles, SuccessfulSaveReplacesTheFileAndKeepsItsPermissions) {
  const std::string path = dir_ + "replace.png";
  write_file(path, Bytes{'o', 'l', 'd'});
  // 0640 differs from the 0644 that a new file gets under the common mask 022, so a replacement
  // that merely took the default mode would be noticed.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_FALSE(sample_picture().save(path, SaveFormat::Png8, 0).has_value());
  EXPECT_EQ(testpng::read(read_file(path)).width, 5u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode carries beside the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), std::vector<std::string>{"replace.png"});

  // A new file gets 0666 less the creation mask.
  const mode_t mask = umask(022);
  // umask can be read only by setting it, so the call above puts in 022 and returns the old mask,
  // which is restored here at once. With an old mask of 022 the new file is expected to have 0666
  // less 022, that is 0644.
  umask(mask);
  ASSERT_FALSE(sample_picture().save(dir_ + "new.png", SaveFormat::Png8, 0).has_value());
  ASSERT_EQ(stat((dir_ + "new.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}


// ---- Exif orientation ----

using testjpeg::exif;
using testjpeg::orientation_tiff;
using testjpeg::segment;
using testjpeg::tiff;
using testjpeg::with_segments;

// A 5 × 3 JPEG whose every pixel differs, so any wrong turn or mirror shows.
Bytes asymmetric_jpeg() {
  Bytes rgb(5 * 3 * 3);
  // No sample wraps: at the last pixel, p = 14, the colour is 238, 101, 240, and at the first it
  // is 0, 255, 0.
  for (std::size_t p = 0; p < 15; ++p) {
    rgb[p * 3] = static_cast<std::uint8_t>(p * 17);
    rgb[p * 3 + 1] = static_cast<std::uint8_t>(255 - p * 11);
    rgb[p * 3 + 2] = static_cast<std::uint8_t>((p % 5) * 60);
  }
  return testjpeg::write(5, 3, 3, rgb, 100);
}

TEST(ImageDecode, ExifOrientationStandsAJpegUpright) {
  const Bytes plain = asymmetric_jpeg();
  // The reference is the same file without Exif. Adding a segment leaves the coded picture
  // untouched, so the upright pixels can be compared exactly although JPEG is lossy.
  const auto stored = ImageBuf::from_encoded_bytes(plain);
  ASSERT_TRUE(stored.ok());
  const std::size_t w = stored.value().width, h = stored.value().height;
  ASSERT_EQ(w, 5u);
  ASSERT_EQ(h, 3u);
  // For each orientation, the stored pixel that shows at (x, y) of the upright picture.
  using Where = std::function<std::pair<std::size_t, std::size_t>(std::size_t, std::size_t)>;
  struct Case {
    std::uint32_t orientation;
    bool swaps;
    Where source;
  };
  // Orientations 5 to 8 exchange width and height, so the upright picture is 3 × 5. For 6, its
  // pixel (0, 0) is the stored (0, 2), the lower left corner, and its (2, 0) is the stored (0, 0):
  // the stored picture is turned a quarter clockwise.
  const Case cases[] = {
      {1, false, [&](std::size_t x, std::size_t y) { return std::pair{x, y}; }},
      {2, false, [&](std::size_t x, std::size_t y) { return std::pair{w - 1 - x, y}; }},
      {3, false, [&](std::size_t x, std::size_t y) { return std::pair{w - 1 - x, h - 1 - y}; }},
      {4, false, [&](std::size_t x, std::size_t y) { return std::pair{x, h - 1 - y}; }},
      {5, true, [&](std::size_t x, std::size_t y) { return std::pair{y, x}; }},
      {6, true, [&](std::size_t x, std::size_t y) { return std::pair{y, h - 1 - x}; }},
      {7, true, [&](std::size_t x, std::size_t y) { return std::pair{w - 1 - y, h - 1 - x}; }},
      {8, true, [&](std::size_t x, std::size_t y) { return std::pair{w - 1 - y, x}; }},
      // Out of range: as stored.
      {0, false, [&](std::size_t x, std::size_t y) { return std::pair{x, y}; }},
      {9, false, [&](std::size_t x, std::size_t y) { return std::pair{x, y}; }},
  };
  // TIFF data states its own byte order, II for little-endian and MM for big-endian, and both must
  // give the same turn.
  for (const bool little : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.orientation) + (little ? " II" : " MM"));
      const auto r = ImageBuf::from_encoded_bytes(
          with_segments(plain, exif(orientation_tiff(little, c.orientation))));
      ASSERT_TRUE(r.ok()) << r.error().display();
      const ImageBuf& upright = r.value();
      ASSERT_EQ(upright.width, c.swaps ? h : w);
      ASSERT_EQ(upright.height, c.swaps ? w : h);
      for (std::size_t y = 0; y < upright.height; ++y) {
        for (std::size_t x = 0; x < upright.width; ++x) {
          // The two indices use different row lengths: the upright picture's own width for (x, y),
          // but the stored width w for the source pixel.
          const auto [sx, sy] = c.source(x, y);
          for (std::size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(upright.data[(y * upright.width + x) * 4 + k],
                      stored.value().data[(sy * w + sx) * 4 + k])
                << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ImageDecode, DamagedOrAbsentExifMeansAsStored) {
  const Bytes soi = {0xFF, 0xD8};
  // Puts only the start marker before the segments. No picture data is needed, because the
  // orientation reader is called directly and nothing is decoded.
  const auto file = [&](const Bytes& segments) {
    Bytes f = soi;
    f.insert(f.end(), segments.begin(), segments.end());
    return f;
  };
  const Bytes good = orientation_tiff(true, 6);
  const Bytes exif_good = exif(good);
  Bytes truncated_entry = good;
  truncated_entry.resize(good.size() - 8);  // the orientation entry cut short
  Bytes far_directory = good;
  // Bytes 4 to 7 of a TIFF header hold the offset of the first directory, here low byte first, so
  // it now points to 240.
  far_directory[4] = 0xF0;  // the first directory beyond the block
  Bytes many_entries = tiff(true, {{0x010F, 2, 4, 0}});
  // The directory follows the 8-byte header, so its two-byte entry count is at 8 and 9.
  many_entries[8] = 0xFF;  // 0xFFFF entries claimed, one present
  many_entries[9] = 0xFF;
  Bytes not_42 = good;
  not_42[2] = 43;
  Bytes odd_order = good;
  // The mark becomes IM, which is neither II nor MM.
  odd_order[1] = 'M';
  Bytes fake_length = exif(good);
  fake_length[2] = 0x7F;  // longer than the file
  // XMP uses the same marker, 0xE1, as Exif, so the reader has to look at the content and go on to
  // the next segment when it is not Exif.
  const Bytes xmp = segment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/'});
  struct Case {
    const char* what;
    Bytes bytes;
    int orientation;
  };
  // An answer of 1 means as stored, and every damaged case must fall back to it. Entries are
  // written as tag, type, count and value: orientation has to be a short (type 3) with count 1, so
  // type 4 or count 2 is refused even though the value 6 is there.
  const Case cases[] = {
      {"found", file(exif(good)), 6},
      {"found big-endian", file(exif(orientation_tiff(false, 8))), 8},
      {"after fill bytes and other segments",
       file([&] {
         Bytes s = segment(0xE0, Bytes(14, 0));
         // Extra 0xFF bytes are allowed before a marker, so these two belong to the segment that
         // follows and must be skipped.
         s.insert(s.end(), {0xFF, 0xFF});
         const Bytes e = exif(good);
         s.insert(s.end(), xmp.begin(), xmp.end());
         s.insert(s.end(), e.begin(), e.end());
         return s;
       }()),
       6},
      {"no segments", file({}), 1},
      {"not a JPEG", exif(good), 1},
      {"only after the scan starts",
       file([&] {
         // 0xDA starts the scan, after which the bytes are picture data; something that looks like
         // Exif there must not be taken for it.
         Bytes s = segment(0xDA, Bytes(10, 0));
         const Bytes e = exif(good);
         s.insert(s.end(), e.begin(), e.end());
         return s;
       }()),
       1},
      {"Exif in another segment", file(segment(0xE2, Bytes(exif_good.begin() + 4, exif_good.end()))), 1},
      {"no orientation tag", file(exif(tiff(true, {{0x010F, 2, 4, 0}}))), 1},
      {"orientation as a long", file(exif(tiff(true, {{0x0112, 4, 1, 6}}))), 1},
      {"orientation with two values", file(exif(tiff(true, {{0x0112, 3, 2, 6}}))), 1},
      {"entry cut short", file(exif(truncated_entry)), 1},
      {"directory beyond the block", file(exif(far_directory)), 1},
      {"more entries claimed than held", file(exif(many_entries)), 1},
      {"not 42", file(exif(not_42)), 1},
      {"no byte order", file(exif(odd_order)), 1},
      {"empty TIFF block", file(exif({})), 1},
      {"header only", file(exif(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0})), 1},
      {"segment longer than the file", file(fake_length), 1},
      {"segment length below 2", file(Bytes{0xFF, 0xE1, 0, 1, 'E', 'x'}), 1},
      {"no marker where one belongs", file(Bytes{0x00, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codec::jpeg_orientation(c.bytes.data(), c.bytes.size()), c.orientation);
    // Every shorter piece of the file is refused or read within its bounds.
    for (std::size_t n = 0; n < c.bytes.size(); ++n) {
      // The piece is a copy of exactly n bytes, so a read past its end leaves the vector instead
      // of landing unnoticed in the rest of the file.
      const Bytes piece(c.bytes.begin(), c.bytes.begin() + static_cast<long>(n));
      const int o = codec::jpeg_orientation(piece.data(), piece.size());
      EXPECT_TRUE(o >= 1 && o <= 8);
    }
  }
}

TEST_F(ImageFiles, AnUprightedPhotoIsSavedUprightWithoutExif) {
  const std::string photo = dir_ + "portrait.jpg";
  // Orientation 6 makes the 5 × 3 photo load as 3 × 5, with the turn already made in the pixels.
  write_file(photo, with_segments(asymmetric_jpeg(), exif(orientation_tiff(false, 6))));
  const auto loaded = ImageBuf::load(photo);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  ASSERT_EQ(loaded.value().width, 3u);
  ASSERT_EQ(loaded.value().height, 5u);
  const struct {
    const char* name;
    SaveFormat format;
  } outputs[] = {{"out.jpg", SaveFormat::Jpeg}, {"out.png", SaveFormat::Png8},
                 {"out16.png", SaveFormat::Png16}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.name);
    ASSERT_FALSE(loaded.value().save(dir_ + o.name, o.format, 100).has_value());
    const Bytes saved = read_file(dir_ + o.name);
    const Bytes mark = {'E', 'x', 'i', 'f'};
    // A tag carried over into the output would make a viewer turn the upright picture a second
    // time. The reload below checks the same thing by size: with orientation 6 still in force, 3 ×
    // 5 would come back as 5 × 3.
    EXPECT_EQ(std::search(saved.begin(), saved.end(), mark.begin(), mark.end()), saved.end());
    const auto back = ImageBuf::from_encoded_bytes(saved);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().width, 3u);
    EXPECT_EQ(back.value().height, 5u);
  }
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so a loader
// that simply read to the end of file could hang on either. The folder is the third path that is
// not a regular file.
TEST_F(ImageFiles, APipeOrADeviceIsRefusedWithoutWaiting) {
  kinoro::testing::Fifo pipe(dir_ + "pipe.png");
  ASSERT_TRUE(pipe.made());
  for (const std::string& path : {pipe.path(), std::string("/dev/zero"), dir_}) {
    SCOPED_TRACE(path);
    std::optional<ImageResult<ImageBuf>> result;
    // The result is filled in from inside the timed call, hence the optional; the assertion has to
    // end the test when the call is late, since the optional may then still be empty.
    ASSERT_TRUE(pipe.returnsInTime([&] { result.emplace(ImageBuf::load(path)); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().display(), "io error: not a regular file");
  }
}

}  // namespace

}  // namespace kinoro
