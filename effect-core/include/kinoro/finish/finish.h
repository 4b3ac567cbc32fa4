#pragma once
// The finish module: saturation, shadow/midtone/highlight tints, fade and a round
// vignette, applied in place to an encoded frame.

#include <cstddef>
#include <optional>

#include "kinoro/finish/finish_params.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/recipe/fields.h"

namespace kinoro::finish {

// Values derived once per call from the block and the module amount.
struct FinishDerived {
  float vig = 0.0f;    // vignette strength times amount (not limited)
  float fadeK = 0.0f;  // fade strength, 0..1
  float satK = 1.0f;   // saturation factor
  float tintK = 0.0f;  // tint strength, 0..1
  float cx = 0.0f, cy = 0.0f;  // frame centre in pixels
  float diag = 1e-6f;          // half-diagonal in pixels
  float rad = 0.0f;            // where the vignette begins, in half-diagonals
  float soft = 0.01f;          // width of the vignette ramp
  recipe::fields::Triple shadowTint{1.0f, 1.0f, 1.0f};
  recipe::fields::Triple midtoneTint{1.0f, 1.0f, 1.0f};
  recipe::fields::Triple highlightTint{1.0f, 1.0f, 1.0f};
};

FinishDerived derive(const FinishParams& params, float amount, std::size_t width,
                     std::size_t height);

// One row of RGBA floats (width pixels) at row index y; alpha is never touched.
void finish_row(float* row, std::size_t width, std::size_t y, const FinishDerived& d);

// What apply gives each row of a width × height frame: finish_row with these values, or
// nothing (when call.amount ≤ 1e-6, the block is neutral or the frame is empty).
std::optional<FinishDerived> rows_of(const FinishParams& params, const ModuleCall& call,
                                     std::size_t width, std::size_t height);

// The module entry: nothing happens when call.amount ≤ 1e-6 or the block is neutral;
// rows are spread over the worker pool.
void apply(ImageBuf& image, const FinishParams& params, const ModuleCall& call);
// The module's form at this call: rows alone, finish_row on each row (no work where
// rows_of gives none).
ModuleForm form_of(const FinishParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

}  // namespace kinoro::finish
