#include "render_auto.h"

#include <optional>
#include <span>
#include <utility>

#include "gpu_switch.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/gpu/gpu.h"
#include "kinoro/pipeline/pipeline.h"

namespace kinoro::ffi {

ImageBuf render_at_auto(const ImageBuf& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  // The switch is read once per render.
  if (gpu::Gpu* gpu = thread_gpu_if_enabled()) {
    return pipeline::render_at(image, recipe, frame_index, fps, *gpu);
  }
  return pipeline::render_at(image, recipe, frame_index, fps);
}

ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  if (gpu::Gpu* gpu = thread_gpu_if_enabled()) {
    return pipeline::render_at(image, recipe, frame_index, fps, *gpu);
  }
  return pipeline::render_at(std::move(image), recipe, frame_index, fps);
}

ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps, const RowSink& sink) {
  if (gpu::Gpu* gpu = thread_gpu_if_enabled()) {
    ImageBuf result = pipeline::render_at(image, recipe, frame_index, fps, *gpu);
    result.to_space(Space::Encoded);
    const float* samples = result.data.data();
    const std::size_t row_len = result.width * 4;
    pool::parallel_rows(result.height, [&](std::size_t y) { sink(samples + y * row_len, y); });
    return result;
  }
  return pipeline::render_at(std::move(image), recipe, frame_index, fps, sink);
}

void render_into_auto(const BytesFrame& frame, const recipe::Recipe& recipe,
                      std::int64_t frame_index, float fps, const RowSink& sink) {
  const std::span<const std::uint8_t> bytes(frame.data, frame.len);
  const bool cpu = thread_gpu_if_enabled() == nullptr;
  if (cpu && frame.rows_apart &&
      pipeline::render_bytes_by_bands(frame.data, frame.stride, frame.width, frame.height,
                                      frame.bgra, recipe, frame_index, fps, sink)) {
    return;
  }
  const std::optional<pipeline::ByteSteps> steps =
      cpu ? pipeline::byte_steps(recipe, frame_index, fps) : std::nullopt;
  if (steps) {
    // Reading the frame and rendering it count as one render for the blocks they borrow
    // in turn (the source format's grid among them), so all of them are found again on
    // the next frame instead of being mapped afresh.
    const spare::RenderScope render;
    auto picture = pipeline::read_through_byte_steps(frame.width, frame.height, frame.stride,
                                                     bytes, frame.bgra, *steps, recipe);
    pipeline::render_at(std::move(picture).value(), recipe, frame_index, fps, sink, true);
  } else {
    auto picture = ImageBuf::from_packed8(frame.width, frame.height, frame.stride, bytes,
                                          frame.bgra);
    render_at_auto(std::move(picture).value(), recipe, frame_index, fps, sink);
  }
}

}  // namespace kinoro::ffi
