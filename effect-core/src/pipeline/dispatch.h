#pragma once
// Calls one module's entry on the working frame.

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::pipeline {

void run_module(ImageBuf& image, const recipe::Module& module, const ModuleCall& call);

}  // namespace kinoro::pipeline
