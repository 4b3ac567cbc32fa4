// Filling the kernels' parameter records.

#include "kinoro/gpu/params.h"

#include <algorithm>
#include <cmath>

#include "kinoro/common/numerics.h"

namespace kinoro::gpu {

// Only the strength depends on amount, and only the step on frame_index.
GrainParams grain_params(const noise::NoiseLayer& layer, std::size_t width, std::size_t height,
                         std::int64_t frame_index, float amount) {
  GrainParams p{};
  p.strength = amount * layer.intensity;
  // Degrees to radians: 90 becomes about 1.5708.
  const float angle = layer.angle * 0.017453292f;
  p.sinAngle = std::sin(angle);
  p.cosAngle = std::cos(angle);
  const float long_side = static_cast<float>(std::max(width, height));
  // With scaleWithImage the size follows the longer side, so portrait and landscape agree: scale 2
  // on 1920 by 1080 gives 3.84, and without the flag 4. The floor holds the base at 0.35 or more.
  const float base = num::max_num(
      layer.scaleWithImage ? (long_side * layer.scale) / 1000.0f : layer.scale + layer.scale,
      0.35f);
  for (int c = 0; c < 3; ++c) {
    // The 0.05 floor applies to this product only; the factor itself is copied unfloored below.
    p.size[c] = base * num::max_num(layer.perChannelSize[c], 0.05f);
    p.perChannelIntensity[c] = layer.perChannelIntensity[c];
    p.perChannelSize[c] = layer.perChannelSize[c];
  }
  // Maps 0..1 onto 1..9, so an anisotropy of 0.5 gives 5.
  p.stretch = num::clamp(layer.anisotropy, 0.0f, 1.0f) * 8.0f + 1.0f;
  p.roughness = layer.roughness;
  p.monochrome = layer.monochrome;
  p.channelCorrelation = layer.channelCorrelation;
  p.shadowAmount = layer.shadowAmount;
  p.midtoneAmount = layer.midtoneAmount;
  p.highlightAmount = layer.highlightAmount;
  p.customLow = layer.customLow;
  p.customHigh = layer.customHigh;
  p.customSoftness = layer.customSoftness;
  p.scaleWithImage = layer.scaleWithImage ? 1u : 0u;
  p.distribution = static_cast<std::uint32_t>(layer.distribution);
  p.shape = static_cast<std::uint32_t>(layer.shape);
  p.octaves = layer.octaves;
  p.placement = static_cast<std::uint32_t>(layer.placement);
  p.customInvert = layer.customInvert ? 1u : 0u;
  p.blend = static_cast<std::uint32_t>(layer.blend);
  p.seed = layer.seed;
  // floor(max(speed, 0) × frame / max(hold, 1)) in single precision, saturated.
  const float speed = num::max_num(layer.temporalSpeed, 0.0f);
  // A hold of 0 counts as 1, which keeps the division defined. At speed 1 and hold 3, frames 0 to
  // 2 give step 0 and frame 3 gives step 1.
  const float hold = static_cast<float>(std::max<std::uint32_t>(layer.holdFrames, 1));
  p.step = num::to_i32(std::floor((speed * static_cast<float>(frame_index)) / hold));
  p.width = static_cast<std::uint32_t>(width);
  return p;
}

// The values go in by position, so their order must match the fields of LumaParams.
LumaParams luma_params(const vhs::LumaBandValues& v, std::uint32_t width) {
  return LumaParams{v.sharpen, v.ringing, v.ringingFrequency, v.ringingPower,
                    v.smear,   v.boxRadius, v.ringTaps,     width};
}

}  // namespace kinoro::gpu
