#pragma once
// The film module's entry.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/film/film_params.h"

namespace kinoro::film {

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call);

}  // namespace kinoro::film
