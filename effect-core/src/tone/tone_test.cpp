#include "kinoro/tone/tone.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kinoro/image/detail/color.h"

namespace kinoro {

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One linear pixel per entry, alpha 0.25.
ImageBuf pixels(const std::vector<std::array<float, 3>>& rgb) {
  ImageBuf img(rgb.size(), 1, Space::Linear);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    img.data[i * 4 + 0] = rgb[i][0];
    img.data[i * 4 + 1] = rgb[i][1];
    img.data[i * 4 + 2] = rgb[i][2];
    img.data[i * 4 + 3] = 0.25f;
  }
  return img;
}

// A linear grey whose encoded value is e.
float grey(float e) { return color::srgb_to_linear(e); }

TEST(ToneValues, DerivedFromTheSliders) {
  struct Case {
    tone::BasicTone tone;
    tone::ToneValues want;
  };
  const Case cases[] = {
      {{}, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, -0.0f, 1.0f}},
      {{1.0f, 50.0f, -20.0f, 30.0f, 0.0f, 0.0f, 0.3f},
       {2.0f, 0.5f, -0.2f, 0.3f, 0.0f, 0.0f, 0.3f, -0.0f, 1.0f}},
      // Exposure beyond 10 acts as 10; sliders beyond 100 as 100; the pivot as stored.
      {{12.0f, 250.0f, 0.0f, 0.0f, -100.0f, 100.0f, 0.0f},
       {1024.0f, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f, -0.3f, 1.75f}},
      // whites 100: white point 0.55; the range never falls below 0.05.
      {{0.0f, 0.0f, 0.0f, 0.0f, 100.0f, -100.0f, 1.0f},
       {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.3f, 0.25f}},
  };
  for (const Case& c : cases) {
    const tone::ToneValues p = tone::derive_values(c.tone);
    EXPECT_EQ(p.gain, c.want.gain);
    EXPECT_EQ(p.contrast, c.want.contrast);
    EXPECT_EQ(p.highlights, c.want.highlights);
    EXPECT_EQ(p.shadows, c.want.shadows);
    EXPECT_EQ(p.whites, c.want.whites);
    EXPECT_EQ(p.blacks, c.want.blacks);
    EXPECT_EQ(p.pivot, c.want.pivot);
    EXPECT_FLOAT_EQ(p.black_point, c.want.black_point);
    EXPECT_FLOAT_EQ(p.range, c.want.range);
  }
}

TEST(BasicTone, AtRestLeavesTheImageBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ImageBuf img = pixels({{-1.0f, 0.5f, 2.0f}, {nan, 0.0f, 1e-9f}});
  const ImageBuf before = img;
  tone::BasicTone t;
  t.contrastPivot = 0.2f;
  t.exposure = 9e-7f;
  t.blacks = -9e-7f;
  EXPECT_TRUE(t.is_neutral());
  tone::apply_basic_tone(img, t);
  for (std::size_t i = 0; i < img.data.size(); ++i) EXPECT_EQ(bits(img.data[i]), bits(before.data[i]));
}

TEST(BasicTone, ExposureScalesLinearLightWithoutClamping) {
  struct Case {
    float exposure, in, out;
  };
  const Case cases[] = {
      {1.0f, 0.2f, 0.4f},     {-1.0f, 0.5f, 0.25f},
      {12.0f, 0.001f, 1.024f},  // acts as 10: gain 1024, not clamped at 1
      {-12.0f, 512.0f, 0.5f},   // acts as -10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposure);
    ImageBuf img = pixels({{c.in, c.in, c.in}});
    tone::BasicTone t;
    t.exposure = c.exposure;
    tone::apply_basic_tone(img, t);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(img.data[static_cast<std::size_t>(k)], c.out, c.out * 2e-6f);
    EXPECT_EQ(img.data[3], 0.25f);  // alpha untouched
  }
}

TEST(BasicTone, EightBitSourcesGiveTheFormulaResultBitForBit) {
  // Linear values of all 256 bytes (they take a lookup path) next to values that
  // are not (they take the formula); both must agree with the formula.
  ImageBuf img(256, 2, Space::Linear);
  for (std::size_t b = 0; b < 256; ++b) {
    const float lin = color::srgb_to_linear(color::from_byte(static_cast<std::uint8_t>(b)));
    for (std::size_t c = 0; c < 3; ++c) {
      img.data[b * 4 + c] = lin;
      img.data[(256 + b) * 4 + c] = std::nextafter(lin, 2.0f);
    }
  }
  const ImageBuf before = img;
  tone::BasicTone t;
  t.exposure = 0.7f;
  tone::apply_basic_tone(img, t);
  const float gain = std::pow(2.0f, 0.7f);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    if (i % 4 == 3) continue;
    const float enc = color::linear_to_srgb(std::fmax(before.data[i] * gain, 0.0f));
    ASSERT_EQ(bits(img.data[i]), bits(color::srgb_to_linear(std::fmax(enc, 0.0f)))) << i;
  }
}

TEST(BasicTone, NegativeLinearValuesComeOutAtZeroOrAbove) {
  ImageBuf img = pixels({{-0.5f, 0.2f, -3.0f}});
  tone::BasicTone t;
  t.exposure = 0.5f;
  tone::apply_basic_tone(img, t);
  EXPECT_EQ(img.data[0], 0.0f);
  EXPECT_EQ(img.data[2], 0.0f);
  EXPECT_GT(img.data[1], 0.2f);
}

TEST(BasicTone, ContrastAtThePivotKeepsTheLuminance) {
  const float e = 0.5f;
  const float L = grey(e);
  const float enc = color::linear_to_srgb(L);
  const float Y = (enc * 0.299f + enc * 0.587f) + enc * 0.114f;
  for (float c : {100.0f, -100.0f}) {
    ImageBuf img = pixels({{L, L, L}});
    tone::BasicTone t;
    t.contrast = c;
    t.contrastPivot = Y;  // u = 0.5 exactly: a fixed point of both curves
    tone::apply_basic_tone(img, t);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(bits(img.data[static_cast<std::size_t>(k)]), bits(color::srgb_to_linear(enc))) << c;
    }
  }
}

TEST(BasicTone, HandComputedCurves) {
  struct Case {
    const char* name;
    tone::BasicTone tone;
    float encoded_in;   // grey input, as an encoded value
    float linear_out;   // expected grey output
  };
  auto make = [](float contrast, float highlights, float shadows, float whites, float blacks,
                 float pivot = 0.5f) {
    tone::BasicTone t;
    t.contrast = contrast;
    t.highlights = highlights;
    t.shadows = shadows;
    t.whites = whites;
    t.blacks = blacks;
    t.contrastPivot = pivot;
    return t;
  };
  const Case cases[] = {
      // u = 0.25 → 0.25 + (0.0625 · 2.5 − 0.25) = 0.15625 → m = 0.15625
      {"contrast +100", make(100, 0, 0, 0, 0), 0.25f, 0.021072022f},
      // u = 0.25, z = 0.5 → 0.25 + (sin(asin(0.5)/−3) + 0.5 − 0.25) = 0.3263518
      {"contrast -100", make(-100, 0, 0, 0, 0), 0.25f, 0.086971311f},
      // pivot 0 acts as 0.05: y = 0.025 → u = 0.25 as above, m = 0.05 · 0.3125
      {"contrast +100 pivot 0", make(100, 0, 0, 0, 0, 0.0f), 0.025f, 0.015625f / 12.92f},
      // white with highlights −100: t = 1 − 0.55 = 0.45
      {"highlights -100", make(0, -100, 0, 0, 0), 1.0f, 0.17064494f},
      // whites −100: range 1.45, white maps to 1/1.45 = 0.6896552
      {"whites -100", make(0, 0, 0, -100, 0), 1.0f, 0.43339774f},
      // whites 100: range 0.55, y = 0.55 maps to 1, the soft top brings it to 0.925
      {"whites 100", make(0, 0, 0, 100, 0), 0.55f, 0.83779291f},
      // black with shadows 100: t = 0.55, added to every channel
      {"shadows 100 on black", make(0, 0, 100, 0, 0), 0.0f, 0.26327341f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float L = grey(c.encoded_in);
    ImageBuf img = pixels({{L, L, L}});
    tone::apply_basic_tone(img, c.tone);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(img.data[static_cast<std::size_t>(k)], c.linear_out, 2e-6f) << k;
    }
    EXPECT_EQ(img.data[0], img.data[1]);  // grey stays grey
    EXPECT_EQ(img.data[1], img.data[2]);
  }
}

TEST(BasicTone, PivotIsClampedWhereItIsUsed) {
  const float L = grey(0.3f);
  const auto run = [&](float pivot) {
    ImageBuf img = pixels({{L, L * 0.5f, L * 2.0f}});
    tone::BasicTone t;
    t.contrast = 60;
    t.contrastPivot = pivot;
    tone::apply_basic_tone(img, t);
    return img.data;
  };
  EXPECT_EQ(run(0.0f), run(0.05f));
  EXPECT_EQ(run(1.0f), run(0.95f));
  EXPECT_NE(run(0.3f), run(0.6f));
}

TEST(BasicTone, ColouredPixelKeepsItsHueUnderTheMultiplicativeTransfer) {
  // Bright enough (Y ≥ 0.085) for a purely multiplicative change: ratios between the
  // encoded channels are kept.
  ImageBuf img = pixels({{grey(0.6f), grey(0.3f), grey(0.15f)}});
  tone::BasicTone t;
  t.highlights = 50;
  t.whites = -30;
  tone::apply_basic_tone(img, t);
  const float r = color::linear_to_srgb(img.data[0]);
  const float g = color::linear_to_srgb(img.data[1]);
  const float b = color::linear_to_srgb(img.data[2]);
  EXPECT_NEAR(r / g, 2.0f, 1e-5f);
  EXPECT_NEAR(g / b, 2.0f, 1e-5f);
}

TEST(BasicTone, LargeImagesGiveEveryPixelWhatItGetsAlone) {
  // Pixels are worked on in groups; an image of several groups and a partial one, with
  // every step on (both contrast directions), must match each pixel toned by itself,
  // NaN and infinities included.
  std::vector<std::array<float, 3>> rgb;
  for (int i = 0; i < 203; ++i) {
    const float v = static_cast<float>(i % 41) / 37.0f - 0.05f;
    rgb.push_back({v, grey(static_cast<float>(i % 17) / 16.0f), v * 0.5f + 0.01f});
  }
  rgb[70] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.2f};
  rgb[131] = {std::numeric_limits<float>::infinity(), 0.0f, -0.0f};
  for (const float contrast : {35.0f, -35.0f}) {
    tone::BasicTone t;
    t.exposure = 0.4f;
    t.contrast = contrast;
    t.highlights = -25;
    t.shadows = 30;
    t.whites = 15;
    t.blacks = -20;
    ImageBuf all = pixels(rgb);
    tone::apply_basic_tone(all, t);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      ImageBuf one = pixels({rgb[i]});
      tone::apply_basic_tone(one, t);
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(bits(all.data[i * 4 + c]), bits(one.data[c]))
            << "pixel " << i << " channel " << c << " contrast " << contrast;
      }
    }
  }
}

TEST(BasicTone, WholeVectorShortcutsGiveWhatEachPixelGetsInMixedCompany) {
  // A step may take a shorter form when every lane of a vector lies on one side of a
  // threshold (luminance 0.085, 0.35, 0.62, the shoulders' 0.85). A run of one pixel
  // fills whole vectors and takes those forms; the same pixel between a black and a
  // white one takes the full form. Both must agree bit for bit, on pixels spread over
  // every threshold and with -0 and 1e-7 channels.
  std::vector<std::array<float, 3>> rgb;
  for (int i = 0; i <= 48; ++i) {
    const float e = static_cast<float>(i) / 48.0f;
    rgb.push_back({grey(e), grey(e), grey(e)});
    rgb.push_back({grey(e), grey(e * 0.5f), grey(1.0f - e)});
  }
  for (int i = 0; i < 16; ++i) {  // densely below 0.085, where the transfer blends
    const float e = 0.05f + static_cast<float>(i) * 0.0025f;
    rgb.push_back({grey(e * 1.4f), grey(e), grey(e * 0.5f)});
  }
  rgb.push_back({-0.0f, -0.0f, -0.0f});
  rgb.push_back({1e-7f, 0.0f, 1e-7f});
  rgb.push_back({grey(0.085f), grey(0.085f), grey(0.085f)});
  rgb.push_back({grey(0.35f), grey(0.35f), grey(0.35f)});
  rgb.push_back({grey(0.62f), grey(0.62f), grey(0.62f)});
  // Exposure, contrast, highlights, shadows, whites, blacks.
  const tone::BasicTone cases[] = {
      {0.3f, 25, -30, 20, 10, -10}, {-0.5f, -40, 60, -50, -30, 40}, {0, 0, 80, 80, 0, 0},
      {0, 0, -80, -80, 0, 0},       {0, 0, 0, 0, 100, 100},         {1.5f, 60, 0, 0, -100, -100},
  };
  constexpr std::size_t kRun = 256;
  for (const tone::BasicTone& t : cases) {
    for (const auto& p : rgb) {
      ImageBuf run = pixels(std::vector<std::array<float, 3>>(kRun, p));
      tone::apply_basic_tone(run, t);
      ImageBuf mixed = pixels({p, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}});
      tone::apply_basic_tone(mixed, t);
      for (std::size_t i = 0; i < kRun; i += 37) {
        for (std::size_t k = 0; k < 3; ++k) {
          ASSERT_EQ(bits(run.data[i * 4 + k]), bits(mixed.data[k]))
              << "pixel " << p[0] << " " << p[1] << " " << p[2] << " contrast " << t.contrast
              << " highlights " << t.highlights;
        }
      }
    }
  }
}

TEST(BasicTone, OnePassEqualsDecodeToneEncode) {
  // Encoded byte values, values between them, values outside 0..1 and NaN, from an
  // encoded or a linear picture, with the tone at rest, active, or with contrast
  // lowered. The second picture holds only byte values (every value in every channel)
  // but for one run of pixels, so that whole vectors of them and of others are toned.
  ImageBuf mixed(97, 3, Space::Encoded);
  for (std::size_t i = 0; i < mixed.data.size(); ++i) {
    const float v = static_cast<float>(i % 256) * color::kByteToUnit;
    mixed.data[i] = i % 3 == 0 ? v : (i % 3 == 1 ? v * 1.01f - 0.02f : v * 1.3f);
  }
  mixed.data[5] = std::numeric_limits<float>::quiet_NaN();
  mixed.data[9] = -std::numeric_limits<float>::infinity();
  ImageBuf bytes(259, 3, Space::Encoded);
  for (std::size_t i = 0; i < bytes.data.size(); ++i) {
    bytes.data[i] = static_cast<float>((i * 7 + i / 1024) % 256) * color::kByteToUnit;
  }
  for (std::size_t i = 400; i < 440; ++i) bytes.data[i] = bytes.data[i] * 0.999f + 0.0005f;
  tone::BasicTone active;
  active.exposure = -0.6f;
  active.contrast = 40;
  active.shadows = -30;
  active.blacks = 20;
  tone::BasicTone lowered;
  lowered.exposure = 0.4f;
  lowered.contrast = -55;
  lowered.highlights = 25;
  for (const ImageBuf& src : {mixed, bytes}) {
    for (const Space from : {Space::Encoded, Space::Linear}) {
      for (const tone::BasicTone& t : {tone::BasicTone{}, active, lowered}) {
        ImageBuf three = src;
        three.space = from;
        ImageBuf one = three;
        three.to_space(Space::Linear);
        tone::apply_basic_tone(three, t);
        three.to_space(Space::Encoded);
        tone::apply_basic_tone_encoded(one, t);
        EXPECT_EQ(one.space, Space::Encoded);
        for (std::size_t i = 0; i < src.data.size(); ++i) {
          ASSERT_EQ(bits(one.data[i]), bits(three.data[i]))
              << "sample " << i << " of " << src.width << " wide, contrast " << t.contrast;
        }
      }
    }
  }
}

// The frame path byte for byte: bytes into an Encoded picture, the one-pass tone, the
// 8-bit write.
std::vector<std::uint8_t> tone_via_picture(const std::vector<std::uint8_t>& src,
                                           std::size_t stride, std::size_t w, std::size_t h,
                                           bool bgra, const tone::BasicTone& t) {
  auto img = ImageBuf::from_packed8(w, h, stride, src, bgra);
  EXPECT_TRUE(img.ok());
  ImageBuf picture = std::move(img).value();
  tone::apply_basic_tone_encoded(picture, t);
  std::vector<std::uint8_t> out = src;  // padding keeps the source bytes
  picture.write_packed8(out, stride, bgra);
  return out;
}

// Every byte value in every channel, odd widths (a partial last block), padded rows.
constexpr std::size_t kByteW = 131, kByteH = 7, kByteStride = kByteW * 4 + 9;
std::vector<std::uint8_t> every_byte_frame() {
  std::vector<std::uint8_t> src(kByteStride * kByteH);
  std::uint32_t state = 2463534242u;
  for (std::size_t i = 0; i < src.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    src[i] = i < 1024 ? static_cast<std::uint8_t>(i / 4 + (i % 4) * 61) : static_cast<std::uint8_t>(state);
  }
  return src;
}

// Sliders at rest, mild and extreme: exposure, contrast, highlights, shadows, whites,
// blacks, contrast pivot.
const tone::BasicTone kByteCases[] = {
    {0, 0, 0, 0, 0, 0, 0.5f},           {0.3f, 25, -30, 20, 10, -10, 0.5f},
    {-1.7f, -60, 45, -35, 0, 0, 0.2f},  {10, 100, 100, 100, 100, 100, 0.95f},
    {-10, -100, -100, -100, -100, -100, 0.05f}, {0, 0, 0, 0, -80, 90, 0.5f},
    {2.5f, 0, 0, 0, 0, 0, 0.5f},
};

TEST(BasicTone, PictureReadThroughTheFirstStepsGetsTheSameTone) {
  // Read plainly and toned, or read through the table of the tone's first steps and given
  // the rest: the same floats (a neutral tone's rest leaves its own table alone).
  const std::vector<std::uint8_t> src = every_byte_frame();
  for (const tone::BasicTone& t : kByteCases) {
    if (t.is_neutral()) continue;
    for (const bool bgra : {false, true}) {
      SCOPED_TRACE(testing::Message() << "exposure " << t.exposure << " contrast " << t.contrast
                                      << " bgra " << bgra);
      ImageBuf want = ImageBuf::from_packed8(kByteW, kByteH, kByteStride, src, bgra).value();
      tone::apply_basic_tone_encoded(want, t);
      float first[256];
      tone::first_steps_of_bytes(t, first);
      ImageBuf got = ImageBuf::from_packed8(kByteW, kByteH, kByteStride, src, bgra, {},
                                            ImageBuf::ByteTables{{first, first, first}})
                         .value();
      tone::apply_basic_tone_after_bytes(got, t);
      // Both at once, row by row.
      const ImageBuf fused =
          tone::from_packed8_toned(kByteW, kByteH, kByteStride, src, bgra, {}, t).value();
      for (const ImageBuf* p : {static_cast<const ImageBuf*>(&got), &fused}) {
        EXPECT_EQ(p->space, Space::Encoded);
        ASSERT_EQ(p->data.size(), want.data.size());
        for (std::size_t i = 0; i < want.data.size(); ++i) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(p->data[i]), std::bit_cast<std::uint32_t>(want.data[i]))
              << (p == &fused ? "fused " : "") << "sample " << i;
        }
      }
    }
  }
}

TEST(BasicTone, ReadingTonedRefusesWhatReadingRefuses) {
  const std::vector<std::uint8_t> src = every_byte_frame();
  const tone::BasicTone t = kByteCases[1];
  const auto short_stride = tone::from_packed8_toned(kByteW, kByteH, kByteW * 4 - 1, src, false, {}, t);
  const auto plain = ImageBuf::from_packed8(kByteW, kByteH, kByteW * 4 - 1, src, false);
  ASSERT_FALSE(short_stride.ok());
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(short_stride.error(), plain.error());
  // One byte short of the last row.
  const std::size_t needed = kByteStride * (kByteH - 1) + kByteW * 4;
  EXPECT_TRUE(tone::from_packed8_toned(kByteW, kByteH, kByteStride, std::span(src).first(needed),
                                       false, {}, t)
                  .ok());
  EXPECT_FALSE(tone::from_packed8_toned(kByteW, kByteH, kByteStride,
                                        std::span(src).first(needed - 1), false, {}, t)
                   .ok());
}

TEST(BasicTone, BytesToBytesEqualsThePicturePath) {
  // RGBA and BGRA, in place and into another buffer.
  const std::size_t w = kByteW, h = kByteH, stride = kByteStride;
  const std::vector<std::uint8_t> src = every_byte_frame();
  for (const tone::BasicTone& t : kByteCases) {
    for (const bool bgra : {false, true}) {
      SCOPED_TRACE(testing::Message() << "exposure " << t.exposure << " contrast " << t.contrast
                                      << " bgra " << bgra);
      const std::vector<std::uint8_t> want = tone_via_picture(src, stride, w, h, bgra, t);
      std::vector<std::uint8_t> other = src;
      tone::apply_basic_tone_bytes(src.data(), stride, other.data(), stride, w, h, bgra, t);
      EXPECT_EQ(other, want);
      std::vector<std::uint8_t> in_place = src;
      tone::apply_basic_tone_bytes(in_place.data(), stride, in_place.data(), stride, w, h, bgra,
                                   t);
      EXPECT_EQ(in_place, want);
    }
  }
}

}  // namespace

}  // namespace kinoro
