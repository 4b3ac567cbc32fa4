#pragma once
// The grain module: one layer of synthetic film or sensor grain blended onto an encoded
// frame in place.

#include <cstdint>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/noise/noise_layer.h"

namespace kinoro::grain {

// Renders the module onto the working frame in place, at call.amount (> 1e-6). Nothing
// happens when the layer's intensity is at most 1e-6. Grain needs no frame rate.
void apply(ImageBuf& image, const noise::NoiseLayer& params, const ModuleCall& call);

// The layer's tonal mask at a luminance.
float luminance_weight(const noise::NoiseLayer& layer, float luma);

// The signed grain value of channel 0, 1 or 2 at pixel column x and row y, for time step
// t, a pixel of luminance luma, on a frame whose longer side is long_side pixels.
float sample(const noise::NoiseLayer& layer, int channel, std::uint32_t t, float x, float y,
             float luma, float long_side);

}  // namespace kinoro::grain
