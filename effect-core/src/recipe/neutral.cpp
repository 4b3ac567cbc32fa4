// Neutrality tests: whether a recipe or a module's parameters would leave a picture
// unchanged, so the renderer can skip all work. Each block brings its own test: the basic
// tone with the tone code, each module's parameter record beside the module's code, the
// fill and the source format here; the thresholds are those of at_rest.h.

#include <variant>

#include "kinoro/common/at_rest.h"
#include "kinoro/recipe/neutral.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {

using at_rest::kSmall;
using at_rest::kTiny;

bool Fill::is_neutral() const { return !(amount > kTiny); }

bool SourceFormat::is_neutral() const {
  return !(amount > kSmall && lines != 0 && tvLines != 0);
}

bool is_neutral(const ModuleParams& params) {
  return std::visit([](const auto& p) { return p.is_neutral(); }, params);
}

bool Recipe::is_base_neutral() const {
  if (masterMix <= kTiny) return true;
  if (fill.has_value() && !fill->is_neutral()) return false;
  if (sourceFormat.has_value() && !sourceFormat->is_neutral()) return false;
  if (!basicTone.is_neutral()) return false;
  for (const Module& m : modules) {
    if (!m.enabled) continue;
    // A negative amount counts as 0; there is no upper bound here.
    if (at_rest::amount_at_rest(m.amount)) continue;
    if (!recipe::is_neutral(m.params)) return false;
  }
  return true;
}

bool Recipe::is_neutral() const {
  if (!is_base_neutral()) return false;
  for (const Recipe& e : events) {
    if (!e.is_base_neutral()) return false;
  }
  return true;
}

}  // namespace kinoro::recipe
