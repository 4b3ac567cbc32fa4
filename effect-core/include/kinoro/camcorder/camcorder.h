#pragma once
// The camcorder module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/camcorder/camcorder_params.h"

namespace kinoro::camcorder {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const CamcorderParams& params, const ModuleCall& call);

}  // namespace kinoro::camcorder
