#pragma once
// Live playback of the open video: a playback thread that follows a clock (the sound
// preview's read position, or the wall clock), takes the frame due from the video,
// renders it only when something changed and hands the images over for publishing, and
// gives up when the video stops giving frames; and a watchdog thread that cancels the
// video's reading when the playback thread has been stuck for more than three seconds
// while the decode it waits in did not get on (VideoMedia::progress): a slow decode is
// left to finish.

#include "kinoro/app/audio_preview.h"
#include "kinoro/app/locked_box.h"
#include "kinoro/app/video_media.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

namespace kinoro::app {

// Renders one source frame with a recipe: the effect's frame index, the video's frame
// rate and the proxy long side. A null image when the engine fails. Any thread.
using FrameRenderer = std::function<QImage(const QImage& frame, const std::string& recipeJSON,
                                           std::int64_t frameIndex, double fps,
                                           std::int64_t proxyLongSide)>;

// Stutter freeze, jerk and seed.
using StutterValues = std::tuple<double, double, std::uint32_t>;

// What one pass hands to the main thread.
struct PlaybackFrame {
  std::int64_t frame = 0;
  QImage processed;             // null when not rendered or failed
  QImage original;              // null when not rendered or failed
  std::optional<double> fps;    // set when a measuring window closed in this pass
};

struct PlaybackSetup {
  std::int64_t startFrame = 0;
  std::shared_ptr<PlaybackSession> session;
  // The live values of the model; they outlive the run (the model joins its runs).
  const LockedBox<std::string>* recipeJSON = nullptr;
  const LockedBox<std::string>* compareMode = nullptr;
  LockedBox<std::optional<std::int64_t>>* seekRequest = nullptr;
  const LockedBox<StutterValues>* stutter = nullptr;
  // The sound whose read position is the clock; none: the wall clock, for the whole run.
  std::shared_ptr<AudioPreview> audio;
  std::shared_ptr<VideoMedia> video;
  std::string neutralJSON;
  std::int64_t proxyLongSide = 854;
  FrameRenderer render;
  // Posts run on the playback thread and are expected to hop to the main thread and
  // check the session there.
  std::function<void(PlaybackFrame)> publish;
  std::function<void()> giveUp;
  std::function<void()> finished;
};

// Timings of a run; tests keep the defaults.
struct PlaybackTimings {
  double idleSleep = 0.002;
  double missSleep = 0.005;
  // Frames the video could not give, in a row, that end the run: more than this many, or
  // any that fails once the first of them was asked for this many seconds ago (a damaged
  // or cut-short file can take long over each).
  int missesTolerated = 120;
  double missesLastAtMost = 1.0;
  double rateWindow = 0.5;
  double watchdogPeriod = 1.0;
  double watchdogAge = 3.0;
};

// One run: its two threads start at construction; the destructor stops the session and
// joins them.
class PlaybackRun {
 public:
  explicit PlaybackRun(PlaybackSetup setup, PlaybackTimings timings = {});
  ~PlaybackRun();
  PlaybackRun(const PlaybackRun&) = delete;
  PlaybackRun& operator=(const PlaybackRun&) = delete;

  // Marks the session stopped and wakes the watchdog; the threads end at their next check.
  void stop();
  // Both threads have ended (joining is then immediate).
  bool finished() const;
  const std::shared_ptr<PlaybackSession>& session() const { return setup_.session; }

 private:
  void playbackLoop();
  void watchdogLoop(std::weak_ptr<VideoMedia> video);
  bool sleepUnlessStopped(double seconds);

  PlaybackSetup setup_;
  PlaybackTimings timings_;
  LockedBox<double> heartbeat_;
  mutable std::mutex wakeLock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int ended_ = 0;  // guarded by wakeLock_
  std::thread watchdog_;
  std::thread playback_;
};

// Monotonic seconds.
double playbackClockSeconds();

// The frame shown at `seconds` of the sound clock: the whole part of frames / rate * fps.
std::int64_t audioClockFrame(std::int64_t readFrame, double sampleRate, double fps);

// The source frame for clock frame `frame`: the stutter clock's remapped time in frames,
// rounded half away from zero and clamped to the video, when freeze or jerk is above the
// threshold; else the frame itself.
std::int64_t stutterSourceFrame(std::int64_t frame, double fps, std::int64_t frameCount,
                                const StutterValues& stutter);

// "mm:ss:ff" below an hour, "hh:mm:ss:ff" from an hour on; the rate counts as at least 1.
std::string timecodeText(std::int64_t frame, double fps);

}  // namespace kinoro::app
