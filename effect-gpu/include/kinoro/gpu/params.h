#pragma once
// The parameter records the kernels read, byte for byte: every field 4 bytes,
// little-endian, in this order, with no gaps. Basic tone's record, tone::ToneValues, is
// declared once for both sides in kinoro/tone/tone_values.inc.

#include <cstddef>
#include <cstdint>

#include "kinoro/noise/noise_layer.h"
#include "kinoro/vhs/vhs.h"

namespace kinoro::gpu {

// A grain layer's per-frame values; the kernel applies the remaining limits
// (monochrome, correlation, softness, octaves, roughness).
struct GrainParams {
  float strength;  // amount × intensity
  float sinAngle;  // of angle × 0.017453292
  float cosAngle;
  float size[3];  // base size × max(perChannelSize, 0.05)
  float stretch;  // clamp(anisotropy, 0, 1) × 8 + 1
  float roughness;
  float monochrome;
  float channelCorrelation;
  float perChannelIntensity[3];
  float perChannelSize[3];
  float shadowAmount;
  float midtoneAmount;
  float highlightAmount;
  float customLow;
  float customHigh;
  float customSoftness;
  std::uint32_t scaleWithImage;
  std::uint32_t distribution;
  std::uint32_t shape;
  std::uint32_t octaves;
  std::uint32_t placement;
  std::uint32_t customInvert;
  std::uint32_t blend;
  std::uint32_t seed;
  std::int32_t step;  // the time step
  std::uint32_t width;
};
static_assert(sizeof(GrainParams) == 128);
static_assert(offsetof(GrainParams, stretch) == 24 && offsetof(GrainParams, roughness) == 28 &&
              offsetof(GrainParams, perChannelIntensity) == 40 &&
              offsetof(GrainParams, perChannelSize) == 52 &&
              offsetof(GrainParams, shadowAmount) == 64 &&
              offsetof(GrainParams, customSoftness) == 84 &&
              offsetof(GrainParams, scaleWithImage) == 88 && offsetof(GrainParams, blend) == 112 &&
              offsetof(GrainParams, seed) == 116 && offsetof(GrainParams, step) == 120 &&
              offsetof(GrainParams, width) == 124);

GrainParams grain_params(const noise::NoiseLayer& layer, std::size_t width, std::size_t height,
                         std::int64_t frame_index, float amount);

// The VHS luma band of one frame (kinoro::vhs::LumaBandValues) for the row kernel.
struct LumaParams {
  float sharpen;
  float ringing;
  float ringingFrequency;
  float ringingPower;
  float smear;
  std::uint32_t boxRadius;
  std::uint32_t ringTaps;
  std::uint32_t width;
};
static_assert(sizeof(LumaParams) == 32);
static_assert(offsetof(LumaParams, sharpen) == 0 && offsetof(LumaParams, ringing) == 4 &&
              offsetof(LumaParams, ringingFrequency) == 8 &&
              offsetof(LumaParams, ringingPower) == 12 && offsetof(LumaParams, smear) == 16 &&
              offsetof(LumaParams, boxRadius) == 20 && offsetof(LumaParams, ringTaps) == 24 &&
              offsetof(LumaParams, width) == 28);

LumaParams luma_params(const vhs::LumaBandValues& values, std::uint32_t width);

}  // namespace kinoro::gpu
