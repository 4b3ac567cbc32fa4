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
  held_ = upload(image);
  return held_.has_value();
}

bool Gpu::run(const pipeline::DeviceStep& step) {
  if (!held_) return false;
  GpuImage& image = *held_;
  return std::visit(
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
}

std::optional<ImageBuf> Gpu::give_back() {
  if (!held_) return std::nullopt;
  std::optional<ImageBuf> out = download(*held_);
  held_.reset();
  return out;
}

}  // namespace kinoro::gpu
