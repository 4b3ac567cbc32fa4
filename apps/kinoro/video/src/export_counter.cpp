/*
 * Counts finished frames under a lock and reports the first frame, the one that reaches the total,
 * and otherwise one frame whenever more than kInterval has passed since the last report.
 */
#include "kinoro/app/export_counter.h"

#include <algorithm>
#include <chrono>

namespace kinoro::app {

double ExportCounter::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// started_ is read through the member clock_, so clock_ has to be declared before it.
ExportCounter::ExportCounter(Clock clock) : clock_(std::move(clock)), started_(clock_()) {}

std::optional<ExportProgress> ExportCounter::advance(std::int64_t total) {
  std::lock_guard<std::mutex> hold(lock_);
  ++done_;
  const double now = clock_();
  // A count past the total is throttled like the others, so a low estimate causes no flood of
  // reports.
  if (lastReport_ && !(now - *lastReport_ > kInterval) && done_ != total) return std::nullopt;
  lastReport_ = now;
  ExportProgress progress;
  progress.framesDone = done_;
  progress.framesTotal = total;
  progress.fraction =
      total < 1 ? 0.0
                : std::min(static_cast<double>(done_) / static_cast<double>(total), 1.0);
  const double elapsed = now - started_;
  progress.framesPerSecond = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0.0;
  return progress;
}

}  // namespace kinoro::app
