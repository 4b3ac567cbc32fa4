// The GPU as the pipeline's accelerator: the steps it runs, on the one picture it holds
// between take and give_back.

#include <type_traits>
#include <utility>
#include <variant>

#include "kinoro/gpu/gpu.h"

namespace kinoro::gpu {

bool Gpu::runs(const pipeline::DeviceStep&) const {
  // Basic tone, the encoding and grain all have kernels.
  return true;
}

bool Gpu::take(const ImageBuf& image) {
  held_.reset();  // never two pictures in device memory at once
  held_ = upload(image);
  return held_.has_value();
}

bool Gpu::run(const pipeline::DeviceStep& step) {
  if (!held_) return false;
  GpuImage& image = *held_;
  const bool done = std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, pipeline::ToneStep>) {
          return basic_tone(image, s.tone);
        } else if constexpr (std::is_same_v<S, pipeline::EncodeStep>) {
          return to_space(image, Space::Encoded);
        } else {
          static_assert(std::is_same_v<S, pipeline::GrainStep>, "a device step without its kernel");
          return grain(image, s.layer, s.call.frame_index, s.call.amount);
        }
      },
      step);
  // A failed step ends the render's use of the picture, which is never asked for back:
  // its device memory goes now rather than with the thread's next render.
  if (!done) held_.reset();
  return done;
}

std::optional<ImageBuf> Gpu::give_back() {
  if (!held_) return std::nullopt;
  // Let go of the picture however the copy ends (the host's memory may run out).
  const GpuImage image = std::move(*held_);
  held_.reset();
  return download(image);
}

}  // namespace kinoro::gpu
