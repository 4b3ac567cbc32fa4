#include "render_auto.h"

#include "gpu_switch.h"
#include <utility>

#include "kinoro/pipeline/pipeline.h"

namespace kinoro::ffi {

ImageBuf render_at_auto(const ImageBuf& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  // The switch is read once per render. No thread has a GPU context in this engine, so
  // both branches end in the CPU pipeline.
  const bool use_gpu = gpu_enabled() && thread_has_gpu();
  (void)use_gpu;
  return pipeline::render_at(image, recipe, frame_index, fps);
}

ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  const bool use_gpu = gpu_enabled() && thread_has_gpu();
  (void)use_gpu;
  return pipeline::render_at(std::move(image), recipe, frame_index, fps);
}

}  // namespace kinoro::ffi
