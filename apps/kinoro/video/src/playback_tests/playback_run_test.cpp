#include "kinoro/app/playback.h"

#include "kinoro/app/audio_preview.h"
#include "kinoro/app/testing/still_live_values.h"
#include "sine_wav.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace kinoro::app {
namespace {

using namespace std::chrono_literals;

// How a source stops giving pictures: it does not; each frame fails after its delay while
// the decoder works (a damaged file's frames); or each frame waits without getting on
// until it is cancelled (a drive that sleeps).
enum class Stop { never, fails, hangs };

// A video whose pictures come late: each frame() works for `delay` before its picture, and
// while it works its progress rises at every look, as a codec's does. A cancel ends the
// work at once with no picture, as a cancelled read does, so the next request starts
// again from nothing. After `pictures` pictures it stops as `stop` says.
class LateSource final : public VideoMedia {
 public:
  LateSource(std::chrono::milliseconds delay, Stop stop, int pictures, QString sound)
      : delay_(delay), stop_(stop), pictures_(pictures), sound_(std::move(sound)) {}
  double fps() const override { return 25; }
  std::int64_t frameCount() const override { return 100000; }
  double durationSeconds() const override { return 4000; }
  QSize size() const override { return QSize(8, 8); }
  bool hasAudio() const override { return !sound_.isEmpty(); }
  QUrl url() const override { return QUrl::fromLocalFile(sound_); }
  QImage frame(std::int64_t) override {
    std::unique_lock<std::mutex> hold(lock_);
    const int cancels = cancels_;
    const bool stopped = served_ >= pictures_;
    const bool hangs = stopped && stop_ == Stop::hangs;
    working_ = !hangs;
    const auto cancelled = [&] { return cancels_ != cancels; };
    if (hangs) {
      released_.wait(hold, cancelled);
    } else {
      released_.wait_for(hold, delay_, cancelled);
    }
    working_ = false;
    if (cancelled() || stopped) return QImage();
    ++served_;
    QImage picture(8, 8, QImage::Format_RGBA8888);
    picture.fill(Qt::gray);
    return picture;
  }
  void setPreviewLongSide(std::int64_t) override {}
  void cancel() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++cancels_;
    released_.notify_all();
  }
  std::uint64_t progress() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return working_ ? ++looks_ : looks_;
  }

 private:
  const std::chrono::milliseconds delay_;
  const Stop stop_;
  const int pictures_;
  const QString sound_;
  mutable std::mutex lock_;
  std::condition_variable released_;
  int cancels_ = 0;
  int served_ = 0;
  bool working_ = false;
  mutable std::uint64_t looks_ = 0;
};

// What a run showed before it was stopped, or before it gave up.
struct Shown {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::int64_t> frames;
  bool gaveUp = false;
  bool ended = false;
};

// Plays `video` (on its sound's clock when it has sound) with the watchdog's look and age
// shortened, until it has shown `pictures` pictures or ended by itself.
void play(const std::shared_ptr<VideoMedia>& video, int pictures, Shown& shown) {
  testing::StillLiveValues live("{}");
  std::shared_ptr<AudioPreview> audio;
  if (video->hasAudio()) {
    audio = AudioPreview::load(*video, [] { return makeNullAudioOutput(); });
    ASSERT_NE(audio, nullptr);
    audio->start(0);
  }
  PlaybackSetup setup = live.setup(video);
  setup.audio = audio;
  setup.render = [](const QImage& frame, const std::string&, std::int64_t, double,
                    std::int64_t) { return frame; };
  const auto note = [&shown](auto change) {
    {
      std::lock_guard<std::mutex> hold(shown.lock);
      change();
    }
    shown.changed.notify_all();
  };
  setup.publish = [&](PlaybackFrame out) { note([&] { shown.frames.push_back(out.frame); }); };
  setup.giveUp = [&] { note([&] { shown.gaveUp = true; }); };
  setup.finished = [&] { note([&] { shown.ended = true; }); };
  PlaybackTimings timings;
  timings.watchdogPeriod = 0.025;
  timings.watchdogAge = 0.1;
  PlaybackRun run(std::move(setup), timings);
  std::unique_lock<std::mutex> hold(shown.lock);
  // The deadline only catches a hang.
  EXPECT_TRUE(shown.changed.wait_for(hold, 60s, [&] {
    return shown.ended || static_cast<int>(shown.frames.size()) >= pictures;
  }));
  hold.unlock();
  // Stopped as the model stops it: a decode under way returns at once.
  run.stop();
  video->cancel();
  if (audio) audio->stop();
}

// Pictures that come late are shown, on the wall clock and on the sound's: one frame's
// time late, and far later than the watchdog's age, while the decoder works on them. Only
// a source that stops giving pictures ends playback: one whose frames fail, fast or
// slowly, or one that hangs until the watchdog cancels it.
TEST(PlaybackRunTest, SlowPicturesAreShownAndOnlyAStoppedSourceEndsPlayback) {
  QTemporaryDir dir;
  const QString sound = dir.filePath("sine.wav");
  ASSERT_TRUE(testing::writeSineWav(sound, 1, 48000, 30));
  const struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    bool withSound;
    Stop stop;
    int pictures;  // before it stops
  } cases[] = {
      {"a frame's time late", 40ms, false, Stop::never, INT_MAX},
      {"a frame's time late, with sound", 40ms, true, Stop::never, INT_MAX},
      {"three watchdog ages late", 300ms, false, Stop::never, INT_MAX},
      {"three watchdog ages late, with sound", 300ms, true, Stop::never, INT_MAX},
      {"frames fail at once", 0ms, false, Stop::fails, 1},
      {"frames fail a frame's time late, with sound", 40ms, true, Stop::fails, 1},
      {"frames fail three watchdog ages late", 300ms, false, Stop::fails, 1},
      {"the source hangs", 40ms, false, Stop::hangs, 1},
      {"the source hangs, with sound", 40ms, true, Stop::hangs, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto video =
        std::make_shared<LateSource>(c.delay, c.stop, c.pictures, c.withSound ? sound : QString());
    Shown shown;
    const bool stops = c.stop != Stop::never;
    play(video, stops ? INT_MAX : 3, shown);
    EXPECT_EQ(shown.gaveUp, stops);
    if (stops) {
      EXPECT_EQ(shown.frames.size(), static_cast<std::size_t>(c.pictures));
    } else {
      EXPECT_GE(shown.frames.size(), 3u);
    }
    // Each picture shown is a new frame of the clock.
    for (std::size_t i = 1; i < shown.frames.size(); ++i) {
      EXPECT_GT(shown.frames[i], shown.frames[i - 1]);
    }
  }
}

}  // namespace
}  // namespace kinoro::app
