/*
 * Pins down the export texts word for word in both languages, and the numbers behind them. Pure
 * functions are called with literal values or a fake video that carries just a size, a frame rate,
 * a frame count and a sound flag. The tests that need a model build one on a settings file in a
 * temporary directory. The current language is shared by the whole process, so a test sets it
 * before comparing text, and the fixture puts Russian back afterwards.
 */
#include "kinoro/views/panels/export_rules.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/testing/fake_video_media.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kinoro::views::panels {
namespace {

using app::Language;

// Base fixture for the tests here; deriving from it is enough to get the language reset.
class ExportRulesTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that stops while in English does not change the
  // language the next one starts with.
  void TearDown() override { app::L::setCurrent(Language::ru); }
};

TEST_F(ExportRulesTest, DurationsInBothLanguages) {
  struct Case {
    double seconds;
    const char* en;
    const char* ru;
  };
  // The pairs sit on both sides of each limit: 59.6 stays in seconds while 60 turns to minutes,
  // and 3599 stays in minutes while 3600 turns to hours. 89 / 60 = 1.48 rounds to 1 and 90 / 60 =
  // 1.5 rounds up to 2. Hours alone keep a decimal.
  const Case cases[] = {
      {0, "0 s", "0 с"},          {59.4, "59 s", "59 с"},       {59.6, "60 s", "60 с"},
      {60, "1 min", "1 мин"},     {89, "1 min", "1 мин"},       {90, "2 min", "2 мин"},
      {3599, "60 min", "60 мин"}, {3600, "1.0 h", "1.0 ч"},     {5400, "1.5 h", "1.5 ч"},
      {0.5, "1 s", "1 с"},        {10.25, "10 s", "10 с"},      {246, "4 min", "4 мин"},
  };
  for (const Case& c : cases) {
    app::L::setCurrent(Language::en);
    EXPECT_EQ(formatDuration(c.seconds), QString::fromUtf8(c.en)) << c.seconds;
    app::L::setCurrent(Language::ru);
    EXPECT_EQ(formatDuration(c.seconds), QString::fromUtf8(c.ru)) << c.seconds;
  }
}

TEST_F(ExportRulesTest, EstimateScalesWithPixelsAndFrames) {
  EXPECT_DOUBLE_EQ(estimateSeconds(1920, 1080, 250), 10.25);
  // Four times the pixels of 1920 × 1080 make 164 ms a frame, and 1500 frames make 246 s.
  EXPECT_DOUBLE_EQ(estimateSeconds(3840, 2160, 1500), 246);
  EXPECT_DOUBLE_EQ(estimateSeconds(1920, 1080, 1), 0.041);

  // The fake takes the size, the frame rate, the frame count and whether there is sound. The rate
  // plays no part in the estimate.
  app::testing::FakeVideoMedia hd(QSize(1920, 1080), 25, 250, true);
  app::testing::FakeVideoMedia uhd(QSize(3840, 2160), 25, 1500, false);
  app::L::setCurrent(Language::en);
  EXPECT_EQ(estimateText(hd), "About 10 s at full resolution. The export can be cancelled.");
  // 246 s is 4.1 minutes, shown as 4.
  EXPECT_EQ(estimateText(uhd), "About 4 min at full resolution. The export can be cancelled.");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(estimateText(hd),
            QString::fromUtf8("Примерно 10 с на полном разрешении. Экспорт можно отменить."));
}

TEST_F(ExportRulesTest, SummaryLine) {
  // One video has a fractional rate and sound, the other a whole rate and no sound, so the two
  // decimals and both endings of the line are covered.
  app::testing::FakeVideoMedia withSound(QSize(1920, 1080), 29.97, 250, true);
  app::testing::FakeVideoMedia silent(QSize(720, 576), 25, 12, false);
  const auto source = app::ExportTarget::source;
  app::L::setCurrent(Language::en);
  EXPECT_EQ(summaryLine(withSound, source, std::nullopt),
            QString::fromUtf8("1920 × 1080 · 250 frames · 29.97 fps · with audio"));
  EXPECT_EQ(summaryLine(silent, source, std::nullopt),
            QString::fromUtf8("720 × 576 · 12 frames · 25.00 fps · no audio"));
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(summaryLine(withSound, source, std::nullopt),
            QString::fromUtf8("1920 × 1080 · 250 кадров · 29.97 к/с · со звуком"));
  EXPECT_EQ(summaryLine(silent, source, std::nullopt),
            QString::fromUtf8("720 × 576 · 12 кадров · 25.00 к/с · без звука"));
}

// The size stated is the size the export writes: a DVD 16:9 picture shown 853 wide is
// written 854 wide, a target's box or the custom long side scales it.
TEST_F(ExportRulesTest, SummaryStatesTheWrittenSize) {
  app::L::setCurrent(Language::en);
  // Each row gives the shown size, the target, the custom long side and the size expected in the
  // line. The last row passes a long side of 1280 with the source target: the size stays 1920 ×
  // 1080, because the long side counts for the custom target only. With that target the same
  // number gives 1280 × 720.
  const struct {
    QSize shown;
    app::ExportTarget target;
    std::optional<std::int64_t> longSide;
    const char* size;
  } cases[] = {
      {{853, 480}, app::ExportTarget::source, std::nullopt, "854 × 480"},
      {{853, 480}, app::ExportTarget::master, std::nullopt, "854 × 480"},
      {{3840, 2160}, app::ExportTarget::youtube1080, std::nullopt, "1920 × 1080"},
      {{1920, 1080}, app::ExportTarget::custom, 1280, "1280 × 720"},
      {{1920, 1080}, app::ExportTarget::source, 1280, "1920 × 1080"},
  };
  for (const auto& c : cases) {
    const app::testing::FakeVideoMedia video(c.shown, 25, 10, false);
    EXPECT_EQ(summaryLine(video, c.target, c.longSide),
              QString::fromUtf8(c.size) + QString::fromUtf8(" · 10 frames · 25.00 fps · no audio"))
        << c.shown.width() << " " << app::rawValue(c.target);
  }
}

TEST_F(ExportRulesTest, ProgressTexts) {
  // The members are the fraction, the frames done, the total and the frames per second. The
  // fraction is not used by these texts, which work from the counts.
  const app::ExportProgress p{12.0 / 250, 12, 250, 3.46};
  app::L::setCurrent(Language::en);
  EXPECT_EQ(progressFramesText(p), "12 of 250 frames");
  // 3.46 is cut to one decimal by rounding, hence 3.5, while the time left is worked out from the
  // full 3.46.
  EXPECT_EQ(progressRateText(p), "3.5 fps");
  EXPECT_EQ(timeLeftText(p), QString("About 69 s left"));  // 238 / 3.46 = 68.8
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(progressFramesText(p), QString::fromUtf8("12 из 250 кадров"));
  EXPECT_EQ(progressRateText(p), QString::fromUtf8("3.5 к/с"));
  EXPECT_EQ(timeLeftText(p), QString::fromUtf8("Осталось примерно 69 с"));
}

TEST_F(ExportRulesTest, TimeLeftOnlyAboveAHundredthOfAFramePerSecond) {
  app::L::setCurrent(Language::en);
  struct Case {
    double fps;
    std::optional<QString> text;
  };
  // The limit itself gives no text, since the rate must be above 0.01. Zero, a negative rate and
  // not-a-number give none either. The other rows divide the 100 frames left: 100 / 0.0125 = 8000.
  const Case cases[] = {
      {0, std::nullopt},
      {0.01, std::nullopt},
      {-5, std::nullopt},
      {std::nan(""), std::nullopt},
      {0.0125, QString("About 8000 s left")},  // always whole seconds, however long
      {50, QString("About 2 s left")},         // 100 / 50
      {40, QString("About 3 s left")},         // 2.5 rounds away from zero
  };
  for (const Case& c : cases) {
    // 150 of 250 frames are done in each case, so 100 are left and only the rate varies.
    const app::ExportProgress p{0.6, 150, 250, c.fps};
    EXPECT_EQ(timeLeftText(p), c.text) << c.fps;
  }
}

TEST_F(ExportRulesTest, CodecNamesAreFixed) {
  // The names are the same in each language, so the expected strings stand outside any
  // translation.
  for (Language lang : app::allLanguages) {
    app::L::setCurrent(lang);
    EXPECT_EQ(codecName(app::ExportCodec::h264), "H.264");
    EXPECT_EQ(codecName(app::ExportCodec::hevc), "HEVC");
    EXPECT_EQ(codecName(app::ExportCodec::proRes422), "ProRes 422");
  }
}

// Adds a real model to the language reset. The order of the members matters: the directory is made
// before the model that keeps its settings there, and is removed only after the model is gone.
class ExportModelTest : public ExportRulesTest {
 protected:
  QTemporaryDir dir;
  std::unique_ptr<app::AppModel> model = std::make_unique<app::AppModel>(
      std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
};

// Sets values for the target, codec, long side and bitrate, then checks that cancelling hides the
// sheet and leaves all four as they were.
TEST_F(ExportModelTest, CancelKeepsTheChoicesForNextTime) {
  model->setExportTarget(app::ExportTarget::custom);
  model->setExportCodec(app::ExportCodec::hevc);
  model->setExportLongSide(1280);
  model->setExportMegabits(8);
  model->setExportSheetVisible(true);
  cancelExportSetup(*model);
  EXPECT_FALSE(model->exportSheetVisible());
  EXPECT_EQ(model->exportTarget(), app::ExportTarget::custom);
  EXPECT_EQ(model->exportCodec(), app::ExportCodec::hevc);
  EXPECT_EQ(model->exportLongSide(), 1280);
  EXPECT_EQ(model->exportMegabits(), 8);
}

TEST_F(ExportModelTest, SummaryFollowsTheChosenTargetAndLongSide) {
  // No video has been set yet, so the line is empty in whatever language is current.
  EXPECT_EQ(summaryLine(*model), QString());
  model->setVideoSource(
      std::make_shared<app::testing::FakeVideoMedia>(QSize(1920, 1080), 25, 10, false));
  app::L::setCurrent(Language::en);
  model->setExportTarget(app::ExportTarget::custom);
  // The long side goes from 1920 to 640, a third, so the height goes from 1080 to 360.
  model->setExportLongSide(640);
  EXPECT_EQ(summaryLine(*model), QString::fromUtf8("640 × 360 · 10 frames · 25.00 fps · no audio"));
  // Back on the source target the line ignores the 640 set above.
  model->setExportTarget(app::ExportTarget::source);
  EXPECT_EQ(summaryLine(*model), QString::fromUtf8("1920 × 1080 · 10 frames · 25.00 fps · no audio"));
}

}  // namespace
}  // namespace kinoro::views::panels
