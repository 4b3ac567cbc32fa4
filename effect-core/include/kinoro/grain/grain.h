#pragma once
// The grain module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/noise/noise_layer.h"

namespace kinoro::grain {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const noise::NoiseLayer& params, const ModuleCall& call);

}  // namespace kinoro::grain
