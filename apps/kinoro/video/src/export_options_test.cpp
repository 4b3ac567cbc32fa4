/*
 * Pins down the rules that turn an export target and codec into a picture size, a bitrate, a
 * keyframe distance, encoder settings and interface texts. The number rules are checked by tables
 * that mix ordinary rows with rows at the edges: rounding, caps, floors and ignored arguments. The
 * texts depend on a process-wide language, which is the one piece of state the tests share.
 * Expected values are written out by hand rather than computed, so a changed constant shows up
 * here.
 */
#include "kinoro/app/export_options.h"

#include "kinoro/app/language.h"

#include <gtest/gtest.h>

#include <vector>

namespace kinoro::app {
namespace {

class ExportOptions : public ::testing::Test {
 protected:
  // The current language outlives a test, so it is put back to Russian here; otherwise a test that
  // failed while English was set would pass that language on to the next one.
  void TearDown() override { L::setCurrent(Language::ru); }
};

// The size is scaled by the smaller of the two box ratios, capped at 1, and then each side goes to
// the nearest even number on its own. The aspect ratio can therefore shift slightly.
TEST_F(ExportOptions, OutputSizes) {
  struct Case {
    QSizeF source;
    ExportTarget target;
    std::optional<std::int64_t> longSide;
    QSizeF expected;
  };
  // For 1920x1080 in the vertical box of 1080x1920 the ratios are 0.5625 and 1.78; the smaller
  // gives 1080x607.5, and so 1080x608. Evening can still add a pixel to a picture that is not
  // scaled: 1281 halves to 640.5, rounds to 641 and becomes 1282. A long side counts only for the
  // custom target, so master ignores its 1000, while custom with 0, -5 or nothing keeps the source
  // size.
  const std::vector<Case> cases = {
      {{3840, 2160}, ExportTarget::youtube1080, std::nullopt, {1920, 1080}},
      // Never enlarged.
      {{1280, 720}, ExportTarget::youtube4k, std::nullopt, {1280, 720}},
      // 1080 * 0.5625 = 607.5 rounds away from zero to the even 608.
      {{1080, 1920}, ExportTarget::youtube1080, std::nullopt, {608, 1080}},
      {{1920, 1080}, ExportTarget::vertical, std::nullopt, {1080, 608}},
      {{1920, 1080}, ExportTarget::instagramFeed, std::nullopt, {1080, 608}},
      {{1281, 721}, ExportTarget::source, std::nullopt, {1282, 722}},
      {{1, 1}, ExportTarget::source, std::nullopt, {2, 2}},
      {{1920, 1080}, ExportTarget::master, 1000, {1920, 1080}},
      // 562.5 halves to 281.25, which rounds to 281.
      {{1920, 1080}, ExportTarget::custom, 1000, {1000, 562}},
      {{1080, 1920}, ExportTarget::custom, 1000, {562, 1000}},
      {{1920, 1080}, ExportTarget::custom, 4000, {1920, 1080}},
      {{1920, 1080}, ExportTarget::custom, 0, {1920, 1080}},
      {{1920, 1080}, ExportTarget::custom, -5, {1920, 1080}},
      {{1920, 1080}, ExportTarget::custom, std::nullopt, {1920, 1080}},
      {{1919, 1079}, ExportTarget::source, std::nullopt, {1920, 1080}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outputSize(c.source, c.target, c.longSide), c.expected)
        << c.source.width() << "x" << c.source.height() << " " << rawValue(c.target);
  }
}

// Three rules compete in order: a positive custom rate, then the target's box scaled by picture
// area, then 0.2 bits per pixel and frame. HEVC takes 60 % of whichever one applied.
TEST_F(ExportOptions, Bitrates) {
  struct Case {
    ExportTarget target;
    ExportCodec codec;
    std::optional<double> megabits;
    QSizeF output;
    double fps;
    std::int64_t expected;
  };
  // A 1920x1080 picture has a quarter of the 4K box's area, so 45 Mbit/s becomes 11.25. The frame
  // rate has no part in box targets: the 60 fps row is just 12 Mbit/s times 0.6. Without a box,
  // 1280 * 720 * 30 * 0.2 gives 5,529,600. In the last row INT64_MAX is split as
  // 922337203685477580 * 6 plus 7 * 6 / 10, which is 4, hence the ending 484.
  const std::vector<Case> cases = {
      {ExportTarget::youtube1080, ExportCodec::h264, std::nullopt, {1920, 1080}, 30, 12'000'000},
      {ExportTarget::youtube1080, ExportCodec::hevc, std::nullopt, {1920, 1080}, 60, 7'200'000},
      {ExportTarget::youtube4k, ExportCodec::h264, std::nullopt, {1920, 1080}, 25, 11'250'000},
      {ExportTarget::vertical, ExportCodec::h264, std::nullopt, {540, 960}, 30, 2'500'000},
      {ExportTarget::source, ExportCodec::h264, std::nullopt, {1280, 720}, 30, 5'529'600},
      {ExportTarget::source, ExportCodec::hevc, std::nullopt, {1280, 720}, 30, 3'317'760},
      // The floor of 15 % of the box.
      {ExportTarget::youtube1080, ExportCodec::h264, std::nullopt, {320, 240}, 30, 1'800'000},
      // A rate below 1 fps counts as 1.
      {ExportTarget::source, ExportCodec::h264, std::nullopt, {1280, 720}, 0.2, 184'320},
      // The master target with H.264 follows the source rule.
      {ExportTarget::master, ExportCodec::h264, std::nullopt, {1280, 720}, 30, 5'529'600},
      {ExportTarget::custom, ExportCodec::h264, 8.5, {1280, 720}, 30, 8'500'000},
      {ExportTarget::custom, ExportCodec::hevc, 8.5, {1280, 720}, 30, 5'100'000},
      {ExportTarget::custom, ExportCodec::h264, 0.0, {1280, 720}, 30, 5'529'600},
      {ExportTarget::custom, ExportCodec::h264, std::nullopt, {1280, 720}, 30, 5'529'600},
      // Megabits only count for the custom target.
      {ExportTarget::source, ExportCodec::h264, 8.5, {1280, 720}, 30, 5'529'600},
      // A rate beyond 64 bits clamps, and its HEVC share does not overflow.
      {ExportTarget::custom, ExportCodec::h264, 1e300, {2, 2}, 30, INT64_MAX},
      {ExportTarget::custom, ExportCodec::hevc, 1e300, {2, 2}, 30, 5'534'023'222'112'865'484},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(videoBitrate(c.target, c.codec, c.megabits, c.output, c.fps), c.expected)
        << rawValue(c.target) << " " << rawValue(c.codec) << " " << c.output.width();
  }
}

// The interval is two seconds of frames, cut down to a whole number and never below 1.
TEST_F(ExportOptions, KeyframeIntervals) {
  // 29.97 fps doubles to 59.94 and gives 59, not 60; 0.2 fps doubles to 0.4, which is cut to 0 and
  // then raised to 1.
  const std::vector<std::pair<double, int>> cases = {
      {30, 60}, {29.97, 59}, {23.976, 47}, {25, 50}, {60, 120}, {1, 2}, {0.7, 1}, {0.2, 1}};
  for (const auto& [fps, expected] : cases) EXPECT_EQ(keyframeInterval(fps), expected) << fps;
}

// Raw values are looked up by the enum's position, so the lists here must follow the order of
// allExportTargets and allExportCodecs. Reading one back compares it exactly, which is why a
// different letter case gives nothing.
TEST_F(ExportOptions, RawValuesRoundTripAndRefuseOtherSpellings) {
  const std::vector<std::string_view> targets = {"source", "youtube4k",     "youtube1080",
                                                 "vertical", "instagramFeed", "master",
                                                 "custom"};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(rawValue(allExportTargets[i]), targets[i]);
    EXPECT_EQ(exportTargetFromRaw(targets[i]), allExportTargets[i]);
  }
  const std::vector<std::string_view> codecs = {"h264", "hevc", "proRes422"};
  for (std::size_t i = 0; i < codecs.size(); ++i) {
    EXPECT_EQ(rawValue(allExportCodecs[i]), codecs[i]);
    EXPECT_EQ(exportCodecFromRaw(codecs[i]), allExportCodecs[i]);
  }
  EXPECT_EQ(exportTargetFromRaw("YouTube1080"), std::nullopt);
  EXPECT_EQ(exportTargetFromRaw("instagramfeed"), std::nullopt);
  EXPECT_EQ(exportCodecFromRaw("H264"), std::nullopt);
  EXPECT_EQ(exportCodecFromRaw("prores422"), std::nullopt);
}

// Texts are chosen when they are asked for, so the same call must answer differently after the
// language changes.
TEST_F(ExportOptions, TextsFollowTheLanguage) {
  L::setCurrent(Language::en);
  EXPECT_EQ(title(ExportTarget::source), "Source");
  EXPECT_EQ(title(ExportTarget::instagramFeed), "Instagram feed");
  EXPECT_EQ(title(ExportTarget::master), "ProRes master");
  EXPECT_EQ(detail(ExportTarget::youtube4k),
            "Up to 3840x2160 at 45 Mbps. Above YouTube's own figure, since the platform "
            "re-encodes anyway.");
  EXPECT_EQ(detail(ExportTarget::custom), "Resolution and bitrate by hand.");
  EXPECT_EQ(detail(ExportCodec::hevc),
            "Half the size at the same quality, but not supported everywhere.");
  L::setCurrent(Language::ru);
  EXPECT_EQ(title(ExportTarget::source), QString::fromUtf8("Как есть"));
  // This title is spelled the same in both languages; the Russian texts around it are what prove
  // the switch.
  EXPECT_EQ(title(ExportTarget::vertical), "Reels / TikTok / Shorts");
  EXPECT_EQ(title(ExportTarget::custom), QString::fromUtf8("Свои настройки"));
  EXPECT_EQ(detail(ExportTarget::vertical),
            QString::fromUtf8("До 1080x1920, 10 Мбит/с. Один файл подходит всем трём."));
  EXPECT_EQ(detail(ExportCodec::proRes422),
            QString::fromUtf8("Для дальнейшего монтажа. Файл очень большой."));
}

// The numbers passed in must come through unchanged for H.264 and HEVC, while ProRes takes no
// bitrate, preset or B-frames from this function.
TEST_F(ExportOptions, EncoderSettingsPerCodec) {
  const VideoEncoderSettings h264 = videoEncoderSettings(ExportCodec::h264, 12'000'000, 60);
  EXPECT_EQ(h264.container, "mp4");
  EXPECT_EQ(h264.encoder, "libx264");
  EXPECT_EQ(h264.pixelFormat, "yuv420p");
  EXPECT_EQ(h264.profile, "high");
  EXPECT_EQ(h264.preset, "veryfast");
  EXPECT_EQ(h264.bitRate, 12'000'000);
  EXPECT_EQ(h264.keyframeInterval, 60);
  EXPECT_GT(h264.maxBFrames, 0);
  const VideoEncoderSettings hevc = videoEncoderSettings(ExportCodec::hevc, 7'200'000, 48);
  EXPECT_EQ(hevc.container, "mp4");
  EXPECT_EQ(hevc.encoder, "libx265");
  EXPECT_EQ(hevc.profile, "main");
  // Both encoders trade speed for quality alike.
  EXPECT_EQ(hevc.preset, h264.preset);
  EXPECT_EQ(hevc.codecTag, "hvc1");
  EXPECT_EQ(hevc.bitRate, 7'200'000);
  EXPECT_EQ(hevc.keyframeInterval, 48);
  EXPECT_GT(hevc.maxBFrames, 0);
  // A keyframe distance of 0 is raised to 1 for every codec, even for ProRes, whose bitrate stays
  // at the struct's default.
  const VideoEncoderSettings prores = videoEncoderSettings(ExportCodec::proRes422, 0, 0);
  EXPECT_EQ(prores.container, "mov");
  EXPECT_EQ(prores.encoder, "prores_ks");
  EXPECT_EQ(prores.pixelFormat, "yuv422p10le");
  EXPECT_EQ(prores.profile, "2");
  EXPECT_EQ(prores.preset, "");
  EXPECT_EQ(prores.maxBFrames, 0);
  EXPECT_EQ(prores.bitRate, 0);
  EXPECT_EQ(prores.keyframeInterval, 1);
  // The extension comes from a function separate from the settings, so it has to be kept in step
  // with the container checked above.
  EXPECT_EQ(fileExtension(ExportCodec::proRes422), "mov");
  EXPECT_EQ(fileExtension(ExportCodec::hevc), "mp4");
}

}  // namespace
}  // namespace kinoro::app
