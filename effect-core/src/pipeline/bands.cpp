#include "bands.h"

#include <span>

#include "kinoro/common/spare_pool.h"
#include "kinoro/pipeline/detail/handoff.h"

namespace kinoro::pipeline {
namespace {

// The steps of the plan's row tail, in order.
std::span<const Step> tail_steps(const Plan& plan) {
  return std::span<const Step>(plan.steps).last(plan.row_tail());
}

}  // namespace

void run_tail(const Plan& plan, float* rows, std::size_t y0, std::size_t y1) {
  for (const Step& step : tail_steps(plan)) {
    const RowsWork& work = step.module.form.rows;
    if (work) work(rows, y0, y1);
  }
}

bool tail_tells_reach(const Plan& plan) {
  for (const Step& step : tail_steps(plan)) {
    const ModuleForm& form = step.module.form;
    if (form.rows && !form.reach) return false;
  }
  return true;
}

ColumnSpan tail_reach(const Plan& plan, std::size_t width, std::size_t y0, std::size_t y1) {
  ColumnSpan span;
  for (const Step& step : tail_steps(plan)) {
    const ModuleForm& form = step.module.form;
    if (form.rows) span = span.joined(form.reach(y0, y1));
  }
  span.x1 = std::min(span.x1, width);
  return span.empty() ? ColumnSpan{} : span;
}

void tail_to_sink(const Plan& plan, const RowSink& sink, float* rows, std::size_t width,
                  std::size_t y0, std::size_t y1) {
  run_tail(plan, rows, y0, y1);
  for (std::size_t y = y0; y < y1; ++y) sink(rows + (y - y0) * width * 4, y);
}

void rows_over_frame(ImageBuf& image, const RowsWork& work) {
  if (!work) return;
  float* data = image.data.data();
  const std::size_t width = image.width;
  each_band(image.height, [&](std::size_t, std::size_t y0, std::size_t y1) {
    work(data + y0 * width * 4, y0, y1);
  });
}

void tail_over_frame(ImageBuf& image, const Plan& plan, const RowSink& sink) {
  float* data = image.data.data();
  const std::size_t width = image.width;
  each_band(image.height, [&](std::size_t, std::size_t y0, std::size_t y1) {
    tail_to_sink(plan, sink, data + y0 * width * 4, width, y0, y1);
  });
}

void stream_into_tail(const ModuleStep& step, ImageBuf& image, const Plan& plan,
                      const RowSink& sink) {
  // With one worker no worker is idle for the bands to fill, and among the module's
  // passes they would push its rows and tables out of the cache.
  if (pool::max_threads() < 2) {
    step.whole(image);
    tail_over_frame(image, plan, sink);
    return;
  }
  const std::size_t width = image.width;
  const auto tail = [&](float* rows, std::size_t y0, std::size_t y1) {
    tail_to_sink(plan, sink, rows, width, y0, y1);
  };
  Handoff handoff(image, kBand, tail);
  {
    // The planes the module keeps go back to the process's pool once it is done.
    const spare::KeptScope planes;
    step.form.stream(image, handoff);
  }
  bool left = false;
  for (std::size_t b = 0; b < handoff.bands(); ++b) left = left || handoff.times_handed(b) == 0;
  if (!left) return;
  float* data = image.data.data();
  each_band(image.height, [&](std::size_t b, std::size_t y0, std::size_t y1) {
    if (handoff.times_handed(b) == 0) tail(data + y0 * width * 4, y0, y1);
  });
}

}  // namespace kinoro::pipeline
