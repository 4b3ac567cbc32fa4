// The per-frame values of a grain layer: the one derivation the CPU rows and the OpenCL
// kernel read.

#include "sampling.h"

#include <algorithm>

namespace kinoro::grain {

namespace {
// Cell stretch of a shape along the rotated x and y axes, by noise::Shape.
struct CellStretch {
  float width, height;
};
// The index is the shape's value masked to two bits, so the table needs exactly four entries.
constexpr CellStretch kCellStretch[4] = {{1.0f, 1.0f}, {1.0f, 1.0f}, {6.0f, 1.0f}, {14.0f, 0.6f}};
}  // namespace

// Frames map to steps by floor(speed * frame / hold): at speed 1 and hold 2, frames 0 to 3 give
// steps 0, 0, 1, 1. A hold of 0 counts as 1, which keeps the division defined, and a negative step
// wraps when made unsigned.
std::uint32_t time_step(const noise::NoiseLayer& layer, std::int64_t frame_index) {
  const float speed = num::max_num(layer.temporalSpeed, 0.0f);
  const float hold = static_cast<float>(std::max<std::uint32_t>(layer.holdFrames, 1));
  const float step = std::floor((speed * static_cast<float>(frame_index)) / hold);
  return static_cast<std::uint32_t>(num::to_i32(step));
}

GrainValues derive_values(const noise::NoiseLayer& layer, float long_side, std::uint32_t t,
                          float amount) {
  GrainValues g{};
  g.strength = amount * layer.intensity;
  g.mono = num::clamp(layer.monochrome, 0.0f, 1.0f);
  g.t = t;
  const float angle = layer.angle * 0.017453292f;
  g.sin_a = std::sin(angle);
  g.cos_a = std::cos(angle);

  // With scaleWithImage, a long side of 2000 and a scale of 1.5 give a base of 3; without it the
  // same scale gives 3 at every size.
  float base = layer.scaleWithImage ? (long_side * layer.scale) / 1000.0f
                                    : layer.scale + layer.scale;
  base = num::max_num(base, 0.35f);
  // Runs from 1 to 9, and lengthens cells along x only.
  const float stretch = num::clamp(layer.anisotropy, 0.0f, 1.0f) * 8.0f + 1.0f;
  const CellStretch cell = kCellStretch[static_cast<std::size_t>(layer.shape) & 3u];
  g.corr = num::clamp(layer.channelCorrelation, 0.0f, 1.0f);
  g.seed = layer.seed;
  for (int c = 0; c < 3; ++c) {
    const float size = base * num::max_num(layer.perChannelSize[c], 0.05f);
    g.den_x[c] = (size * cell.width) * stretch;
    g.den_y[c] = size * cell.height;
    // Below full correlation channel 0 keeps the layer's seed and channels 1 and 2 get offset
    // ones, wrapping modulo 2^32; at full correlation all three share it.
    g.seed_c[c] = g.corr < 1.0f ? layer.seed + static_cast<std::uint32_t>(c) * 104729u : layer.seed;
    g.intensity[c] = layer.perChannelIntensity[c];
  }
  g.distribution = static_cast<unsigned int>(layer.distribution);
  g.shape = static_cast<unsigned int>(layer.shape);
  g.blend = static_cast<unsigned int>(layer.blend);
  g.octaves = std::max<std::uint32_t>(layer.octaves, 2);
  g.roughness = layer.roughness;

  g.placement = static_cast<unsigned int>(layer.placement);
  g.shadow = layer.shadowAmount;
  g.midtone = layer.midtoneAmount;
  g.highlight = layer.highlightAmount;
  // Half the width of each ramp, kept above zero: customLow 0.5 with softness 0.1 rises from 0.4
  // to 0.6.
  const float soft = num::max_num(layer.customSoftness, 0.0001f);
  g.rise0 = layer.customLow - soft;
  g.rise1 = layer.customLow + soft;
  g.fall0 = layer.customHigh - soft;
  g.fall1 = soft + layer.customHigh;
  g.invert = layer.customInvert ? 1u : 0u;
  return g;
}

GrainValues frame_values(const noise::NoiseLayer& recipe_layer, std::size_t width,
                         std::size_t height, std::int64_t frame_index, float amount) {
  const noise::NoiseLayer layer = recipe::fields::finite(recipe_layer);
  // The longer side makes grain size the same for a picture and its quarter turn.
  const float long_side = static_cast<float>(std::max(width, height));
  return derive_values(layer, long_side, time_step(layer, frame_index), amount);
}

GrainFrame prepare(const GrainValues& values) {
  GrainFrame g{values};
  // Derived from the values just copied: grain_block skips its cut-off test on this flag, and
  // cell_rows picks its plain loop by the next.
  g.weighs_every_pixel =
      weighs_every_pixel(g.placement_kind(), g.shadow, g.midtone, g.highlight);
  g.plain = plain_form(g);
  return g;
}

}  // namespace kinoro::grain
