// A render with basic tone, the encoding and grain on the device and every other step on
// the CPU, in the CPU pipeline's order. The picture crosses between host and device only
// when the next step needs the other side.

#include <utility>
#include <variant>

#include "kinoro/gpu/gpu.h"
#include "kinoro/pipeline/active_modules.h"
#include "kinoro/pipeline/pipeline.h"

namespace kinoro::gpu {

std::optional<ImageBuf> Gpu::render_steps(const ImageBuf& image, const recipe::Recipe& recipe,
                                          std::int64_t frame_index, float fps) {
  std::optional<GpuImage> on_device;
  {
    // Decoded on the CPU, as the CPU pipeline decodes; the host copy goes once uploaded.
    const ImageBuf linear = image.in_space(Space::Linear);
    on_device = upload(linear);
  }
  if (!on_device || !basic_tone(*on_device, recipe.basicTone) ||
      !to_space(*on_device, Space::Encoded)) {
    return std::nullopt;
  }
  // The picture lives on one side at a time: on_device or on_host.
  std::optional<ImageBuf> on_host;
  const auto to_host = [&]() -> bool {
    if (on_host) return true;
    on_host = download(*on_device);
    on_device.reset();
    return on_host.has_value();
  };
  if (pipeline::fill_runs(recipe) || pipeline::source_format_runs(recipe)) {
    if (!to_host()) return std::nullopt;
    pipeline::apply_fill(*on_host, recipe);
    pipeline::apply_source_format(*on_host, recipe);
  }
  for (const pipeline::ActiveModule& m : pipeline::active_modules(recipe)) {
    // Grain runs on the device; every other module on the CPU.
    if (const auto* layer = std::get_if<noise::NoiseLayer>(&m.module->params)) {
      if (!on_device) {
        on_device = upload(*on_host);
        on_host.reset();
        if (!on_device) return std::nullopt;
      }
      if (!grain(*on_device, *layer, frame_index, m.amount)) return std::nullopt;
      continue;
    }
    if (!to_host()) return std::nullopt;
    pipeline::run_module(*on_host, *m.module, ModuleCall::at(m.amount, frame_index, fps));
  }
  if (!to_host()) return std::nullopt;
  return on_host;
}

ImageBuf Gpu::render_base(const ImageBuf& image, const recipe::Recipe& recipe,
                          std::int64_t frame_index, float fps) {
  const float mix = pipeline::mix_at(recipe, frame_index, fps);
  if (mix <= 0.0f || recipe.is_base_neutral()) return image.in_space(Space::Encoded);
  std::optional<ImageBuf> out = render_steps(image, recipe, frame_index, fps);
  // The device failed a step: this render runs on the CPU from the untouched source.
  if (!out) return pipeline::render_base_at(image, recipe, frame_index, fps);
  if (mix < 1.0f || recipe.masterBlend != recipe::MasterBlend::Normal) {
    pipeline::master_blend(*out, image.in_space(Space::Encoded), mix, recipe.masterBlend);
  }
  return std::move(*out);
}

ImageBuf Gpu::render_at(const ImageBuf& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps) {
  // An empty frame has nothing to dispatch.
  if (image.width == 0 || image.height == 0) {
    return pipeline::render_at(image, recipe, frame_index, fps);
  }
  ImageBuf current = render_base(image, recipe, frame_index, fps);
  // Events run on the CPU; events of events are never rendered.
  for (const recipe::Recipe& event : recipe.events) {
    if (event.events.empty()) {
      current = pipeline::render_base_at(std::move(current), event, frame_index, fps);
    } else {
      recipe::Recipe flat = event.clone();
      flat.events.clear();
      current = pipeline::render_base_at(std::move(current), flat, frame_index, fps);
    }
  }
  return current;
}

}  // namespace kinoro::gpu
