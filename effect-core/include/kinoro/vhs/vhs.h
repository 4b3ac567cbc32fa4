#pragma once
// The VHS module's entry.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

// Renders the module onto the working frame in place, at call.amount (> 1e-6). With a
// hand-off, each band is handed on once the blocks of lines under it are through (and
// the dropouts, where they draw on it).
void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call,
           Handoff* handoff = nullptr);
// The module's form at this call: a stream.
ModuleForm form_of(const VhsParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

#include "kinoro/vhs/luma_values.inc"
static_assert(sizeof(LumaBandValues) == 28 && alignof(LumaBandValues) == 4);
static_assert(offsetof(LumaBandValues, sharpen) == 0 && offsetof(LumaBandValues, ringing) == 4 &&
              offsetof(LumaBandValues, ringingFrequency) == 8 &&
              offsetof(LumaBandValues, ringingPower) == 12 &&
              offsetof(LumaBandValues, smear) == 16 && offsetof(LumaBandValues, boxRadius) == 20 &&
              offsetof(LumaBandValues, ringTaps) == 24);

// The luma band's values for a frame of width × height; nothing when the module would not
// run. The ghost is not among them: it is a later step of the same stage.
std::optional<LumaBandValues> luma_band_values(const VhsParams& params, const ModuleCall& call,
                                               std::size_t width, std::size_t height);

// The luma band of one row, as every path computes it: `row` is band-limited, sharpened
// against `copy` (the row as it came in), rung and smeared in place; `scratch` holds
// width values of work space.
void luma_band_row(float* row, const float* copy, float* scratch, std::size_t width,
                   const LumaBandValues& values);

}  // namespace kinoro::vhs
