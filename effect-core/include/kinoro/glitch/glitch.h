#pragma once
// The glitch module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/glitch/glitch_params.h"

namespace kinoro::glitch {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const GlitchParams& params, const ModuleCall& call);

}  // namespace kinoro::glitch
