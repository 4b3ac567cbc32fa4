/*
 * Tests how RepeatedLines thins out a stream of log lines that differ only in their numbers. Lines
 * go in through write, and a sink given to the constructor collects what is let through, which is
 * then compared with the expected list. One test does this on a single thread over a table of
 * cases, the other with several threads on one instance.
 */
#include "kinoro/app/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kinoro::app {
namespace {

// `count` lines made by `line` from their number, 1 on.
template <class Make>
std::vector<std::string> numbered(int count, Make line) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(line(i));
  return lines;
}

// The numbers change with i but the shape does not: 1 gives "(37 > 1)" and 10 gives "(370 > 10)",
// both counted as "(# > #)".
std::string nalSize(int i) {
  return "[h264] Invalid NAL unit size (" + std::to_string(i * 37) + " > " + std::to_string(i) +
         ").";
}

// Each case: the lines written in turn, and those told.
TEST(RepeatedLinesTest, TellsAShapeTheFirstTimeAndAtEachTenfoldCount) {
  std::vector<std::string> interleaved;
  for (int i = 1; i <= 10; ++i) {
    interleaved.push_back("missing picture in access unit with size " + std::to_string(i));
    interleaved.push_back("Error splitting the input into NAL units.");
  }
  // A repeat carries the text of the line that reached the count, so the tenth line is told with
  // its own numbers. After 1000 the next count told is 10000, so 1500 lines give four.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> told;
  } cases[] = {
      {"a line once", {"Reserved bit set."}, {"Reserved bit set."}},
      {"the same line nine times", numbered(9, [](int) { return std::string("x"); }), {"x"}},
      {"other numbers, the same shape",
       numbered(12, nalSize),
       {nalSize(1), nalSize(10) + " (×10)"}},
      {"two shapes in turn",
       interleaved,
       {"missing picture in access unit with size 1", "Error splitting the input into NAL units.",
        "missing picture in access unit with size 10 (×10)",
        "Error splitting the input into NAL units. (×10)"}},
      {"a thousand",
       numbered(1500, nalSize),
       {nalSize(1), nalSize(10) + " (×10)", nalSize(100) + " (×100)",
        nalSize(1000) + " (×1000)"}},
      {"words that differ are other shapes",
       {"size 1", "sizes 1", "size 2"},
       {"size 1", "sizes 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> told;
    // A new instance for each case, so the counts start from nothing.
    RepeatedLines lines([&told](std::string_view line) { told.emplace_back(line); });
    for (const std::string& line : c.lines) lines.write(line);
    EXPECT_EQ(told, c.told);
  }
}

// Threads writing the same shape at once are counted as one stream: each count is told
// once.
TEST(RepeatedLinesTest, ThreadsShareTheCounts) {
  // RepeatedLines calls its sink after letting go of its own lock, so several threads can be in
  // the sink at once and `told` needs a lock here.
  std::mutex lock;
  std::vector<std::string> told;
  RepeatedLines lines([&](std::string_view line) {
    std::lock_guard<std::mutex> hold(lock);
    told.emplace_back(line);
  });
  std::vector<std::thread> threads;
  // 8 threads of 500 lines make 4000 of one shape, which passes 1, 10, 100 and 1000 but not 10000.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&lines] {
      for (int i = 0; i < 500; ++i) {
        lines.write("Invalid NAL unit size (" + std::to_string(i) + ")");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Which thread's line reaches a count is up to timing, so only the suffix is compared, and
  // sorted, as the sink calls may also come out of order.
  std::vector<std::string> counts;
  for (const std::string& line : told) {
    const auto open = line.rfind("(×");
    counts.push_back(open == std::string::npos ? "first" : line.substr(open));
  }
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::string>{"(×10)", "(×100)", "(×1000)", "first"}));
}

}  // namespace
}  // namespace kinoro::app
