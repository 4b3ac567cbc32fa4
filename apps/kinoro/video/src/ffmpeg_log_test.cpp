#include "kinoro/app/ffmpeg_log.h"

#include "kinoro/app/log.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kinoro::app {
namespace {

// A part of FFmpeg as the log sees it: an object whose first member is its class.
AVClass probeClass() {
  AVClass kind{};
  kind.class_name = "probe";
  kind.item_name = av_default_item_name;
  kind.version = LIBAVUTIL_VERSION_INT;
  return kind;
}
const AVClass kProbeClass = probeClass();
struct Probe {
  const AVClass* kind = &kProbeClass;
};

// Routes FFmpeg's messages to a sink of its own, at FFmpeg's own default level, with
// stderr going to a file while it lives; puts everything back at the end.
class RoutedLog {
 public:
  RoutedLog() {
    previousSink_ = setLogSink([this](std::string_view line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.emplace_back(line);
    });
    previousLevel_ = av_log_get_level();
    av_log_set_level(AV_LOG_INFO);
    EXPECT_TRUE(stderrFile_.open());
    std::fflush(stderr);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(stderrFile_.handle(), STDERR_FILENO);
    routeFfmpegLog();
  }
  ~RoutedLog() {
    av_log_set_callback(av_log_default_callback);
    std::fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    av_log_set_level(previousLevel_);
    setLogSink(std::move(previousSink_));
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // What reached stderr meanwhile.
  QByteArray stderrText() {
    std::fflush(stderr);
    QFile file(stderrFile_.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  LogSink previousSink_;
  int previousLevel_ = AV_LOG_INFO;
  QTemporaryFile stderrFile_;
  int savedStderr_ = -1;
};

// Each case: what FFmpeg writes, at which level, and the lines the application's log gets.
TEST(FfmpegLogTest, WarningsAndAboveReachTheLogAsWholeLines) {
  Probe probe;
  const struct {
    const char* what;
    int level;
    std::vector<const char*> pieces;
    std::vector<std::string> logged;
  } cases[] = {
      {"a panic", AV_LOG_PANIC, {"panic line\n"}, {"FFmpeg [probe]: panic line"}},
      {"a fatal error", AV_LOG_FATAL, {"fatal line\n"}, {"FFmpeg [probe]: fatal line"}},
      {"an error", AV_LOG_ERROR, {"error line\n"}, {"FFmpeg [probe]: error line"}},
      {"a warning", AV_LOG_WARNING, {"warning line\n"}, {"FFmpeg [probe]: warning line"}},
      {"information", AV_LOG_INFO, {"info line\n"}, {}},
      {"verbose", AV_LOG_VERBOSE, {"verbose line\n"}, {}},
      {"debugging", AV_LOG_DEBUG, {"debug line\n"}, {}},
      {"a warning with a flag above the level", AV_LOG_WARNING | (1 << 8), {"flagged\n"},
       {"FFmpeg [probe]: flagged"}},
      {"a line in pieces", AV_LOG_ERROR, {"co located ", "POCs ", "unavailable\n"},
       {"FFmpeg [probe]: co located POCs unavailable"}},
      {"two lines in a piece", AV_LOG_ERROR, {"first\nsecond\n"},
       {"FFmpeg [probe]: first", "FFmpeg [probe]: second"}},
      {"an empty line", AV_LOG_ERROR, {"\n"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoutedLog log;
    for (const char* piece : c.pieces) av_log(&probe, c.level, "%s", piece);
    EXPECT_EQ(log.lines(), c.logged);
    EXPECT_EQ(log.stderrText(), QByteArray());
  }
}

// The level FFmpeg is set to still holds: set to errors, warnings are left out.
TEST(FfmpegLogTest, FfmpegsOwnLevelStillHolds) {
  RoutedLog log;
  av_log_set_level(AV_LOG_ERROR);
  av_log(nullptr, AV_LOG_WARNING, "a quiet warning\n");
  av_log(nullptr, AV_LOG_ERROR, "a loud error\n");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"FFmpeg: a loud error"});
}

// A decoder's warning about each damaged packet is told the first time and at each
// tenfold count.
TEST(FfmpegLogTest, RepeatedWarningsAreCollapsed) {
  RoutedLog log;
  Probe probe;
  for (int i = 1; i <= 120; ++i) {
    av_log(&probe, AV_LOG_ERROR, "Invalid NAL unit size (%d > %d).\n", 1000 + i, i);
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "FFmpeg [probe]: Invalid NAL unit size (1001 > 1).",
                             "FFmpeg [probe]: Invalid NAL unit size (1010 > 10). (×10)",
                             "FFmpeg [probe]: Invalid NAL unit size (1100 > 100). (×100)"}));
}

// Threads writing lines in pieces at the same time each get their own line.
TEST(FfmpegLogTest, EachThreadsPiecesMakeItsOwnLine) {
  RoutedLog log;
  Probe probe;
  std::mutex lock;
  std::condition_variable turn;
  int step = 0;
  const auto waitFor = [&](int wanted) {
    std::unique_lock<std::mutex> hold(lock);
    turn.wait(hold, [&] { return step == wanted; });
  };
  const auto next = [&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++step;
    }
    turn.notify_all();
  };
  std::thread first([&] {
    av_log(&probe, AV_LOG_WARNING, "alpha %d", 1);
    next();
    waitFor(2);
    av_log(&probe, AV_LOG_WARNING, " one\n");
  });
  std::thread second([&] {
    waitFor(1);
    av_log(nullptr, AV_LOG_WARNING, "beta ");
    av_log(nullptr, AV_LOG_WARNING, "two\n");
    next();
  });
  first.join();
  second.join();
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"FFmpeg: beta two", "FFmpeg [probe]: alpha 1 one"}));
}

}  // namespace
}  // namespace kinoro::app
