#pragma once
// The film module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/film/film_params.h"

namespace kinoro::film {

// Renders the module onto the working frame in place, at call.amount (> 1e-6). With a
// hand-off, the blurs' stream hands each band on once the last stage has written its
// rows; without blurs the module hands on none.
void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call,
           Handoff* handoff = nullptr);
// The module's form at this call: a stream.
ModuleForm form_of(const FilmParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

}  // namespace kinoro::film
