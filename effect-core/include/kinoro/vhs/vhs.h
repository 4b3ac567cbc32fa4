#pragma once
// The VHS module's entry.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/image/module_form.h"
#include "kinoro/image/row_sink.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::vhs {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call);
// The same, then `then` on every band of the frame, once the module has finished the
// band's rows: with several workers among the module's own jobs, as soon as the blocks
// of lines under the band are through. False, with nothing run (not even `then`), where
// the module changes nothing.
bool apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call,
           const RowBands& then);
// The module's form at this call: a stream, each band handed on once the blocks of
// lines under it are through.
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
