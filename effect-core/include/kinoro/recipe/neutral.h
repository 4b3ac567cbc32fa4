#pragma once
// Whether one module's parameters would leave a picture unchanged. The recipe-level
// tests are Recipe::is_base_neutral and Recipe::is_neutral (recipe.h).

#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {

// True when the parameters do nothing at any amount. Reads only the values each module
// type's rule names; allocates nothing.
bool is_neutral(const ModuleParams& params);

}  // namespace kinoro::recipe
