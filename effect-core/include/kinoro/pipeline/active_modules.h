#pragma once
// Which of a recipe's modules run, in which order and at which strength.

#include <vector>

#include "kinoro/recipe/recipe.h"

namespace kinoro::pipeline {

// A module that runs, with its strength in (1e-6, 2].
struct ActiveModule {
  const recipe::Module* module;
  float amount;
};

// The running stage of a module: camcorder 0, film and burned-in overlay 1, VHS 2,
// grain 3, glitch 4, finish 5, an overlay drawn over everything 6.
int stage_of(const recipe::Module& module);

// The modules that run, in stage order (recipe order within a stage): every enabled
// module, or only the enabled solo ones when any enabled module is solo; amounts are
// limited to 0..2 and modules at or below 1e-6 are dropped. The pointers refer into
// `recipe`.
std::vector<ActiveModule> active_modules(const recipe::Recipe& recipe);

}  // namespace kinoro::pipeline
