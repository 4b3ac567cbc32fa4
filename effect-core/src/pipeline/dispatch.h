#pragma once
// Calls one module's entry on the working frame.

#include <cstdint>

#include "kinoro/image/image_buf.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::pipeline {

void run_module(ImageBuf& image, const recipe::Module& module, float amount,
                std::int64_t frame_index, float fps);

}  // namespace kinoro::pipeline
