#include "render_auto.h"

#include <utility>

#include "gpu_switch.h"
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
    return pipeline::render_at(std::move(image), recipe, frame_index, fps, sink, *gpu);
  }
  return pipeline::render_at(std::move(image), recipe, frame_index, fps, sink);
}

void render_packed8_auto(const pipeline::PackedFrames& frames, const recipe::Recipe& recipe,
                         std::int64_t frame_index, float fps) {
  pipeline::render_packed8_at(frames, recipe, frame_index, fps, thread_gpu_if_enabled());
}

}  // namespace kinoro::ffi
