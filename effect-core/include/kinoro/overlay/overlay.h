#pragma once
// The overlay module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/overlay/overlay_params.h"

namespace kinoro::overlay {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const OverlayParams& params, const ModuleCall& call);

}  // namespace kinoro::overlay
