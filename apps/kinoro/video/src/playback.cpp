/*
 * Works out which picture of a video belongs to a moment and plays a video on two threads. The
 * playback thread picks a frame from the sound's position or the steady clock, fetches it, renders
 * it and publishes it. The watchdog thread cancels a read when the heartbeat, which both threads
 * renew, has grown too old. Stopping sets the session's state and a flag under the wake lock, so
 * that a sleeping thread wakes at once. The destructor joins both threads, so it must not run on
 * either, for instance inside a callback.
 */
#include "kinoro/app/playback.h"

#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/thread_priority.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace kinoro::app {
namespace {
// x rounded half away from zero, clamped to lo...hi.
std::int64_t roundClamped(double x, std::int64_t lo, std::int64_t hi) {
  const double r = std::round(x);
  // Written as a negation so that NaN gives lo. Both limits are tested before the cast, which is
  // undefined for a value outside the integer's range.
  if (!(r > static_cast<double>(lo))) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(r);
}
}  // namespace

double playbackClockSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t audioClockFrame(std::int64_t readFrame, double sampleRate, double fps) {
  if (!(sampleRate > 0)) return 0;
  const double x = static_cast<double>(readFrame) / sampleRate * fps;
  if (!(x > 0)) return 0;
  // Stays below the largest 64-bit value (about 9.22e18), past which the cast would be undefined.
  if (x >= 9.0e18) return static_cast<std::int64_t>(9.0e18);
  return static_cast<std::int64_t>(x);
}

std::int64_t stutterSourceFrame(std::int64_t frame, double fps, std::int64_t frameCount,
                                const StutterValues& stutter) {
  const auto [freeze, jerk, seed] = stutter;
  if (!(fps > 0) || !StutterClock::acts(freeze, jerk)) return frame;
  const double time = static_cast<double>(frame) / fps;
  const double remapped = StutterClock::remap(time, freeze, jerk, seed);
  // An empty video makes the upper limit 0, not -1, so the limits never cross.
  return roundClamped(fps * remapped, 0, std::max<std::int64_t>(0, frameCount - 1));
}

// At 25 fps frame 1530 gives 61 whole seconds and 1530 % 25 = 5, so the text is "01:01:05". The
// hours field appears from 3600 seconds on.
std::string timecodeText(std::int64_t n, double fps) {
  const double r = std::max(fps, 1.0);
  const auto s = static_cast<std::int64_t>(static_cast<double>(n) / r);
  const auto whole = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::llround(r)));
  const std::int64_t ff = n % whole;
  char text[64];
  if (s < 3600) {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>((s % 3600) / 60),
                  static_cast<long long>(s % 60), static_cast<long long>(ff));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(s / 3600), static_cast<long long>((s % 3600) / 60),
                  static_cast<long long>(s % 60), static_cast<long long>(ff));
  }
  return text;
}

// ---- A run ----

PlaybackRun::PlaybackRun(PlaybackSetup setup, PlaybackTimings timings)
    : setup_(std::move(setup)), timings_(timings), heartbeat_(playbackClockSeconds()) {
  watchdog_ = std::thread([this, video = std::weak_ptr<VideoMedia>(setup_.video)] {
    watchdogLoop(video);
  });
  playback_ = std::thread([this] { playbackLoop(); });
}

PlaybackRun::~PlaybackRun() {
  stop();
  if (playback_.joinable()) playback_.join();
  if (watchdog_.joinable()) watchdog_.join();
}

void PlaybackRun::stop() {
  // The session stops before the flag is set: a sleeper woken by the flag then asks the session
  // and must find it stopped, or it would run another pass.
  if (setup_.session) setup_.session->stop();
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    // Set under the lock, so a thread about to wait cannot miss the wake-up between its test and
    // its sleep.
    stopping_ = true;
  }
  wake_.notify_all();
}

bool PlaybackRun::finished() const {
  std::lock_guard<std::mutex> hold(wakeLock_);
  // Each loop adds one as its last step, so two means that both have ended.
  return ended_ == 2;
}

bool PlaybackRun::sleepUnlessStopped(double seconds) {
  std::unique_lock<std::mutex> hold(wakeLock_);
  wake_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return stopping_; });
  return !setup_.session->stopped();
}

void PlaybackRun::watchdogLoop(std::weak_ptr<VideoMedia> video) {
  pthread_setname_np(pthread_self(), "kinoro.watchdog");
  if (!setup_.session->stopped()) {
    std::uint64_t progress = 0;
    if (const std::shared_ptr<VideoMedia> v = video.lock()) progress = v->progress();
    while (sleepUnlessStopped(timings_.watchdogPeriod)) {
      const double now = playbackClockSeconds();
      const std::shared_ptr<VideoMedia> v = video.lock();
      if (v) {
        // A decode that got on since the last look is slow, not stuck: cancelling it would
        // throw its work away, and its fresh reader's work as well, however long each takes.
        const std::uint64_t seen = v->progress();
        if (seen != progress) heartbeat_.set(now);
        progress = seen;
      }
      // The playback thread may have renewed the heartbeat after `now` was read; the difference is
      // then negative and nothing is cancelled.
      if (now - heartbeat_.get() > timings_.watchdogAge) {
        // A decode has hung: cancelling the reading makes it return, and the source
        // starts a fresh reader on the next request.
        if (v) v->cancel();
        // Starts the age afresh, so the next look does not cancel the new reader at once.
        heartbeat_.set(now);
      }
      if (setup_.session->stopped()) break;
    }
  }
  std::lock_guard<std::mutex> hold(wakeLock_);
  ++ended_;
}

void PlaybackRun::playbackLoop() {
  // The raise is best effort: without the right to it the thread runs at the normal
  // priority, and the model has stepped its render queues down instead.
  pthread_setname_np(pthread_self(), "kinoro.playback");
  raiseThisThread(kPriorityLead);
  PlaybackSetup& s = setup_;
  VideoMedia& video = *s.video;
  const double fps = video.fps();
  const std::int64_t frameCount = video.frameCount();
  double anchorTime = playbackClockSeconds();
  std::int64_t anchorFrame = s.startFrame;
  std::int64_t lastFrame = -1;
  std::string lastRecipe;
  std::string lastCompare;
  int misses = 0;
  double missingSince = 0;  // when the first frame of the misses in a row was asked for
  int windowCount = 0;
  double windowStart = anchorTime;
  bool gaveUp = false;

  while (!s.session->stopped()) {
    const double now = playbackClockSeconds();
    if (const std::optional<std::int64_t> seek = s.seekRequest->get()) {
      s.seekRequest->set(std::nullopt);
      // Makes a seek to the frame already showing publish it again.
      lastFrame = -1;
      anchorTime = now;
      anchorFrame = *seek;
    }
    std::int64_t frame = 0;
    if (s.audio) {
      frame = audioClockFrame(s.audio->readFrame(), s.audio->sampleRate(), fps);
    } else {
      const double ahead = (now - anchorTime) * fps;
      // Anchored at frame 100 with 25 fps, half a second later 12.5 is cut to 12 and frame 112 is
      // due. With sound the anchor plays no part.
      frame = anchorFrame + (ahead > 0 ? static_cast<std::int64_t>(ahead) : 0);
    }
    if (frame >= frameCount) {
      frame = 0;
      anchorFrame = 0;
      anchorTime = now;
    }
    std::string recipe = s.recipeJSON->get();
    std::string compare = s.compareMode->get();
    if (frame == lastFrame && recipe == lastRecipe && compare == lastCompare) {
      // Having nothing new to show is not a hang, so the heartbeat is kept fresh.
      heartbeat_.set(now);
      if (!sleepUnlessStopped(timings_.idleSleep)) break;
      continue;
    }
    // The remap changes only which picture is fetched; rendering and the published number keep
    // `frame`.
    const std::int64_t sourceFrame = stutterSourceFrame(frame, fps, frameCount, s.stutter->get());
    const QImage picture = video.frame(sourceFrame);
    if (picture.isNull()) {
      if (misses == 0) missingSince = now;
      // With 3 misses tolerated, the fourth in a row gives up, or an earlier one once the time
      // limit is reached. The clock is read again because the fetch itself may have been long.
      if (misses >= timings_.missesTolerated ||
          playbackClockSeconds() - missingSince >= timings_.missesLastAtMost) {
        gaveUp = true;
        break;
      }
      ++misses;
      if (!sleepUnlessStopped(timings_.missSleep)) break;
      continue;
    }
    heartbeat_.set(playbackClockSeconds());
    lastFrame = frame;
    PlaybackFrame out;
    out.frame = frame;
    if (compare == "original") {
      out.original = s.render(picture, s.neutralJSON, frame, fps, s.proxyLongSide);
    } else {
      out.processed = s.render(picture, recipe, frame, fps, s.proxyLongSide);
      if (compare == "split") out.original = s.render(picture, s.neutralJSON, frame, fps, s.proxyLongSide);
    }
    ++windowCount;
    const double after = playbackClockSeconds();
    if (after - windowStart > timings_.rateWindow) {
      // Only the frame that closes a window carries a rate: 13 pictures in 0.52 s give 25.
      out.fps = windowCount / (after - windowStart);
      windowStart = after;
      windowCount = 0;
    }
    s.publish(std::move(out));
    if (s.session->stopped()) break;
    // These are the texts read at the start of the pass, so a change made during rendering still
    // differs on the next one.
    lastRecipe = std::move(recipe);
    lastCompare = std::move(compare);
    misses = 0;
  }
  // Both callbacks run on this thread without the wake lock, and before the count goes up, so
  // finished() turns true only after they return.
  if (gaveUp) s.giveUp();
  s.finished();
  std::lock_guard<std::mutex> hold(wakeLock_);
  ++ended_;
}

}  // namespace kinoro::app
