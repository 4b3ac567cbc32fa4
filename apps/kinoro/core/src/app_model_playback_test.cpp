#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/audio_preview_probe.h"
#include "kinoro/app/testing/event_loop.h"

#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

namespace kinoro::app {
namespace {

using kinoro::app::testing::Gate;
using kinoro::app::testing::spinUntil;

void spinFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A clip whose frame n is coloured with n's low byte in red and high byte in green.
// Cancelling ends the read in progress only, as the real source does. It can serve no
// frames at all, or hang in its first read until cancelled and then serve the frame, as
// the real source's retry with a fresh reader does.
class Clip final : public VideoMedia {
 public:
  Clip(double fps, std::int64_t frames) : fps_(fps), frames_(frames) {}
  double fps() const override { return fps_; }
  std::int64_t frameCount() const override { return frames_; }
  double durationSeconds() const override { return static_cast<double>(frames_) / fps_; }
  QSize size() const override { return QSize(32, 18); }
  bool hasAudio() const override { return !audio_.isEmpty(); }
  QUrl url() const override { return QUrl::fromLocalFile(audio_); }
  QImage frame(std::int64_t n) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (hang_) {
      hang_ = false;
      const int before = cancels_;
      released_.wait(hold, [&] { return cancels_ > before; });
    }
    if (n >= failFrom_) {
      ++failures_;
      hold.unlock();
      std::this_thread::sleep_for(failTime_);
      return QImage();
    }
    if (empty_ || n < 0 || n >= frames_) return QImage();
    readSides_.push_back(side_);
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(QColor(static_cast<int>(n % 256), static_cast<int>(n / 256 % 256), 0));
    return image;
  }
  void setPreviewLongSide(std::int64_t side) override {
    std::lock_guard<std::mutex> hold(lock_);
    side_ = side;
  }
  void cancel() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++cancels_;
    released_.notify_all();
  }

  std::int64_t previewLongSide() {
    std::lock_guard<std::mutex> hold(lock_);
    return side_;
  }
  int cancels() {
    std::lock_guard<std::mutex> hold(lock_);
    return cancels_;
  }
  // The preview long side of every frame read so far.
  std::vector<std::int64_t> readSides() {
    std::lock_guard<std::mutex> hold(lock_);
    return readSides_;
  }
  void serveNothing() { empty_ = true; }
  // Frames from `frame` on give nothing, each after `time`, as a damaged file's do.
  void failFrom(std::int64_t frame, std::chrono::milliseconds time) {
    std::lock_guard<std::mutex> hold(lock_);
    failFrom_ = frame;
    failTime_ = time;
  }
  int failures() {
    std::lock_guard<std::mutex> hold(lock_);
    return failures_;
  }
  void hangOnce() { hang_ = true; }
  void setAudio(QString path) { audio_ = std::move(path); }

 private:
  double fps_;
  std::int64_t frames_;
  QString audio_;
  std::mutex lock_;
  std::condition_variable released_;
  std::int64_t side_ = 0;
  std::vector<std::int64_t> readSides_;
  int cancels_ = 0;
  std::int64_t failFrom_ = std::numeric_limits<std::int64_t>::max();
  std::chrono::milliseconds failTime_{0};
  int failures_ = 0;
  bool empty_ = false;
  bool hang_ = false;
};

// The null output, recording the volumes it is given (main thread only).
class VolumeRecorder final : public AudioOutput {
 public:
  explicit VolumeRecorder(std::shared_ptr<std::vector<float>> volumes)
      : volumes_(std::move(volumes)) {}
  bool start(double rate, int channels, Render render) override {
    return inner_->start(rate, channels, std::move(render));
  }
  void stop() override { inner_->stop(); }
  void setVolume(float volume) override { volumes_->push_back(clampedVolume(volume)); }

 private:
  std::shared_ptr<std::vector<float>> volumes_;
  std::unique_ptr<AudioOutput> inner_ = makeNullAudioOutput();
};

std::int64_t frameOf(const QImage& image) {
  const QColor c = image.pixelColor(0, 0);
  return c.red() + 256 * c.green();
}

// Records every render; hands the source picture back as the result.
struct Renders {
  struct Call {
    std::int64_t source, index;
    std::string json;
  };
  std::mutex lock;
  std::vector<Call> calls;
  FrameRenderer renderer() {
    return [this](const QImage& frame, const std::string& json, std::int64_t index, double,
                  std::int64_t) {
      std::lock_guard<std::mutex> hold(lock);
      calls.push_back({frameOf(frame), index, json});
      return frame.copy();
    };
  }
  std::vector<Call> snapshot() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.size();
  }
};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    L::setCurrent(Language::en);
    model = std::make_unique<AppModel>(
        std::make_shared<SettingsStore>(dir.filePath("settings.ini")));
    model->setFrameRenderer(renders.renderer());
    model->setAudioOutputFactory([] { return makeNullAudioOutput(); });
  }
  void TearDown() override {
    model.reset();
    L::setCurrent(Language::ru);
  }
  std::shared_ptr<Clip> open(double fps, std::int64_t frames) {
    auto clip = std::make_shared<Clip>(fps, frames);
    model->setVideoSource(clip);
    return clip;
  }
  // A sine sound file of `seconds` at 48 kHz, 16-bit mono.
  QString sound(double seconds) {
    const QString path = dir.filePath("sound.wav");
    const auto frames = static_cast<std::int64_t>(seconds * 48000);
    QByteArray data;
    for (std::int64_t i = 0; i < frames; ++i) {
      const auto v = static_cast<std::int16_t>(
          std::lround(16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000)));
      data.append(char(v & 0xff));
      data.append(char((v >> 8) & 0xff));
    }
    QByteArray h;
    const auto u32 = [&h](std::uint32_t v) { for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xff)); };
    const auto u16 = [&h](std::uint16_t v) { h.append(char(v & 0xff)); h.append(char(v >> 8)); };
    h.append("RIFF");
    u32(36 + static_cast<std::uint32_t>(data.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    h.append("data");
    u32(static_cast<std::uint32_t>(data.size()));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + data);
    return path;
  }
  // A clip with `seconds` of sound whose preview is still loading: the video queue is
  // held by `gate` until the test releases it.
  std::shared_ptr<Clip> clipWithSoundLoading(double seconds, Gate& gate) {
    auto clip = open(25, 250);
    clip->setAudio(sound(seconds));
    gate.block(model->videoQueue());
    model->loadAudioPreview(clip);
    return clip;
  }
  // The playheads published while `ms` pass.
  std::vector<std::int64_t> watchPlayhead(int ms) {
    std::vector<std::int64_t> seen;
    auto c = QObject::connect(model.get(), &AppModel::playheadChanged,
                              [&] { seen.push_back(model->playhead()); });
    spinFor(ms);
    QObject::disconnect(c);
    return seen;
  }

  QTemporaryDir dir;
  Renders renders;
  std::unique_ptr<AppModel> model;
};

TEST_F(PlaybackTest, Timecodes) {
  EXPECT_EQ(model->timecode(100), "00:00:00");  // no video
  struct Case {
    double fps;
    std::int64_t frame;
    const char* text;
  };
  for (const Case c : {Case{25, 0, "00:00:00"}, Case{25, 24, "00:00:24"}, Case{25, 1500, "01:00:00"},
                       Case{25, 90000, "01:00:00:00"}, Case{29.97, 30, "00:01:00"},
                       Case{0.5, 3, "00:03:00"}, Case{0.5, 61, "01:01:00"}}) {
    open(c.fps, 100000);
    EXPECT_EQ(model->timecode(c.frame).toStdString(), c.text) << c.fps << " " << c.frame;
  }
}

TEST_F(PlaybackTest, StartsFromTheStartOnTheLastFrameAndOnlyOnce) {
  auto clip = open(10, 100);
  model->setPlayhead(99);
  model->startPlayback();
  const auto session = model->playbackSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(clip->previewLongSide(), 854);
  model->startPlayback();
  EXPECT_EQ(model->playbackSession(), session);
  ASSERT_TRUE(spinUntil([&] { return renders.count() > 0; }));
  EXPECT_LT(renders.snapshot().front().index, 5);
  model->stopPlayback();
  EXPECT_EQ(model->playbackSession(), nullptr);
  EXPECT_EQ(model->playbackFps(), 0);
  EXPECT_EQ(clip->previewLongSide(), 1600);
  EXPECT_TRUE(session->stopped());
}

// Playback shows the small proxy pictures; once it stops, the paused frame is read and
// rendered again at the preview quality, as a scrub or an edit renders it.
TEST_F(PlaybackTest, StoppingRendersThePausedFrameAtThePreviewQuality) {
  auto clip = open(0.5, 100);
  model->setPlayhead(7);
  model->startPlayback();
  ASSERT_TRUE(spinUntil([&] { return renders.count() == 1; }));
  ASSERT_TRUE(spinUntil([&] { return !model->processed().isNull(); }));
  EXPECT_EQ(clip->readSides(), std::vector<std::int64_t>{854});
  std::vector<std::int64_t> started;
  QObject::connect(model.get(), &AppModel::renderStarted,
                   [&](std::int64_t generation) { started.push_back(generation); });
  int published = 0;
  QObject::connect(model.get(), &AppModel::processedChanged, [&] { ++published; });

  model->stopPlayback();
  ASSERT_TRUE(spinUntil([&] { return published == 1 && !model->isRendering(); }));
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(clip->readSides(), (std::vector<std::int64_t>{854, 1600}));
  EXPECT_EQ(frameOf(model->processed()), 7);

  // Stopping with nothing playing renders nothing.
  model->stopPlayback();
  spinFor(200);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(clip->readSides().size(), 2u);
}

TEST_F(PlaybackTest, PlayheadAdvancesOrWrapsAndRateIsMeasured) {
  open(30, 20);
  model->startPlayback();
  const auto seen = watchPlayhead(1600);
  model->stopPlayback();
  ASSERT_GT(seen.size(), 10u);
  bool wrapped = false;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    if (seen[i] < seen[i - 1]) {
      wrapped = true;
      EXPECT_LT(seen[i], 10) << "a step back that is not a wrap";
    }
  }
  EXPECT_TRUE(wrapped);
  for (const auto& call : renders.snapshot()) EXPECT_EQ(call.source, call.index);
}

TEST_F(PlaybackTest, SeekRendersTheSoughtFrameAndTheWallClockFollows) {
  // Half a frame per second: the clock frame stays put for two seconds.
  open(0.5, 100);
  model->startPlayback();
  ASSERT_TRUE(spinUntil([&] { return renders.count() == 1; }));
  spinFor(100);
  EXPECT_EQ(renders.count(), 1u);  // nothing changed, nothing rendered
  const std::int64_t here = renders.snapshot().back().index;
  model->seek(here);  // the same frame: drawn again
  ASSERT_TRUE(spinUntil([&] { return renders.count() == 2; }));
  EXPECT_EQ(renders.snapshot().back().index, here);
  model->seek(60);
  ASSERT_TRUE(spinUntil([&] { return renders.count() == 3; }));
  EXPECT_EQ(renders.snapshot().back().index, 60);
  ASSERT_TRUE(spinUntil([&] { return model->playhead() == 60; }));
  ASSERT_TRUE(spinUntil([&] { return model->playhead() == 61; }));
  model->stopPlayback();
}

TEST_F(PlaybackTest, EditsAndCompareModesRenderTheCurrentFrameAgain) {
  open(0.5, 100);
  int processed = 0, original = 0;
  QObject::connect(model.get(), &AppModel::processedChanged, [&] { ++processed; });
  QObject::connect(model.get(), &AppModel::originalChanged, [&] { ++original; });
  model->startPlayback();
  ASSERT_TRUE(spinUntil([&] { return processed == 1; }));
  EXPECT_EQ(original, 0);  // "off": the effect only

  Recipe edited = model->recipe();
  edited.seed = 77;
  model->setRecipe(edited);
  ASSERT_TRUE(spinUntil([&] { return processed == 2; }));
  EXPECT_EQ(renders.snapshot().back().json, edited.json());

  model->setCompareMode(CompareMode::original);
  ASSERT_TRUE(spinUntil([&] { return original == 1; }));
  EXPECT_EQ(processed, 2);
  EXPECT_EQ(renders.snapshot().back().json, Recipe::neutral().json());

  model->setCompareMode(CompareMode::split);
  ASSERT_TRUE(spinUntil([&] { return original == 2 && processed == 3; }));
  const auto calls = renders.snapshot();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3].json, edited.json());
  EXPECT_EQ(calls[4].json, Recipe::neutral().json());
  for (const auto& call : calls) EXPECT_EQ(call.index, calls.front().index);
  model->stopPlayback();
}

TEST_F(PlaybackTest, FreezeHoldsTheSourceWhileThePlayheadMoves) {
  open(25, 400);
  Recipe r = model->recipe();
  r.stutter = Stutter{1.5, 0.0};
  model->setRecipe(r);
  model->startPlayback();
  spinFor(1500);
  model->stopPlayback();
  const auto calls = renders.snapshot();
  ASSERT_GT(calls.size(), 10u);
  int held = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].source,
              stutterSourceFrame(calls[i].index, 25, 400, StutterValues{1.5, 0.0, r.seed}));
    if (i > 0 && calls[i].index != calls[i - 1].index && calls[i].source == calls[i - 1].source) {
      ++held;
    }
  }
  EXPECT_GT(held, 0);
}

constexpr const char* kDecoderStopped =
    "The decoder stopped returning frames — playback halted. If the file lives on an "
    "external drive, make sure the drive is awake and press Play again.";

TEST_F(PlaybackTest, GivesUpAfterTooManyMisses) {
  auto clip = open(25, 100);
  clip->serveNothing();
  model->startPlayback();
  ASSERT_TRUE(spinUntil([&] { return !model->playbackSession(); }));
  ASSERT_TRUE(model->errorMessage().has_value());
  EXPECT_EQ(model->errorMessage()->toStdString(), kDecoderStopped);
  EXPECT_EQ(renders.count(), 0u);
  // Stopped as by the user: the paused frame is asked for at the preview quality.
  EXPECT_EQ(clip->previewLongSide(), 1600);
}

// Frames that fail slowly, as a damaged or cut-short file's do, end playback once they
// have failed for a second, long before the misses reach their count.
TEST_F(PlaybackTest, GivesUpWhenFramesFailForASecond) {
  auto clip = open(25, 100000);
  clip->failFrom(10, std::chrono::milliseconds(200));
  model->startPlayback();
  ASSERT_TRUE(spinUntil([&] { return !model->playbackSession(); }));
  ASSERT_TRUE(model->errorMessage().has_value());
  EXPECT_EQ(model->errorMessage()->toStdString(), kDecoderStopped);
  // The count alone needs 121 misses.
  EXPECT_LT(clip->failures(), 120);
  EXPECT_LT(model->playhead(), 10);
  EXPECT_EQ(clip->previewLongSide(), 1600);
  // The paused frame is read again at the preview quality and shown.
  ASSERT_TRUE(spinUntil([&] {
    const auto sides = clip->readSides();
    return !sides.empty() && sides.back() == 1600 && !model->isRendering();
  }));
  EXPECT_EQ(frameOf(model->processed()), model->playhead());
}

// The last frame of the movie at `path` that decodes when it is read from the start.
std::int64_t lastPicture(const QString& path) {
  const std::shared_ptr<VideoSource> video = VideoSource::open(QUrl::fromLocalFile(path), 160);
  std::int64_t n = 0;
  while (n + 1 < video->frameCount() && !video->pixelBuffer(n + 1).isNull()) ++n;
  return n;
}

// Footage damaged as copies and disks damage it, played as a user plays it: a movie with
// its index first cut to a tenth, one cut to half, and one whose last four fifths are
// zeros. Playback runs no further than the last picture, and instead of holding it while
// the clock runs on to the end and round again it stops with the decoder's message; the
// paused frame is rendered again at the preview quality.
TEST_F(PlaybackTest, DamagedFootageStopsWithTheDecoderMessage) {
  testing::MoviePlan plan;
  plan.width = 320;
  plan.height = 180;
  plan.frames = 100;
  plan.keyframeInterval = 25;
  plan.indexFirst = true;
  const QString whole = dir.filePath("whole.mp4");
  ASSERT_EQ(testing::writeMovie(whole, plan), QString());
  model->setPreviewQuality(160);
  const struct {
    testing::Damage damage;
    double kept;
  } cases[] = {{testing::Damage::cutShort, 0.1},
               {testing::Damage::cutShort, 0.5},
               {testing::Damage::zeroed, 0.2}};
  for (const auto& c : cases) {
    const QString path = dir.filePath(
        QStringLiteral("damaged-%1-%2.mp4").arg(static_cast<int>(c.damage)).arg(c.kept));
    SCOPED_TRACE(path.toStdString());
    ASSERT_EQ(testing::writeDamagedCopy(whole, path, c.damage, c.kept), QString());
    model->setErrorMessage(std::nullopt);
    model->openVideo(QUrl::fromLocalFile(path));
    ASSERT_TRUE(spinUntil([&] {
      return !model->isLoadingVideo() && model->videoSource() &&
             model->videoSource()->url() == QUrl::fromLocalFile(path) && !model->isRendering();
    }));
    ASSERT_FALSE(model->errorMessage().has_value());
    model->startPlayback();
    ASSERT_TRUE(spinUntil([&] { return !model->playbackSession(); }));
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_EQ(model->errorMessage()->toStdString(), kDecoderStopped);
    // Playback stopped where the pictures stop.
    const std::int64_t stoppedAt = model->playhead();
    EXPECT_LE(stoppedAt, lastPicture(path));
    ASSERT_TRUE(spinUntil([&] {
      return model->processed().size() == QSize(160, 90) && !model->isRendering();
    }));
    // A picture of the clip (a half-damaged frame shows its predecessor's picture).
    const std::int64_t shown = testing::readFrameNumber(model->processed());
    EXPECT_GE(shown, 0);
    EXPECT_LE(shown, stoppedAt);
  }
}

TEST_F(PlaybackTest, WatchdogFreesAHangingDecode) {
  auto clip = open(25, 1000);
  clip->hangOnce();
  model->startPlayback();
  // Only the watchdog can end the first read; afterwards frames flow again.
  const int cancelsAtStart = clip->cancels();
  ASSERT_TRUE(spinUntil([&] { return renders.count() > 0; }));
  EXPECT_EQ(clip->cancels(), cancelsAtStart + 1);
  EXPECT_TRUE(model->playbackSession() != nullptr);
  model->stopPlayback();
}

TEST_F(PlaybackTest, SoundClockAndVolume) {
  auto clip = open(25, 250);
  clip->setAudio(sound(10));
  auto volumes = std::make_shared<std::vector<float>>();
  model->setAudioOutputFactory([volumes] { return std::make_unique<VolumeRecorder>(volumes); });
  model->setPreviewVolume(0.3);
  EXPECT_EQ(AudioPreview::sharedVolume, 0.3f);
  model->loadAudioPreview(clip);
  ASSERT_TRUE(spinUntil([&] { return model->audioPreviewAvailable(); }));
  const auto preview = model->audioPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->frameCount(), 480000);

  model->setPlayhead(50);
  model->startPlayback();
  EXPECT_TRUE(preview->isRunning());
  ASSERT_TRUE(spinUntil([&] { return model->playhead() > 55; }));
  // The picture follows the sound: the playhead is never ahead of the read position.
  EXPECT_LE(model->playhead(), preview->readFrame() * 25 / 48000);

  model->seek(200);
  EXPECT_GE(preview->readFrame(), 200 * 48000 / 25);
  ASSERT_TRUE(spinUntil([&] { return model->playhead() >= 200; }));
  model->stopPlayback();
  EXPECT_FALSE(preview->isRunning());
  // The output plays at the preview volume, clamped to 0...1.
  ASSERT_FALSE(volumes->empty());
  EXPECT_EQ(volumes->back(), 0.3f);
  model->setPreviewVolume(1.7);
  EXPECT_EQ(AudioPreview::sharedVolume, 1.7f);
  EXPECT_EQ(volumes->back(), 1.0f);
  model->setPreviewVolume(1.0);
}

TEST_F(PlaybackTest, EditsInQuickSuccessionTreatTheSoundOnce) {
  auto clip = open(25, 250);
  clip->setAudio(sound(4));
  model->loadAudioPreview(clip);
  ASSERT_TRUE(spinUntil([&] { return model->audioPreviewAvailable(); }));
  const auto preview = model->audioPreview();
  AudioPreviewProbe probe(*preview);
  probe.drain();
  const std::int64_t before = probe.generation();

  // Three edits well within the rebuild delay: only the last one is treated.
  Recipe r = model->recipe();
  for (const std::uint32_t seed : {11u, 12u, 13u}) {
    r.seed = seed;
    model->setRecipe(r);
  }
  ASSERT_TRUE(spinUntil([&] { return probe.generation() != before; }));
  spinFor(1500);
  EXPECT_EQ(probe.generation(), before + 1);
  EXPECT_EQ(probe.recipe(), r.json());
}

// The sound of a video loads with the look of the moment it starts loading; a look
// chosen while it loads must reach the sound too, not only the next edit after it.
TEST_F(PlaybackTest, AnEditWhileTheSoundLoadsReachesTheSound) {
  Gate gate;
  clipWithSoundLoading(2, gate);
  Recipe r = model->recipe();
  r.seed = 21;
  r.audio.macros.hiss = 0.4;
  model->setRecipe(r);
  gate.release();
  ASSERT_TRUE(spinUntil([&] { return model->audioPreviewAvailable(); }));
  AudioPreviewProbe probe(*model->audioPreview());
  ASSERT_TRUE(spinUntil([&] {
    probe.drain();
    return probe.recipe() == r.json();
  }));
}

TEST_F(PlaybackTest, StartWhileTheSoundLoadsRunsOnTheWallClock) {
  // The sound is still loading when playback starts.
  Gate gate;
  clipWithSoundLoading(10, gate);
  model->startPlayback();
  gate.release();
  ASSERT_TRUE(spinUntil([&] { return model->audioPreviewAvailable(); }));
  // The sound arrived after the start: it stays silent, the picture keeps moving.
  const std::int64_t at = model->playhead();
  ASSERT_TRUE(spinUntil([&] { return model->playhead() > at + 3; }));
  EXPECT_FALSE(model->audioPreview()->isRunning());
  model->stopPlayback();
}

TEST_F(PlaybackTest, LatePreviewOfAnotherVideoIsDropped) {
  auto first = open(25, 250);
  first->setAudio(sound(2));
  Gate gate;
  gate.block(model->videoQueue());
  model->loadAudioPreview(first);
  auto second = std::make_shared<Clip>(25, 250);
  model->setVideoSource(second);
  gate.release();
  ASSERT_TRUE(testing::spinUntilDrained(model->videoQueue()));
  spinFor(100);
  EXPECT_FALSE(model->audioPreviewAvailable());
  EXPECT_EQ(model->audioPreview(), nullptr);
}

// A generated movie with sound, opened like a user opens it: the picture follows the
// treated sound through the engine, and under a freeze the colour-coded source frame
// holds while the playhead moves on.
TEST_F(PlaybackTest, GeneratedMovieWithSoundAndFreeze) {
  testing::MoviePlan plan;
  plan.width = 160;
  plan.height = 90;
  plan.frames = 250;  // ten seconds: the run ends long before the playhead wraps
  plan.audioChannels = 2;
  const QString path = dir.filePath("movie.mp4");
  ASSERT_EQ(testing::writeMovie(path, plan), QString());
  model->setFrameRenderer({});  // the engine's own frame call
  model->openVideo(QUrl::fromLocalFile(path));
  ASSERT_TRUE(spinUntil([&] { return model->audioPreviewAvailable(); }));
  Recipe r = Recipe::neutral();
  r.stutter = Stutter{1.5, 0.0};
  model->setRecipe(r);

  struct Shown {
    std::int64_t playhead, source;
  };
  std::vector<Shown> shown;
  int held = 0;  // pictures that kept the previous source while the playhead moved on
  QObject::connect(model.get(), &AppModel::playheadChanged, [&] {
    if (!model->playbackSession()) return;
    const Shown one{model->playhead(), testing::readFrameNumber(model->processed())};
    if (!shown.empty() && one.playhead > shown.back().playhead &&
        one.source == shown.back().source) {
      ++held;
    }
    shown.push_back(one);
  });
  model->startPlayback();
  const auto preview = model->audioPreview();
  ASSERT_TRUE(preview->isRunning());
  // A loaded machine shows fewer pictures: play until a hold has been seen.
  ASSERT_TRUE(spinUntil([&] { return model->playhead() >= 40 && shown.size() > 5 && held > 0; }))
      << shown.size() << " pictures, " << held << " held";
  const std::int64_t readFrame = preview->readFrame();
  model->stopPlayback();
  for (const Shown& one : shown) {
    EXPECT_EQ(one.source, stutterSourceFrame(one.playhead, 25, 250,
                                             StutterValues{1.5, 0.0, r.seed}))
        << one.playhead;
  }
  // The clock was the sound's.
  EXPECT_GE(readFrame, 40 * 48000 / 25);
}

}  // namespace
}  // namespace kinoro::app
