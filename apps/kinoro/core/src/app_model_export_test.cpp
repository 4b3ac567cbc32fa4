/*
 * Runs the export path of AppModel end to end against a real clip in a temporary directory, with
 * fakes standing in for the save panel, the alert, the file viewer and the video media. A test
 * opens a clip, queues the panel's answer, calls exportVideo and spins the event loop until the
 * model reports the end. The run works on its own thread and its reports arrive as posted calls,
 * so nothing after the start can be checked before the loop has turned. The name and job tests
 * call the pure parts directly.
 */
#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/event_loop.h"

#include "kinoro/app/audio_output.h"

#include "kinoro/app/testing/fake_dialogs.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/test_media.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace kinoro::app {
namespace {

using kinoro::app::testing::spinUntil;

using testing::FakeAlert;
using testing::FakeDialogs;
using testing::FakeFileViewer;
using testing::FakeVideoMedia;

// Holds one model per test and records each value its export progress takes. The fakes are shared
// pointers, so a test can still read them after the model is destroyed.
class ExportVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The language is global state. The tests compare English message texts, so it is set here and
    // put back to Russian in TearDown.
    L::setCurrent(Language::en);
    auto settings = std::make_shared<SettingsStore>(dir.filePath("settings.ini"));
    model = std::make_unique<AppModel>(settings);
    model->setDialogs(dialogs);
    model->setAlert(alert);
    model->setFileViewer(viewer);
    model->setAudioOutputFactory([] { return makeNullAudioOutput(); });
    // Keeps the whole history, including the nullopt that marks the end of a run, because the
    // order of reports is itself under test.
    QObject::connect(model.get(), &AppModel::exportProgressChanged,
                     [this] { progress.push_back(model->exportProgress()); });
  }
  void TearDown() override {
    // The model goes first, while the members it reports into still exist: progress is declared
    // after model and would otherwise be destroyed before it, with the signal handler still
    // connected.
    model.reset();
    L::setCurrent(Language::ru);
  }

  // Opens a generated clip of `frames` frames named clip.mov.
  void openClip(int frames = 20, int audioChannels = 2) {
    testing::MoviePlan plan;
    plan.frames = frames;
    plan.audioChannels = audioChannels;
    source = dir.filePath("clip.mov");
    ASSERT_EQ(testing::writeMovie(source, plan), QString());
    // The model sees the fake's size, rate and frame count, which repeat the plan of the written
    // movie, while the url points at the real file that the export and the same-file check use.
    auto video = std::make_shared<FakeVideoMedia>(QSize(plan.width, plan.height), plan.fps,
                                                  plan.frames, audioChannels > 0);
    video->setUrl(QUrl::fromLocalFile(source));
    model->setVideoSource(video);
  }
  // Ends at once when no export was started, so it also serves the refused cases. It does not wait
  // for the file viewer, whose call is posted separately after the model is cleared.
  bool waitForEnd() {
    return spinUntil([&] { return !model->exporter() && !model->exportProgress(); });
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeAlert> alert = std::make_shared<FakeAlert>();
  std::shared_ptr<FakeFileViewer> viewer = std::make_shared<FakeFileViewer>();
  std::unique_ptr<AppModel> model;
  std::vector<std::optional<ExportProgress>> progress;
  QString source;
};

TEST(ExportVideoName, ProposedNames) {
  struct Case {
    const char* source;
    std::string id;
    ExportCodec codec;
    const char* expected;
  };
  // The rows cover the recipe id "original" turning into "kinoro", a base name that keeps its
  // inner dots, and a slash or a NUL in the id becoming a dash. The NUL row gives the length 3
  // because a plain literal would end at "a".
  const std::vector<Case> cases = {
      {"/v/clip.mov", "my-look", ExportCodec::h264, "clip-my-look.mp4"},
      {"/v/clip.mov", "original", ExportCodec::h264, "clip-kinoro.mp4"},
      {"/v/clip.mov", "my-look", ExportCodec::hevc, "clip-my-look.mp4"},
      {"/v/clip.mp4", "my-look", ExportCodec::proRes422, "clip-my-look.mov"},
      {"/v/holiday.final.mp4", "vhs", ExportCodec::h264, "holiday.final-vhs.mp4"},
      {"/v/clip.mov", "a/b", ExportCodec::h264, "clip-a-b.mp4"},
      {"/v/clip.mov", std::string("a\0b", 3), ExportCodec::h264, "clip-a-b.mp4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppModel::proposedExportName(QUrl::fromLocalFile(c.source), c.id, c.codec),
              QString::fromUtf8(c.expected))
        << c.source << " " << c.id;
  }
}

// The job holds the recipe as the engine renders it and its stutter as typed values,
// the same the recipe's text gives, and no stutter when neither chance acts.
TEST_F(ExportVideo, TheJobHoldsTheRenderedRecipeAndItsStutter) {
  openClip(4, 0);
  struct Case {
    std::optional<Stutter> stutter;
    std::optional<ExportStutter> expected;
  };
  // The two middle values pin the threshold: chances of 0.001 give no stutter, while 0.0011 for
  // one of them is enough. The seed 7 must travel with the chances into the job.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {Stutter{0.001, 0.001}, std::nullopt},
      {Stutter{0.5, 0.0}, ExportStutter{0.5, 0.0, 7}},
      {Stutter{0.0, 0.0011}, ExportStutter{0.0, 0.0011, 7}},
  };
  for (const Case& c : cases) {
    Recipe r = Recipe::neutral();
    r.seed = 7;
    r.stutter = c.stutter;
    model->setRecipe(r);
    const QUrl destination = QUrl::fromLocalFile(dir.filePath("out.mp4"));
    const ExportJob job = model->exportJob(destination);
    EXPECT_EQ(job.source, model->videoSource());
    EXPECT_EQ(job.destination, destination);
    EXPECT_EQ(job.recipeJSON, model->renderRecipe().json());
    EXPECT_EQ(job.stutter, c.expected);
    EXPECT_EQ(job.customMegabits, std::nullopt);
  }
}

TEST_F(ExportVideo, WithoutAVideoNothingHappens) {
  model->exportVideo();
  EXPECT_TRUE(dialogs->saveRequests.empty());
  EXPECT_FALSE(model->exporter());
  EXPECT_TRUE(progress.empty());
}

TEST_F(ExportVideo, ACancelledPanelOnlyStopsPlayback) {
  openClip();
  model->startPlayback();
  ASSERT_TRUE(model->playbackSession());
  Recipe look = Recipe::neutral();
  look.id = "my-look";
  model->setRecipe(look);
  model->setExportCodec(ExportCodec::proRes422);
  // No answer is queued, so the panel gives no file. The request must still carry the name, type
  // and message, and playback must have stopped before the panel opened.
  model->exportVideo();
  ASSERT_EQ(dialogs->saveRequests.size(), 1u);
  const SaveRequest& request = dialogs->saveRequests[0];
  EXPECT_EQ(request.proposedName, "clip-my-look.mov");
  EXPECT_EQ(request.types, std::vector<FileType>{FileType::quickTimeMovie});
  EXPECT_EQ(request.message, "Save the processed video at full resolution");
  EXPECT_FALSE(model->playbackSession());
  EXPECT_FALSE(model->exporter());
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(model->errorMessage());
}

TEST_F(ExportVideo, TheSourceFileIsRefused) {
  openClip();
  const QString link = dir.filePath("same.mov");
  // The link has another path than clip.mov, so comparing path strings would let the export write
  // over its own source.
  ASSERT_TRUE(QFile::link(source, link));
  for (const QString& chosen : {source, link}) {
    // Cleared on each pass, or the message left by the first choice would satisfy the check for
    // the second.
    model->setErrorMessage(std::nullopt);
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(chosen));
    model->exportVideo();
    EXPECT_EQ(model->errorMessage(),
              QString::fromUtf8("That is the source file. Pick another name — we never "
                                "overwrite the original."));
    EXPECT_FALSE(model->exporter());
    EXPECT_TRUE(progress.empty());
  }
}

// The save panel runs the event loop: a file handed over by a later start may close the
// video while it is up. The export is still of the video that was open, its own file
// still refused.
TEST_F(ExportVideo, AVideoClosedWhileThePanelIsUpIsStillTheOneExported) {
  const auto exportClosingMeanwhile = [this](const QString& chosen) {
    openClip(6);
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(chosen));
    // Drops the model's video from inside the panel call, after exportVideo has taken its own
    // reference and built the job.
    dialogs->whileSaving = [this] { model->setVideoSource(nullptr); };
    model->exportVideo();
    dialogs->whileSaving = nullptr;
    return waitForEnd();
  };
  ASSERT_TRUE(exportClosingMeanwhile(dir.filePath("clip.mov")));
  EXPECT_EQ(model->errorMessage(),
            QString::fromUtf8("That is the source file. Pick another name — we never "
                              "overwrite the original."));
  EXPECT_TRUE(progress.empty());

  model->setErrorMessage(std::nullopt);
  const QString out = dir.filePath("out.mp4");
  ASSERT_TRUE(exportClosingMeanwhile(out));
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  ASSERT_FALSE(progress.empty());
  ASSERT_TRUE(progress.front().has_value());
  // The total comes from the video exportVideo held on to; the model's own source is already null
  // by this point.
  EXPECT_EQ(progress.front()->framesTotal, 6);
  EXPECT_GT(QFileInfo(out).size(), 0);
}

TEST_F(ExportVideo, ReportsProgressInOrderThenShowsTheFile) {
  openClip(20);
  const QUrl destination = QUrl::fromLocalFile(dir.filePath("out.mp4"));
  dialogs->saveAnswers.push_back(destination);
  model->exportVideo();
  // The exporter is cleared only by a call posted to this thread, so it is still set here even if
  // the run has already finished.
  ASSERT_TRUE(model->exporter());
  ASSERT_TRUE(waitForEnd());
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), (ExportProgress{0, 0, 20, 0}));
  // Skips the first report and the closing nullopt. With reports 0, 1, 2, nullopt it compares 1
  // with 0 and 2 with 1, so a repeated or late report fails.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    ASSERT_TRUE(progress[i]);
    EXPECT_GT(progress[i]->framesDone, progress[i - 1]->framesDone);
  }
  ASSERT_TRUE(progress[progress.size() - 2]);
  EXPECT_EQ(progress[progress.size() - 2]->framesDone, 20);
  EXPECT_EQ(progress.back(), std::nullopt);
  // The viewer call is queued after the one that clears the model, so it may need another turn of
  // the loop.
  ASSERT_TRUE(spinUntil([&] { return !viewer->shownFiles.empty(); }));
  EXPECT_EQ(viewer->shownFiles, std::vector<QUrl>{destination});
  EXPECT_FALSE(model->errorMessage());
  EXPECT_TRUE(QFile::exists(destination.toLocalFile()));
}

TEST_F(ExportVideo, AFailureShowsTheAlertTextAndNoFile) {
  openClip(10);
  Recipe refused = Recipe::neutral();
  // A schema version the engine refuses makes the run fail after the panel, on the export thread.
  // The message is set in the same posted call that clears the exporter, so it is there once the
  // wait ends.
  refused.schemaVersion = 99;
  model->setRecipe(refused);
  dialogs->saveAnswers.push_back(QUrl::fromLocalFile(dir.filePath("out.mp4")));
  model->exportVideo();
  ASSERT_TRUE(waitForEnd());
  ASSERT_TRUE(model->errorMessage());
  EXPECT_TRUE(model->errorMessage()->startsWith("Could not write the file: "))
      << model->errorMessage()->toStdString();
  EXPECT_TRUE(viewer->shownFiles.empty());
  EXPECT_FALSE(QFile::exists(dir.filePath("out.mp4")));
}

TEST_F(ExportVideo, CancellingEndsSilently) {
  openClip(60);
  dialogs->saveAnswers.push_back(QUrl::fromLocalFile(dir.filePath("out.mp4")));
  model->exportVideo();
  ASSERT_TRUE(model->exporter());
  model->exporter()->cancel();
  ASSERT_TRUE(waitForEnd());
  EXPECT_FALSE(model->errorMessage());
  EXPECT_TRUE(viewer->shownFiles.empty());
  EXPECT_FALSE(QFile::exists(dir.filePath("out.mp4")));
  EXPECT_EQ(progress.back(), std::nullopt);
}

TEST_F(ExportVideo, ClosingTheModelStopsARunningExport) {
  openClip(60);
  dialogs->saveAnswers.push_back(QUrl::fromLocalFile(dir.filePath("out.mp4")));
  model->exportVideo();
  ASSERT_TRUE(model->exporter());
  // Destroying the model cancels the export and joins its thread. The events processed next
  // deliver whatever was posted before that, which must neither reach the dead model nor show a
  // file.
  model.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFile::exists(dir.filePath("out.mp4")));
  EXPECT_TRUE(viewer->shownFiles.empty());
}

}  // namespace
}  // namespace kinoro::app
