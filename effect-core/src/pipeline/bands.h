#pragma once
// The band executor. A band is kBand rows of the frame, the unit in which the render
// finishes rows and passes them on: the module steps at the end that work on rows alone
// (the plan's row tail) run on each band, and the band goes on to the sink, while its
// rows are still in the cache. A stream module before the tail hands its bands on as it
// finishes them (Handoff); every band it leaves, and with one worker all of them, go on
// after it.

#include <algorithm>
#include <cstddef>

#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/row_sink.h"
#include "plan.h"
#include "steps.h"

namespace kinoro::pipeline {

// Rows of a band: a band of a wide frame still sits in the second-level cache.
inline constexpr std::size_t kBand = 16;

// fn(b, y0, y1) for every band b of a frame `height` rows high (rows y0..y1 − 1), one
// pool job each.
template <class F>
void each_band(std::size_t height, F&& fn) {
  pool::parallel_rows((height + kBand - 1) / kBand, [&](std::size_t b) {
    const std::size_t y0 = b * kBand;
    fn(b, y0, std::min(height, y0 + kBand));
  });
}

// Rows y0..y1 − 1 of a frame, held one after another at `rows`, through the plan's row
// tail.
void run_tail(const Plan& plan, float* rows, std::size_t y0, std::size_t y1);
// Whether every module of the plan's row tail that works tells its reach
// (ModuleForm::reach), and the columns the tail reaches on rows y0..y1 − 1 of a frame
// `width` pixels wide where it does (within the frame; none is {0, 0}).
bool tail_tells_reach(const Plan& plan);
ColumnSpan tail_reach(const Plan& plan, std::size_t width, std::size_t y0, std::size_t y1);
// Rows y0..y1 − 1 of a frame `width` pixels wide, held one after another at `rows`,
// through the plan's row tail and on to the sink.
void tail_to_sink(const Plan& plan, const RowSink& sink, float* rows, std::size_t width,
                  std::size_t y0, std::size_t y1);

// A module's work on rows over the whole working image in place, band by band.
void rows_over_frame(ImageBuf& image, const RowsWork& work);
// The plan's row tail and the sink over the whole working image, band by band: every
// band goes through all of the tail's steps and on to the sink while it is in the cache,
// the frame read once for them all.
void tail_over_frame(ImageBuf& image, const Plan& plan, const RowSink& sink);
// The stream module of `step` on the working image, its bands through the plan's row
// tail and on to the sink: with several workers the module hands them on as it finishes
// them, and those it leaves go after it; with one, the module runs on its own and every
// band goes after it.
void stream_into_tail(const ModuleStep& step, ImageBuf& image, const Plan& plan,
                      const RowSink& sink);

}  // namespace kinoro::pipeline
