// The routes an 8-bit frame's render may take, chosen from its plan: a copy, the tone from
// bytes to bytes, the band route (the byte steps and a row tail, band by band), the byte
// steps then the rest of the render, or the frame unpacked and rendered whole (the route
// with a device).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bands.h"
#include "byte_read.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/tone/tone.h"
#include "plan.h"
#include "render.h"
#include "routes.h"

namespace kinoro::pipeline {
namespace {

// What each byte of an 8-bit pixel becomes when its sample is read through a frame's
// tables and packed again unchanged, by place in the pixel: the functions the render
// itself reads and packs with, on a row whose pixel b holds byte b at every place.
struct ByteMaps {
  std::uint8_t at[4][256];
  bool same = true;  // every byte comes back as it was

  ByteMaps(const ImageBuf::ByteTables& tables, bool bgra) {
    std::uint8_t row[256 * 4];
    for (std::size_t b = 0; b < 256; ++b) std::memset(row + 4 * b, static_cast<int>(b), 4);
    float samples[256 * 4];
    ImageBuf::read_packed8_row(row, 256, bgra, &tables, samples);
    std::uint8_t out[256 * 4];
    ImageBuf::write_packed8_row(samples, 256, out, bgra);
    for (std::size_t b = 0; b < 256; ++b) {
      for (std::size_t k = 0; k < 4; ++k) {
        at[k][b] = out[4 * b + k];
        same = same && at[k][b] == b;
      }
    }
  }

  // Pixels x0..x1 − 1 of a row, from `in` to `out` (which may be the same row).
  void copy(const std::uint8_t* in, std::uint8_t* out, std::size_t x0, std::size_t x1) const {
    if (x1 <= x0) return;
    if (same) {
      if (in != out) std::memcpy(out + 4 * x0, in + 4 * x0, 4 * (x1 - x0));
      return;
    }
    for (std::size_t i = 4 * x0; i < 4 * x1; i += 4) {
      for (std::size_t k = 0; k < 4; ++k) out[i + k] = at[k][in[i + k]];
    }
  }
};

}  // namespace

bool render_band_route(const Plan& plan, const std::uint8_t* bytes, std::size_t stride,
                       std::size_t width, std::size_t height, bool bgra, const RowSink& sink,
                       const PackedOut* packed) {
  // The byte steps, then modules that all work on rows alone; a band is read on its own,
  // so no step may resample the frame as it is read.
  const std::size_t prefix = plan.byte_prefix();
  if (prefix == 0 || prefix + plan.row_tail() != plan.steps.size()) return false;
  const auto resamples = [](const Step& step) { return step.read == ByteRead::grid; };
  if (std::any_of(plan.steps.begin(), plan.steps.begin() + static_cast<std::ptrdiff_t>(prefix),
                  resamples)) {
    return false;
  }
  const std::optional<ByteSteps> steps = byte_steps(plan);
  if (!steps) return false;
  // Rows read as read_through_byte_steps reads them.
  const ByteStepsRows steps_rows(*steps, *plan.recipe);
  const ImageBuf::RowReader read = steps_rows.reader();
  const std::size_t row_len = width * 4;
  // Bands worked on only where their modules reach, when the sink packs bytes and the
  // byte steps are tables alone; the rest of each band goes from byte to byte.
  const bool by_reach = packed != nullptr && !steps->tone_rest && tail_tells_reach(plan);
  const std::optional<ByteMaps> maps =
      by_reach ? std::optional<ByteMaps>(std::in_place, steps->tables(), bgra) : std::nullopt;
  each_band(height, [&](std::size_t, std::size_t y0, std::size_t y1) {
    thread_local spare::ThreadCache<spare::Vector<float>> kept_rows;
    spare::Vector<float>& rows = kept_rows.get();
    rows.resize(kBand * row_len);
    const auto row = [&](std::size_t y) { return rows.data() + (y - y0) * row_len; };
    if (!maps) {
      for (std::size_t y = y0; y < y1; ++y) read.fn(read.ctx, bytes + y * stride, width, bgra, row(y));
      tail_to_sink(plan, sink, rows.data(), width, y0, y1);
      return;
    }
    // Where the tail reaches nothing (x0 = x1 = 0), the maps take the whole row.
    const ColumnSpan span = tail_reach(plan, width, y0, y1);
    for (std::size_t y = y0; y < y1; ++y) {
      const std::uint8_t* in = bytes + y * stride;
      std::uint8_t* out = packed->dst + y * packed->stride;
      maps->copy(in, out, 0, span.x0);
      maps->copy(in, out, span.x1, width);
      if (!span.empty()) {
        read.fn(read.ctx, in + 4 * span.x0, span.x1 - span.x0, bgra, row(y) + 4 * span.x0);
      }
    }
    if (span.empty()) return;
    run_tail(plan, rows.data(), y0, y1);
    for (std::size_t y = y0; y < y1; ++y) {
      ImageBuf::write_packed8_row(row(y) + 4 * span.x0, span.x1 - span.x0,
                                  packed->dst + y * packed->stride + 4 * span.x0, bgra);
    }
  });
  return true;
}

void render_packed8_at(const PackedFrames& frames, const recipe::Recipe& recipe,
                       std::int64_t frame_index, float fps, Accelerator* device) {
  const spare::CallScope call;
  const std::size_t width = frames.width;
  const std::size_t height = frames.height;
  const Plan plan = plan_of(recipe, frame_index, fps, width, height);
  // A render that leaves the frame as it is turns bytes back into the same bytes (a byte
  // survives the trip to a float and back exactly), so the frame is copied row by row;
  // frames that overlap without being the same take the full render.
  if (plan.passes_through() && frames.rows_apart) {
    if (frames.src == frames.dst && frames.src_stride == frames.dst_stride) return;
    for (std::size_t y = 0; y < height; ++y) {
      std::memcpy(frames.dst + y * frames.dst_stride, frames.src + y * frames.src_stride,
                  width * 4);
    }
    return;
  }
  // A render that only tones goes from bytes to bytes without a float picture.
  if (plan.tone_only() && frames.rows_apart) {
    tone::apply_basic_tone_bytes(frames.src, frames.src_stride, frames.dst, frames.dst_stride,
                                 width, height, frames.bgra, recipe.basicTone);
    return;
  }
  // Each row of the result is written out as soon as it is final.
  const auto pack = [&](const float* row, std::size_t y) {
    ImageBuf::write_packed8_row(row, width, frames.dst + y * frames.dst_stride, frames.bgra);
  };
  const RowSink sink = RowSink::of(pack);
  const std::span<const std::uint8_t> bytes(frames.src, frames.src_len);
  if (device == nullptr) {
    const PackedOut packed{frames.dst, frames.dst_stride};
    if (frames.rows_apart && render_band_route(plan, frames.src, frames.src_stride, width,
                                               height, frames.bgra, sink, &packed)) {
      return;
    }
    if (const std::optional<ByteSteps> steps = byte_steps(plan)) {
      // Reading the frame and rendering it count as one render for the blocks they borrow
      // in turn (the source format's grid among them), so all of them are found again on
      // the next frame instead of being mapped afresh.
      const spare::RenderScope render;
      auto picture = read_through_byte_steps(width, height, frames.src_stride, bytes,
                                             frames.bgra, *steps, recipe);
      render_planned(std::move(picture).value(), plan, plan.byte_prefix(), sink);
      return;
    }
  }
  auto picture = ImageBuf::from_packed8(width, height, frames.src_stride, bytes, frames.bgra);
  if (device != nullptr) {
    render_planned(picture.value(), plan, *device, &sink);
  } else {
    render_planned(std::move(picture).value(), plan, 0, sink);
  }
}

}  // namespace kinoro::pipeline
