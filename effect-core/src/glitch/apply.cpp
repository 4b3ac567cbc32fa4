// The glitch module's entry: resolves the parameters, runs the stages in their fixed order
// and ends with the clamp. Every stage but the blocks changes only its own rows (the
// compression only its own row of blocks), so they run together, one band of rows per
// pool job; the blocks, which read other rows, split the work in two passes.

#include <algorithm>
#include <optional>

#include "glitch_run.h"
#include "kinoro/common/at_rest.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/glitch/glitch.h"
#include "kinoro/pipeline/detail/handoff.h"

namespace kinoro::glitch {

RowScratch& row_scratch(std::size_t W) {
  thread_local spare::ThreadCache<RowScratch> kept;
  RowScratch& scratch = kept.get();
  if (scratch.row.size() < W * 4) scratch.row.resize(W * 4);
  return scratch;
}

void last_row(const float* from, float* row, std::size_t W, const Plan& plan) {
  const float gain = plan.strobe_gain;
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    if (plan.strobe) {
      lanes::map_rgb<V>(from, row, W, [gain](auto v) __attribute__((always_inline)) {
        return lanes::clamp(v * gain, 0.0f, 1.0f);
      });
    } else {
      lanes::map_rgb<V>(from, row, W, [](auto v) __attribute__((always_inline)) { return lanes::clamp(v, 0.0f, 1.0f); });
    }
  });
}

void apply(ImageBuf& image, const GlitchParams& params, const ModuleCall& call,
           Handoff* handoff) {
  if (at_rest::amount_at_rest(call.amount)) return;
  if (params.is_neutral()) return;
  Context run;
  run.E = resolve(params);
  if (image.width < kMinSide || image.height < kMinSide) return;
  run.a = std::min(call.amount, kMaxAmount);
  run.seed = params.seed;
  run.F = static_cast<std::int32_t>(static_cast<std::uint32_t>(call.frame_index));
  run.T = call.time;
  run.W = image.width;
  run.H = image.height;
  run.Wf = static_cast<float>(run.W);
  run.Hf = static_cast<float>(run.H);

  // The plans depend on the parameters and the frame's size alone.
  std::optional<Painter> tear;
  plan_tear(run, tear);
  Plan plan;
  if (tear.has_value()) plan.tear = &*tear;
  plan_echo(run, plan);
  plan_sort(run, plan);
  plan_compression(run, plan);
  plan_posterize(run, plan);
  plan_seek(run, plan);
  plan_strobe(run, plan);
  const std::size_t band = plan.compress ? plan.block_edge : 1;

  // Stages 1 and 2 change each row from itself (and the split's rows); the blocks read
  // other rows, so with blocks the first two finish in a pass of their own, and without
  // they run at the start of each row of the pass that runs everything from the tear on.
  // Both passes take the rows in the split's chunks when it has them.
  const std::size_t W = run.W, H = run.H;
  float* data = image.data.data();
  Split split(image, run, band);
  std::optional<Painter> slices;
  plan_slices(run, slices);
  std::optional<Painter> blocks;
  plan_blocks(run, blocks);
  const auto first_stages = [&](float* row, std::size_t y, RowScratch& s) {
    if (split.on()) split.row(data, y, s);
    if (slices.has_value()) {
      const Segment* segs = slices->segments().data();
      apply_segments_row(row, W, segs + slices->row_begin(y), segs + slices->row_begin(y + 1),
                         s.row.data());
    }
  };
  const bool first_apart = blocks.has_value() && (split.on() || slices.has_value());
  if (first_apart) {
    const std::size_t chunk = std::max<std::size_t>(split.chunk_rows(), 1);
    pool::parallel_for_chunks(H, chunk, [&](std::size_t y0, std::size_t y1) {
      RowScratch& s = row_scratch(W);
      for (std::size_t y = y0; y < y1; ++y) first_stages(data + y * W * 4, y, s);
    });
  }
  if (blocks.has_value()) {
    split.release();  // done with; the blocks take their own copy
    apply_blocks(image, *blocks);
  }

  const std::size_t n_bands = H / band + (H % band != 0 ? 1 : 0);
  const Segment* tear_segs = plan.tear != nullptr ? plan.tear->segments().data() : nullptr;
  const auto run_band = [&](std::size_t j, RowScratch& s) {
    const std::size_t y0 = j * band;
    const std::size_t y1 = std::min(H, y0 + band);
    for (std::size_t y = y0; y < y1; ++y) {
      float* row = data + y * W * 4;
      if (!blocks.has_value()) first_stages(row, y, s);
      if (plan.tear != nullptr) {
        apply_segments_row(row, W, tear_segs + plan.tear->row_begin(y),
                           tear_segs + plan.tear->row_begin(y + 1), s.row.data());
      }
      if (!plan.echoes.empty()) echo_row(row, y, run, plan, s.row.data());
      if (plan.sort) sort_row(row, y, run, plan, s);
    }
    if (plan.compress) compress_band(data + y0 * W * 4, y1 - y0, run, plan, s);
    for (std::size_t y = y0; y < y1; ++y) {
      float* row = data + y * W * 4;
      if (plan.posterize) posterize_row(row, W, plan.posterize_q);
      const float* from = plan.seek ? seek_row(row, y, run, plan, s.row.data()) : row;
      last_row(from, row, W, plan);
    }
  };
  // The bands of the hand-off, each handed on by the job that finishes the last of its
  // rows, while they are still in the cache.
  if (handoff != nullptr) handoff->in_parts(band);
  // One band per job, or the split's chunks of bands when it runs in this pass.
  const std::size_t chunk = blocks.has_value() ? 0 : split.chunk_rows() / band;
  if (chunk <= 1) {
    pool::parallel_rows(n_bands, [&](std::size_t j) {
      run_band(j, row_scratch(W));
      if (handoff != nullptr) handoff->part_done(j);
    });
  } else {
    pool::parallel_for_chunks(n_bands, chunk, [&](std::size_t j0, std::size_t j1) {
      RowScratch& s = row_scratch(W);
      for (std::size_t j = j0; j < j1; ++j) {
        run_band(j, s);
        if (handoff != nullptr) handoff->part_done(j);
      }
    });
  }
}

ModuleForm form_of(const GlitchParams& params, const ModuleCall& call, std::size_t,
                   std::size_t) {
  return stream_form(params, call);
}

}  // namespace kinoro::glitch
