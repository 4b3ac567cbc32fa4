// Neutrality tests: whether a recipe or a module's parameters would leave a picture
// unchanged, so the renderer can skip all work. Each module's parameter record brings its
// own test (defined beside the module's code); the thresholds are those of at_rest.h.

#include <cmath>
#include <variant>

#include "kinoro/common/at_rest.h"
#include "kinoro/recipe/neutral.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {
namespace {

using at_rest::kSmall;
using at_rest::kTiny;

bool source_format_active(const SourceFormat& sf) {
  return sf.amount > kSmall && sf.lines != 0 && sf.tvLines != 0;
}

bool tone_at_rest(const tone::BasicTone& t) {
  return std::fabs(t.exposure) < kTiny && std::fabs(t.contrast) < kTiny &&
         std::fabs(t.highlights) < kTiny && std::fabs(t.shadows) < kTiny &&
         std::fabs(t.whites) < kTiny && std::fabs(t.blacks) < kTiny;
}

}  // namespace

bool is_neutral(const ModuleParams& params) {
  return std::visit([](const auto& p) { return p.is_neutral(); }, params);
}

bool Recipe::is_base_neutral() const {
  if (masterMix <= kTiny) return true;
  if (fill.has_value() && !(fill->amount <= kTiny)) return false;
  if (sourceFormat.has_value() && source_format_active(*sourceFormat)) return false;
  if (!tone_at_rest(basicTone)) return false;
  for (const Module& m : modules) {
    if (!m.enabled) continue;
    // A negative amount counts as 0; there is no upper bound here.
    if (!(m.amount > kTiny)) continue;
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
