#pragma once
// Counts the frames an export has written and decides when progress is worth publishing:
// the first frame, then at most every 0.2 s, and exactly when the count reaches the total.

#include "kinoro/app/export_options.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace kinoro::app {

class ExportCounter {
 public:
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;
  static double steadySeconds();

  explicit ExportCounter(Clock clock = steadySeconds);

  // Counts one written frame; the progress to publish, or nothing. `done` may pass the
  // total, which is an estimate; the fraction then stays at 1. Any thread.
  std::optional<ExportProgress> advance(std::int64_t total);

 private:
  static constexpr double kInterval = 0.2;
  std::mutex lock_;
  Clock clock_;
  std::int64_t done_ = 0;
  double started_;
  // No report yet: the first frame is always published.
  std::optional<double> lastReport_;
};

}  // namespace kinoro::app
