#pragma once
// The glitch module: channel split, displaced slices and blocks, tear, echo, pixel sort,
// compression blocks, posterisation, seek bands and strobe, applied in place to an
// encoded frame. Glitches last several frames without stored state: every frame
// re-derives those born in the last six frames from its seed and the frame index.

#include "kinoro/glitch/glitch_params.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"

namespace kinoro::glitch {

// Applies one glitch module entry. Leaves the frame untouched when the amount is at most
// 1e-6, the parameters are neutral or the frame is smaller than 8 × 8 pixels; otherwise
// runs every stage whose condition holds and clamps R, G and B to 0..1. With a hand-off,
// the module's last pass hands each band on as soon as it has finished the band's rows.
void apply(ImageBuf& image, const GlitchParams& params, const ModuleCall& call,
           Handoff* handoff = nullptr);
// The module's form at this call: a stream (its blocks and split read other rows, and its
// last pass finishes the rows one part after another).
ModuleForm form_of(const GlitchParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

}  // namespace kinoro::glitch
