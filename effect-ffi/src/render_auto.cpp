#include "render_auto.h"

#include <optional>
#include <span>
#include <utility>

#include "gpu_switch.h"
#include "kinoro/common/pool.h"
#include "kinoro/gpu/gpu.h"
#include "kinoro/pipeline/pipeline.h"

namespace kinoro::ffi {

ImageBuf render_at_auto(const ImageBuf& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  // The switch is read once per render.
  if (gpu::Gpu* gpu = thread_gpu_if_enabled()) {
    return gpu->render_at(image, recipe, frame_index, fps);
  }
  return pipeline::render_at(image, recipe, frame_index, fps);
}

ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  if (gpu::Gpu* gpu = thread_gpu_if_enabled()) {
    return gpu->render_at(image, recipe, frame_index, fps);
  }
  return pipeline::render_at(std::move(image), recipe, frame_index, fps);
}

ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps, const RowSink& sink) {
  if (gpu::Gpu* gpu = thread_gpu_if_enabled()) {
    ImageBuf result = gpu->render_at(image, recipe, frame_index, fps);
    result.to_space(Space::Encoded);
    const float* samples = result.data.data();
    const std::size_t row_len = result.width * 4;
    pool::parallel_rows(result.height, [&](std::size_t y) { sink(samples + y * row_len, y); });
    return result;
  }
  return pipeline::render_at(std::move(image), recipe, frame_index, fps, sink);
}

ImageBuf render_at_auto(const BytesFrame& frame, std::vector<float>&& storage,
                        const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
                        const RowSink& sink) {
  const std::span<const std::uint8_t> bytes(frame.data, frame.len);
  const std::optional<pipeline::ByteSteps> steps =
      thread_gpu_if_enabled() == nullptr ? pipeline::byte_steps(recipe, frame_index, fps)
                                         : std::nullopt;
  if (!steps) {
    auto picture = ImageBuf::from_packed8(frame.width, frame.height, frame.stride, bytes,
                                          frame.bgra, std::move(storage));
    return render_at_auto(std::move(picture).value(), recipe, frame_index, fps, sink);
  }
  auto picture = ImageBuf::from_packed8(frame.width, frame.height, frame.stride, bytes,
                                        frame.bgra, std::move(storage), steps->tables());
  return pipeline::render_at(std::move(picture).value(), recipe, frame_index, fps, sink, true);
}

}  // namespace kinoro::ffi
