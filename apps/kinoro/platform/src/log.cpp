#include "kinoro/app/log.h"

#include <syslog.h>

#include <string>

namespace kinoro::app {

namespace {
LogSink& sink() {
  static LogSink current;
  return current;
}

// Shapes remembered at most; past them the counts start again, so a stream of lines that
// never repeat cannot grow the table without end.
constexpr std::size_t kShapesKept = 1024;

// The line with every run of digits as one '#'.
std::string shapeOf(std::string_view line) {
  std::string shape;
  shape.reserve(line.size());
  bool inNumber = false;
  for (const char c : line) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) shape += c;
    else if (!inNumber) shape += '#';
    inNumber = digit;
  }
  return shape;
}
}  // namespace

void logLine(std::string_view line) {
  if (const LogSink& s = sink()) {
    s(line);
    return;
  }
  const std::string text(line);
  syslog(LOG_NOTICE, "%s", text.c_str());
}

LogSink setLogSink(LogSink next) {
  LogSink previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

RepeatedLines::RepeatedLines(LogSink out) : out_(std::move(out)) {}

void RepeatedLines::write(std::string_view line) {
  std::uint64_t seen = 0;
  bool tell = false;
  {
    std::string shape = shapeOf(line);
    std::lock_guard<std::mutex> hold(lock_);
    if (counts_.size() >= kShapesKept && !counts_.contains(shape)) counts_.clear();
    Count& count = counts_[std::move(shape)];
    seen = ++count.seen;
    tell = seen == 1 || seen == count.nextTold;
    if (seen == count.nextTold) count.nextTold *= 10;
  }
  if (!tell) return;
  if (seen == 1) {
    out_(line);
  } else {
    out_(std::string(line) + " (×" + std::to_string(seen) + ")");
  }
}

}  // namespace kinoro::app
