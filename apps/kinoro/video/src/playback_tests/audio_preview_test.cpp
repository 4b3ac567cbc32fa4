#include "kinoro/app/audio_preview.h"

#include "kinoro.h"
#include "kinoro/app/testing/audio_preview_probe.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_source.h"
#include "sine_wav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace kinoro::app {

namespace {

using testing::FakeVideoMedia;
using testing::testSine;
using testing::writeSineWav;

// A factory look whose tape audio treats the sound.
std::string presetJSON(const char* id) {
  char* text = kn_recipe_from_preset(id, nullptr);
  std::string json = text ? text : "";
  kn_string_free(text);
  return json;
}
const std::string kTreated = presetJSON("vhs-clean-sp");

// An output that never starts.
class FailingOutput final : public AudioOutput {
 public:
  bool start(double, int, Render) override { return false; }
  void stop() override {}
  void setVolume(float) override {}
};

class AudioPreviewTest : public ::testing::Test {
 protected:
  std::shared_ptr<AudioPreview> preview(int channels, double seconds, double videoSeconds = -1) {
    const QString path = dir.filePath(QStringLiteral("sine%1_%2.wav").arg(channels).arg(seconds));
    if (!QFile::exists(path)) {
      EXPECT_TRUE(writeSineWav(path, channels, 48000, seconds));
    }
    FakeVideoMedia video(QSize(64, 36), 25, static_cast<std::int64_t>(25 * seconds), true);
    video.setUrl(QUrl::fromLocalFile(path));
    if (videoSeconds >= 0) video.setDurationSeconds(videoSeconds);
    return AudioPreview::load(video, [] { return makeNullAudioOutput(); });
  }
  // The window a preview makes for playing from the start.
  static AudioPreviewProbe::Window windowFromTheStart(AudioPreview& p) {
    AudioPreviewProbe probe(p);
    p.start(0);
    p.stop();
    probe.drain();
    return probe.window();
  }
  QTemporaryDir dir;
};

TEST_F(AudioPreviewTest, NoPreviewWithoutSound) {
  FakeVideoMedia silent(QSize(64, 36), 25, 50, false);
  EXPECT_EQ(AudioPreview::load(silent), nullptr);
  // Says it has sound, but the file holds none.
  FakeVideoMedia missing(QSize(64, 36), 25, 50, true);
  missing.setUrl(QUrl::fromLocalFile(dir.filePath("absent.wav")));
  EXPECT_EQ(AudioPreview::load(missing), nullptr);
}

TEST_F(AudioPreviewTest, WindowPlacementWithPreRoll) {
  struct Case {
    double startSecond;
    std::int64_t decodedFrom, lead, windowFrom;
  };
  for (const Case c : {Case{1, 0, 0, 0}, Case{10, 336000, 48000, 384000}}) {
    auto p = preview(2, 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frameCount(), 20 * 48000);
    AudioPreviewProbe probe(*p);
    p->start(c.startSecond);
    p->stop();
    probe.drain();
    const auto span = probe.decoded();
    EXPECT_EQ(span.start, c.decodedFrom) << c.startSecond;
    EXPECT_EQ(span.lead, c.lead);
    EXPECT_EQ(span.frames, 20 * 48000 - c.decodedFrom);
    const auto window = probe.window();
    EXPECT_EQ(window.start, c.windowFrom);
    EXPECT_EQ(window.frames, 20 * 48000 - c.windowFrom);
    // Untreated (no recipe yet): the file's own samples, exactly where they belong.
    for (std::int64_t f : {std::int64_t{0}, std::int64_t{12345}, window.frames - 1}) {
      for (int ch = 0; ch < 2; ++ch) {
        // The file's 16-bit value read as float (v / 32768), then kept in the 16-bit form.
        const auto stored = std::lround(testSine(ch, window.start + f, 48000) * 32767.0f);
        const std::int16_t expected = toSample16(static_cast<float>(stored) / 32768.0f);
        EXPECT_EQ(window.samples[static_cast<std::size_t>(f * 2 + ch)], expected);
      }
    }
  }
}

TEST_F(AudioPreviewTest, OneLoadPerKeyInFlight) {
  auto p = preview(1, 2);
  AudioPreviewProbe probe(*p);
  const auto release = probe.block();
  probe.requestWindow(10);
  probe.requestWindow(2880000 - 1);  // same sixty-second key
  EXPECT_EQ(probe.loadsStarted(), 1);
  probe.requestWindow(2880000);  // the next key
  EXPECT_EQ(probe.loadsStarted(), 2);
  release();
  probe.drain();
  probe.requestWindow(10);  // nothing in flight any more
  EXPECT_EQ(probe.loadsStarted(), 3);
  probe.drain();
}

TEST_F(AudioPreviewTest, TreatedWindowMatchesEngineFromTheSameFrame) {
  auto p = preview(2, 14);
  AudioPreviewProbe probe(*p);
  p->rebuild(kTreated);
  p->start(10);
  p->stop();
  probe.drain();
  const auto span = probe.decoded();
  ASSERT_EQ(span.start, 336000);
  const auto decoded = probe.decodedSamples();
  const auto window = probe.window();

  // The engine over the same decoded samples from the same absolute frame, in one block.
  std::vector<float> expected(decoded.size());
  std::transform(decoded.begin(), decoded.end(), expected.begin(), fromSample16);
  KNAudio* audio = kn_audio_create(kTreated.c_str(), 2, 48000.0f);
  ASSERT_NE(audio, nullptr);
  ASSERT_FALSE(kn_audio_is_neutral(audio));
  ASSERT_EQ(kn_audio_process(audio, expected.data(), expected.size() / 2, 336000), 0);
  kn_audio_free(audio);
  ASSERT_EQ(window.samples.size(), expected.size() - 48000 * 2);
  int changed = 0;
  for (std::size_t i = 0; i < window.samples.size(); ++i) {
    const std::int16_t want = toSample16(expected[i + 48000 * 2]);
    ASSERT_LE(std::abs(window.samples[i] - want), 1) << i;
    changed += window.samples[i] != decoded[i + 48000 * 2];
  }
  EXPECT_GT(changed, 1000);  // the recipe did treat the sound
}

TEST_F(AudioPreviewTest, NeutralOrRefusedRecipePlaysUntreated) {
  for (const std::string& json : {std::string("{}"), std::string("not json"), kTreated}) {
    auto p = preview(1, 3);
    AudioPreviewProbe probe(*p);
    p->rebuild(json);
    p->start(0);
    p->stop();
    probe.drain();
    const auto decoded = probe.decodedSamples();
    const auto window = probe.window();
    ASSERT_EQ(window.samples.size(), decoded.size());
    EXPECT_EQ(window.samples == decoded, json != kTreated) << json;
  }
}

TEST_F(AudioPreviewTest, RecipeChanges) {
  auto p = preview(1, 3);
  AudioPreviewProbe probe(*p);
  p->start(0);
  p->stop();
  probe.drain();
  const auto untreated = probe.window().samples;
  const std::int64_t g = probe.generation();

  p->rebuild("{}");  // a change of text: treated again (neutral, so the same sound)
  EXPECT_EQ(probe.generation(), g + 1);
  p->rebuild("{}");  // the same text: nothing happens
  EXPECT_EQ(probe.generation(), g + 1);

  // While stopped, a new recipe treats the decoded span again for the next start.
  p->rebuild(kTreated);
  const auto treated = probe.window().samples;
  EXPECT_NE(treated, untreated);
}

TEST_F(AudioPreviewTest, ResultsOfAnOlderGenerationAreDropped) {
  auto p = preview(1, 3);
  AudioPreviewProbe probe(*p);
  p->rebuild(kTreated);  // nothing decoded yet: only stores the recipe
  ASSERT_EQ(probe.generation(), 1);
  // A window load that began before the recipe change keeps nothing.
  EXPECT_FALSE(probe.ensureDecoded(0, 0));
  EXPECT_EQ(probe.decoded().frames, 0);
  EXPECT_TRUE(probe.ensureDecoded(0, 1));
  // A treatment overtaken by a newer change is not published.
  probe.bumpGeneration();
  probe.processDecoded(1);
  EXPECT_EQ(probe.window().frames, 0);
  probe.processDecoded(2);
  EXPECT_EQ(probe.window().frames, 3 * 48000);
}

TEST_F(AudioPreviewTest, RefillLoadsTheNextWindowBeforeTheEnd) {
  auto p = preview(1, 130);
  AudioPreviewProbe probe(*p);
  p->start(0);
  p->stop();
  probe.drain();
  ASSERT_EQ(probe.window().start, 0);
  ASSERT_EQ(probe.window().frames, 120 * 48000);
  // 100 s lies in the window but within its last 30 s: the refill asks for the window
  // starting two seconds before the play position.
  p->start(100);
  QElapsedTimer timer;
  timer.start();
  while (probe.window().start == 0 && timer.elapsed() < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  p->stop();
  probe.drain();
  // The tick reads the clock a little after 100 s.
  const auto window = probe.window();
  EXPECT_GE(window.start, 98 * 48000);
  EXPECT_LT(window.start, 100 * 48000);
  EXPECT_EQ(window.frames, 130 * 48000 - window.start);
  EXPECT_EQ(probe.decoded().start, window.start - 48000);
}

TEST_F(AudioPreviewTest, CallbackClockSilenceAndWrap) {
  auto p = preview(2, 2);
  AudioPreviewProbe probe(*p);
  p->start(0);
  p->stop();
  probe.drain();
  const std::int64_t n = p->frameCount();
  ASSERT_EQ(probe.window().frames, n);

  // Window being swapped: silence, the clock stands still.
  probe.setReadFrame(1000);
  std::vector<float> out(512 * 2, 7.0f);
  {
    std::lock_guard<std::mutex> hold(probe.bufferLock());
    std::thread([&] { p->render(out.data(), 512); }).join();
  }
  EXPECT_EQ(p->readFrame(), 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));

  // Across the end the clock wraps to 0 and the sound continues from the start.
  probe.setReadFrame(n - 10);
  p->render(out.data(), 30);
  EXPECT_EQ(p->readFrame(), 20);
  const auto window = probe.window();
  for (int k = 0; k < 30; ++k) {
    const std::int64_t f = k < 10 ? n - 10 + k : k - 10;
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(out[static_cast<std::size_t>(k * 2 + ch)],
                fromSample16(window.samples[static_cast<std::size_t>(f * 2 + ch)]));
    }
  }
}

TEST_F(AudioPreviewTest, ChannelLayouts) {
  auto mono = preview(1, 1);
  auto stereo = preview(2, 1);
  auto surround = preview(6, 1);
  ASSERT_TRUE(mono && stereo && surround);
  EXPECT_EQ(mono->channels(), 1);
  EXPECT_EQ(stereo->channels(), 2);
  EXPECT_EQ(surround->channels(), 2);
  AudioPreviewProbe probe(*surround);
  surround->start(0);
  surround->stop();
  probe.drain();
  const auto window = probe.window();
  ASSERT_EQ(window.frames, 48000);
  // The mix carries sound on both sides.
  double left = 0, right = 0;
  for (std::int64_t f = 0; f < window.frames; ++f) {
    left += std::abs(window.samples[static_cast<std::size_t>(f * 2)]);
    right += std::abs(window.samples[static_cast<std::size_t>(f * 2 + 1)]);
  }
  EXPECT_GT(left, 1000.0 * 48000 / 100);
  EXPECT_GT(right, 1000.0 * 48000 / 100);
}

TEST_F(AudioPreviewTest, FailingSinkFallsBackAndTheClockRuns) {
  const QString path = dir.filePath("fallback.wav");
  ASSERT_TRUE(writeSineWav(path, 2, 48000, 3));
  FakeVideoMedia video(QSize(64, 36), 25, 75, true);
  video.setUrl(QUrl::fromLocalFile(path));
  auto p = AudioPreview::load(video, [] { return std::make_unique<FailingOutput>(); });
  ASSERT_NE(p, nullptr);
  p->start(0.5);
  EXPECT_TRUE(p->isRunning());
  QElapsedTimer timer;
  timer.start();
  while (p->readFrame() <= 24000 + 4800 && timer.elapsed() < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(p->readFrame(), 24000 + 4800);
  p->stop();
  const std::int64_t stopped = p->readFrame();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(p->readFrame(), stopped);
}

// A generated movie whose first picture is at 0.5 s: the sound's frame 0 is the sound at
// that picture, and the AAC sound matches the sine it was made from.
TEST_F(AudioPreviewTest, GeneratedMovieSoundLinesUpWithItsFirstPicture) {
  struct Case {
    int channels;
    int expected;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{6, 2}}) {
    testing::MoviePlan plan;
    plan.width = 64;
    plan.height = 36;
    plan.frames = 75;
    plan.audioChannels = c.channels;
    plan.startSeconds = 0.5;
    const QString path = dir.filePath(QStringLiteral("movie%1.mp4").arg(c.channels));
    ASSERT_EQ(testing::writeMovie(path, plan), QString());
    auto video = VideoSource::open(QUrl::fromLocalFile(path), 64);
    ASSERT_NE(video, nullptr);
    auto p = AudioPreview::load(*video, [] { return makeNullAudioOutput(); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->channels(), c.expected);
    EXPECT_EQ(p->frameCount(), 3 * 48000);
    const auto window = windowFromTheStart(*p);
    ASSERT_EQ(window.start, 0);
    ASSERT_GE(window.frames, 2 * 48000);
    if (c.channels == 6) {
      // Mixed down: both sides carry sound.
      double left = 0, right = 0;
      for (std::int64_t f = 0; f < 48000; ++f) {
        left += std::abs(window.samples[static_cast<std::size_t>(f * 2)]);
        right += std::abs(window.samples[static_cast<std::size_t>(f * 2 + 1)]);
      }
      EXPECT_GT(left, 48000.0 * 100);
      EXPECT_GT(right, 48000.0 * 100);
      continue;
    }
    // The sine's sample i sounds at 0.5 s + i / rate; the first picture is at
    // startSeconds(), so the sound's frame f carries sample f + (startSeconds() - 0.5) * rate.
    // The best match over one second in the middle lies there, give or take the AAC
    // coder's own delay.
    const auto error = [&](std::int64_t shift) {  // root mean square
      double sum = 0;
      for (std::int64_t f = 24000; f < 72000; ++f) {
        for (int ch = 0; ch < c.channels; ++ch) {
          const double d = fromSample16(window.samples[static_cast<std::size_t>(f * c.channels + ch)]) -
                           testing::sineSample(ch, f + shift, 48000);
          sum += d * d;
        }
      }
      return std::sqrt(sum / (48000.0 * c.channels));
    };
    const auto expected = static_cast<std::int64_t>(std::llround((video->startSeconds() - 0.5) * 48000));
    std::int64_t best = 0;
    double bestError = 1e9;
    for (std::int64_t shift = expected - 100; shift <= expected + 100; ++shift) {
      const double e = error(shift);
      if (e < bestError) {
        bestError = e;
        best = shift;
      }
    }
    EXPECT_LT(bestError, 0.02) << c.channels;  // AAC noise; half a period off gives 0.25
    EXPECT_LE(std::abs(best - expected), 48) << c.channels;
  }
}

// A broadcast recording whose sound goes from 5.1 to stereo (or back, or to mono) between
// programmes: the window plays both programmes' sound, each on both sides.
TEST_F(AudioPreviewTest, SoundThatChangesItsChannelsMidwayPlaysThrough) {
  for (const auto& [before, after] : {std::pair{6, 2}, std::pair{2, 6}, std::pair{2, 1}}) {
    SCOPED_TRACE(std::to_string(before) + " to " + std::to_string(after));
    testing::MoviePlan first;
    first.width = 64;
    first.height = 36;
    first.frames = 25;
    first.audioChannels = before;
    testing::MoviePlan second = first;
    second.audioChannels = after;
    second.startSeconds = 1.2;
    const QString path = dir.filePath(QStringLiteral("broadcast%1%2.ts").arg(before).arg(after));
    ASSERT_EQ(testing::writeJoinedTransportStream(path, {first, second}), QString());
    auto video = VideoSource::open(QUrl::fromLocalFile(path), 64);
    auto p = AudioPreview::load(*video, [] { return makeNullAudioOutput(); });
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->channels(), std::min(before, 2));
    const auto window = windowFromTheStart(*p);
    ASSERT_EQ(window.start, 0);
    ASSERT_GE(window.frames, 2 * 48000);
    // A quarter of a second of each programme carries sound on every side.
    for (const std::int64_t from : {24000, 48000 + 24000}) {
      for (int ch = 0; ch < p->channels(); ++ch) {
        double level = 0;
        for (std::int64_t f = from; f < from + 12000; ++f) {
          level += std::abs(window.samples[static_cast<std::size_t>(f * p->channels() + ch)]);
        }
        EXPECT_GT(level, 12000.0 * 100) << from << " " << ch;
      }
    }
  }
}

// A recording whose sound breaks off for half a second (a lost signal) and comes back:
// the break stays silent and the sound after it plays with its pictures.
TEST_F(AudioPreviewTest, ABreakInTheTrackStaysSilent) {
  const testing::MoviePlan first{.width = 64, .height = 36, .frames = 25, .audioChannels = 2};
  testing::MoviePlan second = first;
  second.startSeconds = 1.5;
  const QString path = dir.filePath(QStringLiteral("break.ts"));
  ASSERT_EQ(testing::writeJoinedTransportStream(path, {first, second}), QString());
  auto video = VideoSource::open(QUrl::fromLocalFile(path), 64);
  auto p = AudioPreview::load(*video, [] { return makeNullAudioOutput(); });
  ASSERT_NE(p, nullptr);
  const auto window = windowFromTheStart(*p);
  ASSERT_EQ(window.start, 0);
  ASSERT_GE(window.frames, 2 * 48000);
  // The mean size of the samples from `seconds` on for a fifth of a second.
  const auto level = [&](double seconds) {
    double sum = 0;
    const auto from = static_cast<std::int64_t>(seconds * 48000) * 2;
    for (std::int64_t i = from; i < from + 48000 / 5 * 2; ++i) {
      sum += std::abs(window.samples[static_cast<std::size_t>(i)]);
    }
    return sum / (48000 / 5 * 2);
  };
  EXPECT_GT(level(0.5), 1000);
  EXPECT_LT(level(1.15), 10);
  EXPECT_GT(level(1.7), 1000);
}

TEST(AudioOutputTest, VolumeIsClamped) {
  EXPECT_EQ(clampedVolume(-0.5f), 0.0f);
  EXPECT_EQ(clampedVolume(0.3f), 0.3f);
  EXPECT_EQ(clampedVolume(1.7f), 1.0f);
  EXPECT_EQ(clampedVolume(std::nanf("")), 0.0f);
}

TEST(AudioOutputTest, SixteenBitForm) {
  struct Case {
    float in;
    std::int16_t out;
  };
  for (const Case c : {Case{0.0f, 0}, Case{1.0f, 32767}, Case{-1.0f, -32767}, Case{2.0f, 32767},
                       Case{-3.0f, -32767}, Case{0.5f, 16383}, Case{-0.5f, -16383},
                       Case{std::nanf(""), 0}}) {
    EXPECT_EQ(toSample16(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace kinoro::app
