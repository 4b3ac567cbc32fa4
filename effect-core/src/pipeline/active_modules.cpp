#include "steps.h"

#include <algorithm>
#include <variant>

#include "kinoro/common/at_rest.h"

namespace kinoro::pipeline {

int stage_of(const recipe::Module& module) {
  // A burned-in overlay is part of the picture and is degraded by the later stages.
  if (const auto* osd = std::get_if<overlay::OverlayParams>(&module.params)) {
    if (osd->burnedIn) return recipe::module_info(recipe::ModuleType::Film).stage;
  }
  return recipe::module_info(module.type()).stage;
}

std::vector<ActiveModule> active_modules(const recipe::Recipe& recipe) {
  const bool solo_mode = recipe.has_solo();
  std::vector<const recipe::Module*> sorted;
  sorted.reserve(recipe.modules.size());
  for (const recipe::Module& m : recipe.modules) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const recipe::Module* a, const recipe::Module* b) {
                     return stage_of(*a) < stage_of(*b);
                   });
  std::vector<ActiveModule> kept;
  for (const recipe::Module* m : sorted) {
    if (solo_mode && !m->solo) continue;
    // 0 for a disabled module; a NaN amount is at rest too.
    const float amount = m->effective_amount();
    if (!at_rest::amount_at_rest(amount)) kept.push_back({m, amount});
  }
  return kept;
}

}  // namespace kinoro::pipeline
