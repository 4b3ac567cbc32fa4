/*
 * Drives an AppModel against small generated movies and checks what it publishes: the still frame,
 * the original, the thumbnails, the messages and the flags. The movies are written once for the
 * whole suite, while each test builds its own model. Work runs on the model's video queue and its
 * results come back through the event loop, so the tests pump that loop with the helpers below
 * before they look at results. Pictures are identified by the frame number read back from their
 * pixels. Where the order of requests matters, a gate holds the queue shut until all of them are
 * in.
 */
#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/event_loop.h"

#include "kinoro/app/engine_frame.h"
#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kinoro::app {
namespace {

using kinoro::app::testing::spinUntil;
using kinoro::app::testing::Gate;

using testing::MoviePlan;
using testing::readFrameNumber;

// Runs the event loop until the video queue has run everything queued so far and the
// results it posted have arrived.
void settleVideo(AppModel& model) {
  // Two rounds: events first, so that a render scheduled through a zero-delay timer is on
  // the queue before the queue is drained; the second round takes what the first one's
  // results scheduled. A loaded machine only makes this slower, never wrong.
  for (int round = 0; round < 2; ++round) {
    // Pumping comes first because a render still waiting on its timer is not on the queue yet, and
    // draining would miss it.
    QElapsedTimer pump;
    pump.start();
    while (pump.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    testing::spinUntilDrained(model.videoQueue());
  }
  // Draining only proves that the jobs have run. Their posted results still need the event loop,
  // and this last stretch delivers them.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Starts a render of the playhead's frame now (replacing a waiting one) and waits for its
// result.
void renderNow(AppModel& model) {
  // Waiting for isRendering to be false is not enough: it may already be false before the
  // scheduled render begins. The signal proves that a render has started since the call.
  bool started = false;
  const auto connection = QObject::connect(&model, &AppModel::renderStarted,
                                           [&](std::int64_t) { started = true; });
  model.scheduleRender(true);
  EXPECT_TRUE(spinUntil([&] { return started && !model.isRendering(); }));
  // The lambda refers to a local variable, so it must not stay connected after this function
  // returns.
  QObject::disconnect(connection);
}

// Shares one directory of movies among the tests and resets the language around each of them.
class AppModelVideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    // The base plan; the variants below copy it and change only what their tests need.
    MoviePlan plan;
    plan.frames = 40;
    plan.audioChannels = 2;
    ASSERT_EQ(testing::writeMovie(dir_->filePath("clip.mp4"), plan), QString());
    MoviePlan other = plan;
    other.width = 160;
    other.height = 90;
    ASSERT_EQ(testing::writeMovie(dir_->filePath("other.mov"), other), QString());
    // Two frames are enough here: the test looks at the warning, not at the motion.
    MoviePlan hdr = plan;
    hdr.width = 64;
    hdr.height = 36;
    hdr.frames = 2;
    hdr.hdr = testing::HdrTag::hlg;
    ASSERT_EQ(testing::writeMovie(dir_->filePath("hlg.mov"), hdr), QString());
    // Starts from a fresh plan with no picture size, which gives a file with sound only. Its
    // extension passes isVideoFile, yet opening it must fail for want of a video track.
    MoviePlan sound;
    sound.width = sound.height = 0;
    sound.audioChannels = 1;
    ASSERT_EQ(testing::writeMovie(dir_->filePath("sound.m4a"), sound), QString());
    ASSERT_EQ(testing::writeMovie(dir_->filePath("wide.mov"),
                                  testing::camcorderPlan(testing::CamcorderShape::dvPalWide, 3)),
              QString());
    // With the index at the front, cutting the copy short takes the pictures and leaves the index.
    // The blank copy is then expected to fail at decoding, with a message other than the one for a
    // file that is no video at all.
    MoviePlan indexed = plan;
    indexed.width = 64;
    indexed.height = 36;
    indexed.indexFirst = true;
    ASSERT_EQ(testing::writeMovie(dir_->filePath("indexed.mp4"), indexed), QString());
    ASSERT_EQ(testing::writeDamagedCopy(dir_->filePath("indexed.mp4"), dir_->filePath("blank.mp4"),
                                        testing::Damage::cutShort, 0),
              QString());
    // 2048 equal bytes under a movie's extension: the name passes, the content does not.
    QFile damaged(dir_->filePath("damaged.mov"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(2048, 'z'));
  }
  // Deleting the object also removes the directory and the movies in it.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The language is global state, so a test that changes it would otherwise pass the change on to
  // the next one.
  void SetUp() override { L::setCurrent(Language::ru); }
  void TearDown() override { L::setCurrent(Language::ru); }

  static QUrl file(const char* name) { return QUrl::fromLocalFile(dir_->filePath(name)); }
  // The settings file lies in a directory of the fixture object, and googletest makes a new object
  // for each test, so stored settings do not carry over between tests. Models made within one test
  // share the file.
  std::unique_ptr<AppModel> makeModel() {
    return std::make_unique<AppModel>(std::make_shared<SettingsStore>(settings.filePath("s.ini")));
  }
  // Opens `name` and waits until its first frame and its thumbnails are in.
  void openAndWait(AppModel& model, const char* name) {
    // Waits in stages: for the open to finish, for a first picture with no render running, then
    // for the thumbnails. A failed ASSERT returns only from this helper, and the calling test goes
    // on.
    model.openVideo(file(name));
    ASSERT_TRUE(spinUntil([&] { return !model.isLoadingVideo(); }));
    ASSERT_TRUE(spinUntil([&] { return !model.processed().isNull() && !model.isRendering(); }));
    // The thumbnail batch was queued before this.
    settleVideo(model);
  }

  QTemporaryDir settings;
  // Static because SetUpTestSuite runs before any fixture object exists.
  static QTemporaryDir* dir_;
};
QTemporaryDir* AppModelVideoTest::dir_ = nullptr;

TEST_F(AppModelVideoTest, VideoFilesAreKnownByTheirExtension) {
  // Covers upper and mixed case, sound files that count as video, and a directory whose name ends
  // in a movie extension while the file itself has none.
  const struct {
    const char* path;
    bool video;
  } cases[] = {{"/a/clip.MOV", true},   {"/a/clip.mp4", true},  {"/a/clip.Mp4", true},
               {"/a/still.PNG", false}, {"/a/still.jpg", false}, {"/a/noextension", false},
               {"/a/song.m4a", true},   {"/a/song.WAV", true},  {"/a.mov/readme", false},
               {"/a/hdv.m2t", true},    {"/a/hdv.M2T", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppModel::isVideoFile(QUrl::fromLocalFile(QString::fromUtf8(c.path))), c.video)
        << c.path;
  }
  EXPECT_TRUE(AppModel::videoTypes().contains(QStringLiteral("mov")));
  EXPECT_FALSE(AppModel::videoTypes().contains(QStringLiteral("m4a")));
  EXPECT_EQ(AppModel::imageTypes(), (QStringList{"jpg", "jpeg", "png"}));
}

TEST_F(AppModelVideoTest, OpeningShowsFrameZeroAndItsThumbnails) {
  auto model = makeModel();
  int loadingChanges = 0;
  QObject::connect(model.get(), &AppModel::isLoadingVideoChanged, [&] { ++loadingChanges; });
  // Set before there is a video, so that the zero expected below shows that opening resets the
  // playhead.
  model->setPlayhead(12);
  openAndWait(*model, "clip.mp4");
  ASSERT_TRUE(model->videoSource());
  // Once to true when the open starts and once back to false with its result.
  EXPECT_EQ(loadingChanges, 2);
  EXPECT_EQ(model->videoSource()->frameCount(), 40);
  EXPECT_EQ(model->playhead(), 0);
  EXPECT_FALSE(model->errorMessage().has_value());
  EXPECT_FALSE(model->isRendering());
  EXPECT_EQ(model->processed().size(), QSize(320, 180));
  EXPECT_EQ(readFrameNumber(model->processed()), 0);
  // Nothing is being compared, so no original may have been rendered.
  EXPECT_TRUE(model->original().isNull());
  // One for each preset and one for the neutral recipe, which is stored under "original".
  EXPECT_EQ(model->thumbnails().size(), static_cast<int>(model->allPresets().size()) + 1);
  EXPECT_EQ(readFrameNumber(model->thumbnails().value("original")), 0);
}

TEST_F(AppModelVideoTest, PreviewQualitySizesTheDecodedFrame) {
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  model->setPlayhead(2);
  // The 320 × 180 clip has to come out at half its size, 160 × 90.
  model->setPreviewQuality(160);
  renderNow(*model);
  // Decoded at 160 pixels; the render's proxy side (at least 854) does not enlarge it.
  EXPECT_EQ(model->processed().size(), QSize(160, 90));
  EXPECT_EQ(readFrameNumber(model->processed()), 2);
}

// A 16:9 DV clip stores its pictures squeezed into 720 × 576: the frame at the playhead
// and the thumbnails show them 16:9, as a player does.
TEST_F(AppModelVideoTest, WidePixelsShowAtTheirShape) {
  auto model = makeModel();
  openAndWait(*model, "wide.mov");
  ASSERT_TRUE(model->videoSource());
  // The height stays and the width follows the shape: 576 × 16 / 9 = 1024.
  EXPECT_EQ(model->videoSource()->size(), QSize(1024, 576));
  EXPECT_EQ(model->processed().size(), QSize(1024, 576));
  EXPECT_EQ(readFrameNumber(model->processed()), 0);
  const QImage thumbnail = model->thumbnails().value("original");
  // The long side becomes 220, and the height 576 × 220 / 1024 = 123.75 rounds to 124.
  EXPECT_EQ(thumbnail.size(), QSize(220, 124));
  model->setPlayhead(2);
  model->setPreviewQuality(512);
  renderNow(*model);
  EXPECT_EQ(model->processed().size(), QSize(512, 288));
  EXPECT_EQ(readFrameNumber(model->processed()), 2);
}

TEST_F(AppModelVideoTest, HdrVideoOpensWithTheWarning) {
  // The warning is one fixed text, so the same words are expected whichever language is set.
  for (Language language : allLanguages) {
    L::setCurrent(language);
    auto model = makeModel();
    openAndWait(*model, "hlg.mov");
    EXPECT_TRUE(model->videoSource());
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("Это HDR-видео (HLG или PQ). Тон-маппинга пока нет, картинка будет "
                             "выглядеть выцветшей. Работает, но честно предупреждаю."));
  }
}

TEST_F(AppModelVideoTest, FailedOpensKeepThePreviousVideo) {
  // Each row fails in its own way: no video track, not a movie, no such file, or no picture that
  // decodes. The message follows the language set at the time of the open.
  const struct {
    const char* name;
    Language language;
    const char* message;
  } cases[] = {{"sound.m4a", Language::en, "The file has no video track"},
               {"sound.m4a", Language::ru, "В файле нет видеодорожки"},
               {"damaged.mov", Language::ru,
                "Не удалось открыть «damaged.mov»: это не видеофайл, или он повреждён."},
               {"damaged.mov", Language::en,
                "Could not open “damaged.mov”: not a video file, or it is damaged."},
               {"absent.mp4", Language::en,
                "Could not open “absent.mp4”: the file does not exist."},
               {"blank.mp4", Language::en,
                "No picture of the video could be decoded: the file is damaged or cut short."},
               {"blank.mp4", Language::ru,
                "Не удалось декодировать ни одного кадра видео: файл повреждён или обрезан."}};
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  const auto video = model->videoSource();
  // Kept so that its cache key can be compared later. An equal key means the very same image is
  // still shown, not one rendered again with the same pixels.
  const QImage shown = model->processed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    L::setCurrent(c.language);
    model->openVideo(file(c.name));
    // The flag goes up inside openVideo itself, before the event loop runs.
    EXPECT_TRUE(model->isLoadingVideo());
    ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_EQ(*model->errorMessage(), QString::fromUtf8(c.message));
    EXPECT_EQ(model->videoSource(), video);
    EXPECT_EQ(model->processed().cacheKey(), shown.cacheKey());
  }
}

TEST_F(AppModelVideoTest, OpeningASecondVideoReplacesTheFirst) {
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  // Stands in for running playback. Opening another video has to stop this session and let go of
  // it.
  model->setPlaybackSession(std::make_shared<PlaybackSession>());
  const auto session = model->playbackSession();
  openAndWait(*model, "other.mov");
  EXPECT_TRUE(session->stopped());
  EXPECT_FALSE(model->playbackSession());
  EXPECT_EQ(model->videoSource()->size(), QSize(160, 90));
  EXPECT_EQ(model->processed().size(), QSize(160, 90));
  // Smaller than the thumbnail limit of 220, so the picture keeps its size and is not enlarged.
  EXPECT_EQ(model->thumbnails().value("original").size(), QSize(160, 90));
}

TEST_F(AppModelVideoTest, StutterPicksTheSourceFrameButNotTheEffectsFrame) {
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  Recipe stutter = Recipe::neutral();
  // The seed is one of the inputs that decide where the freezes fall, so it is fixed to make the
  // table below hold.
  stutter.seed = 1337;
  stutter.stutter = Stutter{1.5, 0};
  model->setRecipe(stutter);
  const struct {
    std::int64_t playhead;
    std::int64_t source;
  } cases[] = {{6, 5}, {12, 5}, {18, 5}, {19, 19}, {30, 30}};
  for (const auto& c : cases) {
    model->setPlayhead(c.playhead);
    renderNow(*model);
    EXPECT_EQ(readFrameNumber(model->processed()), c.source) << c.playhead;
  }
  // With a look that moves from frame to frame, the effect runs at the playhead.
  Recipe look = model->factoryPresets().front();
  look.stutter = Stutter{1.5, 0};
  model->setRecipe(look);
  model->setPlayhead(12);
  renderNow(*model);
  // Rendered on the video queue, so it takes the same engine path as the model's render.
  auto reader = VideoSource::open(file("clip.mp4"), 1600);
  // Both pictures use source frame 5 and differ only in the frame given to the effect: 12, the
  // playhead, against 5. The model has to match the first.
  QImage expected, atSourceFrame;
  model->videoQueue().async([&, json = model->renderRecipe().json()] {
    expected = Engine::processFrame(reader->pixelBuffer(5), json, 12, 25, 1600);
    atSourceFrame = Engine::processFrame(reader->pixelBuffer(5), json, 5, 25, 1600);
  });
  // The job writes to local variables through references, so it must have finished before they are
  // read.
  settleVideo(*model);
  ASSERT_FALSE(expected.isNull());
  // Guards the comparison below: with a look that does not move, both pictures would be equal and
  // a wrong effect frame would go unnoticed.
  ASSERT_FALSE(expected == atSourceFrame);  // the look does move between the two frames
  EXPECT_TRUE(model->processed() == expected);
  // Below the threshold the playhead's own frame is shown.
  Recipe still = Recipe::neutral();
  still.stutter = Stutter{0.001, 0.001};
  model->setRecipe(still);
  renderNow(*model);
  EXPECT_EQ(readFrameNumber(model->processed()), 12);
}

TEST_F(AppModelVideoTest, TheOriginalIsRenderedOnlyWhenCompared) {
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  EXPECT_TRUE(model->original().isNull());
  // Holding the original asks for it even though the compare mode is off.
  model->setHoldingOriginal(true);
  renderNow(*model);
  EXPECT_EQ(readFrameNumber(model->original()), 0);
  model->setHoldingOriginal(false);
  // Emptied by hand, so that a picture found later must come from a new render.
  model->setOriginal(QImage());
  model->setCompareMode(CompareMode::split);
  model->setPlayhead(3);
  renderNow(*model);
  EXPECT_EQ(readFrameNumber(model->original()), 3);
  model->setCompareMode(CompareMode::off);
  model->setOriginal(QImage());
  model->setPlayhead(4);
  renderNow(*model);
  EXPECT_EQ(readFrameNumber(model->processed()), 4);
  // Still empty after a render that did publish frame 4, so the original was not made.
  EXPECT_TRUE(model->original().isNull());
}

TEST_F(AppModelVideoTest, OnlyTheLaterOfTwoRequestsPublishes) {
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  int published = 0;
  QObject::connect(model.get(), &AppModel::processedChanged, [&] { ++published; });
  Gate gate;
  // With the queue shut, the second request is made before the first can run, which makes the
  // first one stale for certain.
  gate.block(model->videoQueue());
  model->setPlayhead(4);
  model->renderVideoFrame(true);
  model->setPlayhead(9);
  model->renderVideoFrame(true);
  gate.release();
  settleVideo(*model);
  // The earlier render finds a newer generation number and drops its result, so only frame 9
  // reaches the canvas.
  EXPECT_EQ(published, 1);
  EXPECT_EQ(readFrameNumber(model->processed()), 9);
  EXPECT_FALSE(model->isRendering());
}

TEST_F(AppModelVideoTest, ThumbnailsComeFromOneDecode) {
  auto model = makeModel();
  // The fake counts the frames it hands out and paints each in a grey equal to its number, so
  // frame 7 reads as (7, 7, 7).
  auto video = std::make_shared<testing::FakeVideoMedia>(QSize(64, 36), 25.0, 10);
  model->setVideoSource(video);
  model->setPlayhead(7);
  // Lets any render scheduled by the two setters take its frame first; otherwise it would spoil
  // the count below.
  settleVideo(*model);
  const int served = video->framesServed();
  model->regenerateVideoThumbnails();
  settleVideo(*model);
  // One more frame in total, however many presets there are.
  EXPECT_EQ(video->framesServed(), served + 1);
  EXPECT_EQ(model->thumbnails().size(), static_cast<int>(model->allPresets().size()) + 1);
  EXPECT_EQ(model->thumbnails().value("original").pixelColor(0, 0), QColor(7, 7, 7));
  // Switching the GPU path renders them again, after the frame under the playhead.
  std::vector<std::string> published;
  QObject::connect(model.get(), &AppModel::processedChanged, [&] { published.push_back("preview"); });
  QObject::connect(model.get(), &AppModel::thumbnailsChanged, [&] {
    // Clearing the map sends the same signal, so empty states are not counted as a thumbnail.
    if (!model->thumbnails().isEmpty()) published.push_back("thumbnail");
  });
  Gate gate;
  gate.block(model->videoQueue());
  model->setUseGPU(false);
  // The old thumbnails go at once, while the queue is still shut.
  EXPECT_TRUE(model->thumbnails().isEmpty());
  gate.release();
  settleVideo(*model);
  EXPECT_EQ(model->thumbnails().size(), static_cast<int>(model->allPresets().size()) + 1);
  ASSERT_FALSE(published.empty());
  // The picture under the playhead must not wait for the whole batch of thumbnails.
  EXPECT_EQ(published.front(), "preview");
}

TEST_F(AppModelVideoTest, NothingIsPublishedAfterClose) {
  auto model = makeModel();
  openAndWait(*model, "clip.mp4");
  // Holds both the render and the thumbnail batch back, so that the close falls between the
  // request and the work.
  Gate gate;
  gate.block(model->videoQueue());
  model->setPlayhead(5);
  model->renderVideoFrame(true);
  model->regenerateVideoThumbnails();
  EXPECT_TRUE(model->isRendering());
  const auto video = model->videoSource();
  // Raises both generation numbers, so whatever the two waiting jobs produce after the release is
  // out of date.
  model->closeCurrentMedia();
  gate.release();
  settleVideo(*model);
  EXPECT_FALSE(model->videoSource());
  EXPECT_TRUE(model->processed().isNull());
  EXPECT_TRUE(model->original().isNull());
  EXPECT_TRUE(model->thumbnails().isEmpty());
  // Closing clears the flag itself, since the result of an outdated render may not be there to do
  // it.
  EXPECT_FALSE(model->isRendering());
  EXPECT_EQ(model->playhead(), 0);
}

}  // namespace
}  // namespace kinoro::app
