#pragma once
// The VHS module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call);

}  // namespace kinoro::vhs
