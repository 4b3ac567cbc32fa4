#pragma once
// The camcorder module: lens softness and colour fringes, drifting exposure and white
// balance, the sensor's tone, CCD smear, sensor noise, edge enhancement, misregistered
// colour planes, moiré and coarse chroma, rendered in place onto an encoded frame.

#include "kinoro/camcorder/camcorder_params.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"

namespace kinoro::camcorder {

// Renders the module onto the working frame in place, at call.amount (> 1e-6). Nothing
// happens when the block is neutral or the frame is smaller than 8 × 8. With a hand-off,
// the module's last pass hands each band on as soon as it has finished the band's rows.
void apply(ImageBuf& image, const CamcorderParams& params, const ModuleCall& call,
           Handoff* handoff = nullptr);
// The module's form at this call: a stream (its stages read neighbouring rows, and its
// last pass finishes the rows one part after another).
ModuleForm form_of(const CamcorderParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

}  // namespace kinoro::camcorder
