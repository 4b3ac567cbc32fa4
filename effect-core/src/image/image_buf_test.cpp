#include "kinoro/image/image_buf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "../common/run_self_test_util.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/image/detail/srgb_fast.h"

namespace kinoro {

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(ImageBuf, TakesOverStorageOfExactlyItsSize) {
  spare::Floats samples(2 * 3 * 4, 0.25f);
  const float* storage = samples.data();
  const ImageBuf img(2, 3, Space::Linear, std::move(samples));
  EXPECT_EQ(img.data.data(), storage);  // taken over, not copied
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.height, 3u);
  EXPECT_EQ(img.space, Space::Linear);
  EXPECT_THROW(ImageBuf(2, 3, Space::Encoded, spare::Floats(23)), std::invalid_argument);
  EXPECT_THROW(ImageBuf(2, 3, Space::Encoded, spare::Floats(25)), std::invalid_argument);
  EXPECT_THROW(ImageBuf(SIZE_MAX, 2, Space::Encoded, spare::Floats{}), std::length_error);
}

TEST(Color, Constants) {
  EXPECT_EQ(bits(color::kByteToUnit), 0x3B808081u);
  EXPECT_EQ(bits(color::kWordToUnit), 0x37800080u);
  EXPECT_EQ(bits(color::kInvGamma), 0x3ED55555u);
  EXPECT_EQ(color::from_byte(255), 1.0f);
  EXPECT_EQ(color::from_word(65535), 1.0f);
  EXPECT_EQ(color::from_word(0), 0.0f);
}

TEST(Color, Quantise8) {
  struct Case {
    float in;
    std::uint8_t out;
  };
  const Case cases[] = {{-0.2f, 0},    {0.5f, 128},  {1.0f, 255},
                        {3.7f, 255},   {0.998f, 254}, {std::nanf(""), 0},
                        {-std::numeric_limits<float>::infinity(), 0},
                        {std::numeric_limits<float>::infinity(), 255}};
  for (const Case& c : cases) EXPECT_EQ(color::quantise8(c.in), c.out) << c.in;
}

TEST(Color, CurveThresholds) {
  // At the threshold both curves take the straight line; just above, the power.
  EXPECT_EQ(bits(color::linear_to_srgb(0.0031308f)), bits(12.92f * 0.0031308f));
  EXPECT_NEAR(color::linear_to_srgb(0.0031308f), 0.040449f, 1e-6f);
  EXPECT_EQ(bits(color::linear_to_srgb(0.0031309f)),
            bits(1.055f * std::pow(0.0031309f, color::kInvGamma) - 0.055f));
  EXPECT_EQ(bits(color::srgb_to_linear(0.040448237f)), bits(0.040448237f / 12.92f));
  EXPECT_EQ(bits(color::srgb_to_linear(0.04045f)),
            bits(std::pow((0.04045f + 0.055f) / 1.055f, 2.4f)));
  EXPECT_EQ(bits(color::linear_to_srgb(-0.5f)), bits(12.92f * -0.5f));
}

TEST(Color, EveryByteSurvivesTheLinearRoundTrip) {
  std::vector<std::uint8_t> bytes(256 * 4);
  for (int b = 0; b < 256; ++b) {
    for (int c = 0; c < 4; ++c) bytes[static_cast<std::size_t>(b * 4 + c)] = static_cast<std::uint8_t>(b);
  }
  auto img = ImageBuf::from_rgba8(16, 16, bytes);
  ASSERT_TRUE(img.ok());
  img.value().to_space(Space::Linear);
  EXPECT_EQ(img.value().space, Space::Linear);
  for (int b = 0; b < 256; ++b) {
    // Alpha is never converted.
    EXPECT_EQ(img.value().data[static_cast<std::size_t>(b * 4 + 3)], color::from_byte(static_cast<std::uint8_t>(b)));
  }
  img.value().to_space(Space::Encoded);
  EXPECT_EQ(img.value().to_rgba8(), bytes);
  // Through the plain formulas too.
  for (int b = 0; b < 256; ++b) {
    const float lin = color::srgb_to_linear(color::from_byte(static_cast<std::uint8_t>(b)));
    EXPECT_EQ(color::quantise8(color::linear_to_srgb(lin)), b);
  }
}

TEST(Color, FastCurvesMatchTheFormulasBitForBit) {
  const auto check = [](float x) {
    ASSERT_EQ(bits(color::srgb_to_linear_fast(x)), bits(color::srgb_to_linear(x))) << x;
    ASSERT_EQ(bits(color::linear_to_srgb_fast(x)), bits(color::linear_to_srgb(x))) << x;
  };
  for (int b = 0; b < 256; ++b) {
    const float v = color::from_byte(static_cast<std::uint8_t>(b));
    check(v);
    check(color::srgb_to_linear(v));
    check(std::nextafter(v, 2.0f));
    check(std::nextafter(v, -1.0f));
    const float lin = color::srgb_to_linear(v);
    check(std::nextafter(lin, 2.0f));
    check(std::nextafter(lin, -1.0f));
  }
  // Every 997th float bit pattern from -0 through past 1, plus specials.
  for (std::uint32_t u = 0; u <= 0x3F900000u; u += 997) check(std::bit_cast<float>(u));
  for (float x : {-0.0f, -1.0f, 1.0f, 2.0f, std::nanf(""), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()}) {
    EXPECT_EQ(bits(color::srgb_to_linear_fast(x)), bits(color::srgb_to_linear(x))) << x;
    EXPECT_EQ(bits(color::linear_to_srgb_fast(x)), bits(color::linear_to_srgb(x))) << x;
  }
}

TEST(ImageBuf, NewIsTransparentBlack) {
  const ImageBuf img(3, 2, Space::Linear);
  EXPECT_EQ(img.data, spare::Floats(24, 0.0f));
  EXPECT_EQ(img.space, Space::Linear);
  EXPECT_EQ(img.pixel_index(2, 1), 20u);
  const ImageBuf empty(0, 5, Space::Encoded);
  EXPECT_TRUE(empty.data.empty());
  EXPECT_FALSE(ImageBuf::sample_count(SIZE_MAX / 2, 3).has_value());
  EXPECT_THROW(ImageBuf(SIZE_MAX / 2, 3, Space::Linear), std::length_error);
  // A frame-sized picture takes storage another one gave back: it still starts black.
  const float* storage = nullptr;
  {
    ImageBuf dirty(640, 480, Space::Linear);
    std::fill(dirty.data.begin(), dirty.data.end(), 7.0f);
    storage = dirty.data.data();
  }
  const ImageBuf fresh(640, 480, Space::Linear);
  EXPECT_EQ(fresh.data.data(), storage);
  EXPECT_EQ(std::count(fresh.data.begin(), fresh.data.end(), 0.0f),
            static_cast<std::ptrdiff_t>(fresh.data.size()));
}

TEST(ImageBuf, From8BitRefusesWrongSizes) {
  struct Case {
    std::size_t w, h, stride, len;
    bool packed;
    const char* message;
  };
  const Case cases[] = {
      {2, 2, 0, 15, false, "decode error: ожидалось 16 байт, получено 15"},
      {2, 2, 0, 17, false, "decode error: ожидалось 16 байт, получено 17"},
      {2, 1, 4, 64, true, "decode error: шаг строки 4 меньше ширины 8"},
      {2, 3, 12, 31, true, "decode error: буфер короче кадра: нужно минимум 32, получено 31"},
      {SIZE_MAX / 4, 2, 0, 8, true,
       "decode error: буфер короче кадра: нужно минимум 18446744073709551615, получено 8"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.len, 7);
    const auto r = c.packed ? ImageBuf::from_packed8(c.w, c.h, c.stride, bytes, false)
                            : ImageBuf::from_rgba8(c.w, c.h, bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.message);
    if (!c.packed) continue;
    // A reader without a function is checked alike.
    const auto unread = ImageBuf::from_packed8(c.w, c.h, c.stride, bytes, false, {},
                                               ImageBuf::RowReader{});
    ASSERT_FALSE(unread.ok());
    EXPECT_EQ(unread.error().display(), c.message);
  }
  // Without a function the frame is sized and its samples are left as the storage held
  // them.
  spare::Floats held(2 * 3 * 4, 0.25f);
  const auto unread = ImageBuf::from_packed8(2, 3, 12, std::vector<std::uint8_t>(32, 9), false,
                                             std::move(held), ImageBuf::RowReader{});
  ASSERT_TRUE(unread.ok());
  for (float v : unread.value().data) ASSERT_EQ(v, 0.25f);
  // 32 bytes are exactly enough for the 2 × 3 frame with stride 12.
  EXPECT_TRUE(ImageBuf::from_packed8(2, 3, 12, std::vector<std::uint8_t>(32), false).ok());
  // A zero-height frame needs no bytes.
  EXPECT_TRUE(ImageBuf::from_packed8(5, 0, 0, {}, true).ok());
}

TEST(ImageBuf, PackedFramesWithPaddingAndByteOrder) {
  // 2 × 2 BGRA frame with 8 padding bytes per row.
  std::vector<std::uint8_t> frame = {10, 20, 30, 40, 1, 2, 3, 4, 99, 99, 99, 99, 99, 99, 99, 99,
                                     5, 6, 7, 8, 250, 251, 252, 253, 99, 99, 99, 99, 99, 99, 99, 99};
  auto r = ImageBuf::from_packed8(2, 2, 16, frame, true);
  ASSERT_TRUE(r.ok());
  const ImageBuf& img = r.value();
  EXPECT_EQ(img.space, Space::Encoded);
  const float* p = img.data.data();
  EXPECT_EQ(p[0], 30 * color::kByteToUnit);
  EXPECT_EQ(p[1], 20 * color::kByteToUnit);
  EXPECT_EQ(p[2], 10 * color::kByteToUnit);
  EXPECT_EQ(p[3], 40 * color::kByteToUnit);
  EXPECT_EQ(p[8], 7 * color::kByteToUnit);

  std::vector<std::uint8_t> back(frame.size(), 0xEE);
  img.write_packed8(back, 16, true);
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i], (i % 16) < 8 ? frame[i] : 0xEE) << i;  // padding untouched
  }
  // A Linear buffer is written as its encoded values.
  std::vector<std::uint8_t> from_linear(frame.size(), 0xEE);
  img.in_space(Space::Linear).write_packed8(from_linear, 16, true);
  EXPECT_EQ(from_linear, back);
  // RGBA order and a tight stride.
  auto rgba = ImageBuf::from_packed8(2, 2, 0, std::vector<std::uint8_t>(frame.begin(), frame.begin() + 16), false);
  ASSERT_TRUE(rgba.ok());
  EXPECT_EQ(rgba.value().data[0], 10 * color::kByteToUnit);
  EXPECT_EQ(rgba.value().to_rgba8(), std::vector<std::uint8_t>(frame.begin(), frame.begin() + 16));
}

TEST(ImageBuf, WritePackedQuantisesEverySampleByTheByteRule) {
  // Awkward samples in every channel position, over an odd width, in both byte orders.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, -nan, inf, -inf, -0.0f, 0.0f, -1e-30f, 1e-45f,
                          0.5f / 255.0f, std::nextafter(0.5f / 255.0f, 0.0f), 0.5f,
                          254.5f / 255.0f, std::nextafter(254.5f / 255.0f, 0.0f), 1.0f,
                          std::nextafter(1.0f, 2.0f), 3e38f, 37.0f * color::kByteToUnit};
  constexpr std::size_t kCount = sizeof values / sizeof values[0];
  // 7 pixels are written one at a time; 37 also eight or sixteen at a time on vectors.
  for (const std::size_t width : {7, 37}) {
    ImageBuf img(width, 3, Space::Encoded);
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = values[(i * 5) % kCount];
    for (const bool bgra : {false, true}) {
      std::vector<std::uint8_t> out(img.data.size());
      img.write_packed8(out, 0, bgra);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t c = i % 4;
        const std::size_t from = bgra && c != 1 && c != 3 ? i - c + (2 - c) : i;
        EXPECT_EQ(out[i], color::quantise8(img.data[from]))
            << "byte " << i << " bgra " << bgra << " width " << width;
      }
    }
  }
}

// Every byte value in every channel position: rows of 37 pixels (whole vectors, then one
// at a time) with padding between them.
constexpr std::size_t kWidth = 37, kHeight = 9, kStride = kWidth * 4 + 12;
std::vector<std::uint8_t> every_byte_frame(std::size_t width = kWidth) {
  const std::size_t stride = width * 4 + 12;
  std::vector<std::uint8_t> frame(stride * kHeight, 0xAB);
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t i = 0; i < width * 4; ++i) {
      frame[y * stride + i] = static_cast<std::uint8_t>(y * width + i / 4 + (i % 4) * 64);
    }
  }
  return frame;
}

TEST(ImageBuf, ReadPackedTakesEveryByteByTheByteRule) {
  // In both byte orders.
  const std::vector<std::uint8_t> frame = every_byte_frame();
  for (const bool bgra : {false, true}) {
    const auto r = ImageBuf::from_packed8(kWidth, kHeight, kStride, frame, bgra);
    ASSERT_TRUE(r.ok());
    for (std::size_t y = 0; y < kHeight; ++y) {
      for (std::size_t i = 0; i < kWidth * 4; ++i) {
        const std::size_t c = i % 4;
        const std::size_t from = bgra && c != 1 && c != 3 ? i - c + (2 - c) : i;
        EXPECT_EQ(bits(r.value().data[y * kWidth * 4 + i]),
                  bits(color::from_byte(frame[y * kStride + from])))
            << "row " << y << " sample " << i << " bgra " << bgra;
      }
    }
  }
  // Storage handed in is used for the samples, whatever its size was.
  spare::Floats storage(5, 9.0f);
  storage.reserve(kWidth * kHeight * 4);
  const float* kept = storage.data();
  const auto reused = ImageBuf::from_packed8(kWidth, kHeight, kStride, frame, false, std::move(storage));
  ASSERT_TRUE(reused.ok());
  EXPECT_EQ(reused.value().data.data(), kept);
  EXPECT_EQ(reused.value().data,
            ImageBuf::from_packed8(kWidth, kHeight, kStride, frame, false).value().data);
}

TEST(ImageBuf, ReadPackedThroughTablesTakesEachChannelsEntry) {
  // Three tables with a different value for every byte (one of them NaN), or one for
  // every channel, on every byte in every channel position, in both byte orders; rows
  // short of a block of 64 pixels, and rows of one and more, with blocks of 16 and single
  // pixels after it.
  std::vector<float> tables(3 * 256);
  for (std::size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<float>(i) * 0.37f - 20.0f;
  tables[256 + 77] = std::numeric_limits<float>::quiet_NaN();
  const ImageBuf::ByteTables three{{tables.data(), tables.data() + 256, tables.data() + 512}};
  const ImageBuf::ByteTables one{{tables.data() + 256, tables.data() + 256, tables.data() + 256}};
  for (const std::size_t width : {kWidth, std::size_t{64 + 32 + 5}, std::size_t{128}}) {
    const std::size_t stride = width * 4 + 12;
    const std::vector<std::uint8_t> frame = every_byte_frame(width);
    for (const bool bgra : {false, true}) {
      for (const ImageBuf::ByteTables& t : {three, one}) {
        const auto r = ImageBuf::from_packed8(width, kHeight, stride, frame, bgra, {}, t);
        ASSERT_TRUE(r.ok());
        for (std::size_t y = 0; y < kHeight; ++y) {
          for (std::size_t i = 0; i < width * 4; ++i) {
            const std::size_t c = i % 4;
            const std::size_t from = bgra && c != 1 && c != 3 ? i - c + (2 - c) : i;
            const std::uint8_t byte = frame[y * stride + from];
            const float want = c == 3 ? color::from_byte(byte) : t.rgb[c][byte];
            EXPECT_EQ(bits(r.value().data[y * width * 4 + i]), bits(want))
                << "width " << width << " row " << y << " sample " << i << " bgra " << bgra;
          }
        }
      }
    }
  }
}

TEST(ImageBuf, ReadPackedThroughTablesOnEveryLanePath) {
  for (const char* lanes : {"1", "4", "8"}) {
    const auto run = testutil::run_self("ImageBuf.ReadPackedThroughTablesTakesEachChannelsEntry",
                                        std::string("KINORO_LANES=") + lanes);
    EXPECT_EQ(run.status, 0) << lanes << "\n" << run.output;
  }
}

TEST(ImageBuf, WritePackedStopsAtTheFirstRowThatDoesNotFit) {
  ImageBuf img(2, 3, Space::Encoded);
  for (float& v : img.data) v = 1.0f;
  std::vector<std::uint8_t> dst(20, 7);  // 2.5 rows of 8 bytes
  img.write_packed8(dst, 0, false);
  for (std::size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], i < 16 ? 255 : 7) << i;
}

// byte_of_value_lanes on eight and sixteen lanes, compiled for the processors that run
// them.
void bytes_of_values8(const float* in, std::int32_t* out) {
  lanes::at_width<lanes::F8>([&](auto) __attribute__((always_inline)) {
    const lanes::I8 b = color::byte_of_value_lanes(color::srgb_tables(), lanes::load<lanes::F8>(in));
    std::memcpy(out, &b, sizeof b);
  });
}

void bytes_of_values16(const float* in, std::int32_t* out) {
  lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
    const lanes::I16 b = color::byte_of_value_lanes(color::srgb_tables(), lanes::load<lanes::F16>(in));
    std::memcpy(out, &b, sizeof b);
  });
}

// The lane lookups find every byte by its value and by its linear value, and agree
// with the one-value lookups on the floats around them and on values outside 0..1.
TEST(Color, LaneLookupsAgreeWithTheOneValueLookups) {
  const color::SrgbTables& t = color::srgb_tables();
  std::vector<float> values, linears;
  for (int b = 0; b < 256; ++b) {
    const float v = color::from_byte(static_cast<std::uint8_t>(b));
    EXPECT_EQ(color::byte_of_value_lanes(t, v), b);
    EXPECT_EQ(color::byte_of_linear_lanes(t, t.linear_of_byte[b]), b);
    for (float x : {v, std::nextafter(v, 2.0f), std::nextafter(v, -1.0f)}) values.push_back(x);
    const float lin = t.linear_of_byte[b];
    for (float x : {lin, std::nextafter(lin, 2.0f), std::nextafter(lin, -1.0f)}) linears.push_back(x);
  }
  for (float x : {-0.0f, -1.0f, 2.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    values.push_back(x);
    linears.push_back(x);
  }
  while (values.size() % 4 != 0) values.push_back(0.5f);
  while (linears.size() % 4 != 0) linears.push_back(0.5f);
  for (std::size_t i = 0; i < values.size(); i += 4) {
    const auto by_value = color::byte_of_value_lanes(t, lanes::load<lanes::F4>(&values[i]));
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(by_value[k], t.byte_of_value(values[i + k])) << values[i + k];
      EXPECT_EQ(color::byte_of_value_lanes(t, values[i + k]), t.byte_of_value(values[i + k]));
    }
  }
  // Eight and sixteen lanes where the processor has them, every value in every lane
  // position (the values rotated by one lane per round).
  for (std::size_t shift = 0; shift < 16; ++shift) {
    std::vector<float> in(values.begin() + static_cast<std::ptrdiff_t>(shift), values.end());
    while (in.size() % 16 != 0) in.push_back(values[in.size() % values.size()]);
    for (std::size_t i = 0; i < in.size(); i += 16) {
      std::int32_t eight[16];
      std::int32_t sixteen[16];
      if (lanes::path() >= lanes::Path::Eight) {
        bytes_of_values8(&in[i], eight);
        bytes_of_values8(&in[i + 8], eight + 8);
      }
      if (lanes::path() == lanes::Path::Sixteen) bytes_of_values16(&in[i], sixteen);
      for (std::size_t k = 0; k < 16; ++k) {
        const int want = t.byte_of_value(in[i + k]);
        if (lanes::path() >= lanes::Path::Eight) {
          EXPECT_EQ(eight[k], want) << in[i + k];
        }
        if (lanes::path() == lanes::Path::Sixteen) {
          EXPECT_EQ(sixteen[k], want) << in[i + k];
        }
      }
    }
  }
  for (std::size_t i = 0; i < linears.size(); i += 4) {
    const auto by_linear = color::byte_of_linear_lanes(t, lanes::load<lanes::F4>(&linears[i]));
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(by_linear[k], t.byte_of_linear(linears[i + k])) << linears[i + k];
      EXPECT_EQ(color::byte_of_linear_lanes(t, linears[i + k]), t.byte_of_linear(linears[i + k]));
    }
  }
}

TEST(ImageBuf, SpaceConversionTouchesColourOnlyAndCopies) {
  ImageBuf img(1000, 3, Space::Encoded);  // more than one pool chunk
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = static_cast<float>(i % 97) / 80.0f - 0.1f;  // negatives and above 1
  }
  const ImageBuf original = img;
  EXPECT_EQ(img.in_space(Space::Encoded).data, original.data);
  const ImageBuf lin = img.in_space(Space::Linear);
  EXPECT_EQ(img.data, original.data);  // the source of a copy is unchanged
  ASSERT_EQ(lin.space, Space::Linear);
  for (std::size_t i = 0; i < lin.data.size(); ++i) {
    const float want = i % 4 == 3 ? original.data[i] : color::srgb_to_linear(original.data[i]);
    ASSERT_EQ(bits(lin.data[i]), bits(want)) << i;
  }
  img.to_space(Space::Linear);
  img.to_space(Space::Linear);  // already there: nothing changes
  EXPECT_EQ(img.data, lin.data);
  img.to_space(Space::Encoded);
  for (std::size_t i = 3; i < img.data.size(); i += 4) ASSERT_EQ(img.data[i], original.data[i]);
  // A Linear buffer is encoded before it becomes bytes.
  ImageBuf grey(1, 1, Space::Linear);
  const float g = color::srgb_to_linear(color::from_byte(128));
  grey.data = {g, g, g, 0.5f};
  EXPECT_EQ(grey.to_rgba8(), (std::vector<std::uint8_t>{128, 128, 128, 128}));
}

TEST(ImageBuf, SpaceConversionGivesEachSampleItsCurveAtEveryWidth) {
  // Pixels go through in groups of whole vectors, then single vectors, then one at a
  // time; widths that end in each of those, samples that are byte values (found in the
  // tables) next to ones that are not, NaN and infinities, in both directions.
  for (const std::size_t width : {1u, 2u, 7u, 8u, 9u, 13u, 33u, 1031u}) {
    ImageBuf img(width, 1, Space::Encoded);
    for (std::size_t i = 0; i < img.data.size(); ++i) {
      const float byte = color::from_byte(static_cast<std::uint8_t>(i * 37 % 256));
      img.data[i] = i % 3 == 0 ? byte : static_cast<float>(i % 89) / 70.0f - 0.1f;
    }
    img.data[img.data.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    img.data[0] = std::numeric_limits<float>::infinity();
    const ImageBuf lin = img.in_space(Space::Linear);
    const ImageBuf enc = lin.in_space(Space::Encoded);
    for (std::size_t i = 0; i < img.data.size(); ++i) {
      const bool alpha = i % 4 == 3;
      ASSERT_EQ(bits(lin.data[i]), bits(alpha ? img.data[i] : color::srgb_to_linear(img.data[i])))
          << "width " << width << " sample " << i;
      ASSERT_EQ(bits(enc.data[i]), bits(alpha ? lin.data[i] : color::linear_to_srgb(lin.data[i])))
          << "width " << width << " sample " << i;
    }
  }
}

}  // namespace

}  // namespace kinoro
