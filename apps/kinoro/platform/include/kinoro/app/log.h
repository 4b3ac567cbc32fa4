#pragma once
// The application's log lines. They go to the system log unless a sink is set (tests
// set one to see the lines). A line speaks the interface language in force when it is
// written: its writer picks the Russian or English words then (L::text), as for any other
// text; what a library reports (a system or FFmpeg reason) stays in its own words.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kinoro::app {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line. Any thread.
void logLine(std::string_view line);
// Replaces where lines go and returns the previous sink; an empty sink means the system
// log. Not to be called while other threads log.
LogSink setLogSink(LogSink sink);

// Lines that come again and again in the same shape, told with a count instead of each
// time: a line goes on to `out` the first time its shape comes, and again, ending in
// " (×N)", when N lines of that shape have come and N is 10, 100, 1000 and so on. Lines
// that differ only in their numbers have the same shape (a decoder's warning about each
// damaged packet names the packet's sizes). Any thread.
class RepeatedLines {
 public:
  explicit RepeatedLines(LogSink out);
  void write(std::string_view line);

 private:
  struct Count {
    std::uint64_t seen = 0;
    std::uint64_t nextTold = 10;
  };
  LogSink out_;
  std::mutex lock_;  // guards counts_; `out_` is called outside it
  std::unordered_map<std::string, Count> counts_;
};

}  // namespace kinoro::app
