#pragma once
// The film module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/image/module_form.h"
#include "kinoro/image/row_sink.h"
#include "kinoro/film/film_params.h"

namespace kinoro::film {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call);
// The same, then `then` on every band of the frame: inside the module's last stage as its
// rows are finished where that stage allows it, else after the module.
void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call,
           const RowBands& then);
// The module's form at this call: a stream, each band handed on once its rows are
// finished.
ModuleForm form_of(const FilmParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

}  // namespace kinoro::film
