/*
 * Checks the transport functions against a real model holding a fake video, so the results include
 * the model's own clamping. The fixture gives each test a new model over temporary settings. A
 * test opens its clip before it moves the playhead, except the one that checks the case without a
 * video.
 */
#include "kinoro/views/panels/transport_rules.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/fake_video_media.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kinoro::views::panels {
namespace {

class TransportActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    model = std::make_unique<app::AppModel>(
        std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  }
  void open(std::int64_t frames) {
    model->setVideoSource(
        std::make_shared<app::testing::FakeVideoMedia>(QSize(320, 180), 25, frames, false));
  }
  QTemporaryDir dir;
  std::unique_ptr<app::AppModel> model;
};

TEST_F(TransportActionsTest, StepsAreClampedByTheModel) {
  open(11);
  stepFrames(*model, -1);
  EXPECT_EQ(model->playhead(), 0);
  stepFrames(*model, 1);
  stepFrames(*model, 1);
  EXPECT_EQ(model->playhead(), 2);
  model->seek(10);
  stepFrames(*model, 1);
  EXPECT_EQ(model->playhead(), 10);
}

TEST_F(TransportActionsTest, ScrubsSeekToTheRoundedFrame) {
  open(11);
  struct Case {
    double x;
    std::int64_t frame;
  };
  // Positions off the 100-wide track land on the end frames: -5 gives 0 and 1000 gives 10.
  const Case cases[] = {{50, 5}, {-5, 0}, {1000, 10}, {44, 4}, {46, 5}, {100, 10}};
  for (const Case& c : cases) {
    scrubTo(*model, c.x, 100);
    EXPECT_EQ(model->playhead(), c.frame) << c.x;
  }
}

TEST_F(TransportActionsTest, OneFrameClipScrubsToItsOnlyFrame) {
  open(1);
  // The rule itself answers 1 here; the clamp to frame 0 comes from the model.
  EXPECT_EQ(scrubFrame(100, 100, 1), 1);
  scrubTo(*model, 100, 100);
  EXPECT_EQ(model->playhead(), 0);
}

TEST_F(TransportActionsTest, NothingHappensWithoutAVideo) {
  scrubTo(*model, 50, 100);
  stepFrames(*model, 3);
  EXPECT_EQ(model->playhead(), 0);
}

TEST_F(TransportActionsTest, MuteSilencesOrRestoresFullVolume) {
  struct Case {
    double before, after;
  };
  // 0.01 already counts as silent and goes to 1, while 0.02 is still muted to 0.
  const Case cases[] = {{1, 0}, {0.66, 0}, {0.02, 0}, {0.01, 1}, {0, 1}};
  for (const Case& c : cases) {
    model->setPreviewVolume(c.before);
    toggleMute(*model);
    EXPECT_EQ(model->previewVolume(), c.after) << c.before;
  }
  // The slider counts in thousandths: 250 is 0.25.
  setVolumeFromSlider(*model, 250);
  EXPECT_EQ(model->previewVolume(), 0.25);
}

}  // namespace
}  // namespace kinoro::views::panels
