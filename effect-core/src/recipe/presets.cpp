// The factory presets: each is read from its built-in text on every request, exactly
// like a user's recipe, so the presets go through the same reading rules.

#include "kinoro/recipe/presets.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "presets_table.h"

namespace kinoro::presets {

std::span<const Entry> table() { return detail::kTable; }

std::vector<recipe::Recipe> factory_presets() {
  std::vector<recipe::Recipe> out;
  out.reserve(detail::kTable.size());
  for (const Entry& e : detail::kTable) {
    recipe::Recipe r;
    recipe::RecipeError error;
    if (!recipe::Recipe::from_json(e.json, r, error)) {
      // Never a consequence of input: the texts are part of the engine.
      std::fprintf(stderr, "заводской пресет %.*s не читается: %s\n",
                   static_cast<int>(e.id.size()), e.id.data(), error.display().c_str());
      std::abort();
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<recipe::Recipe> find(std::string_view id) {
  for (const Entry& e : detail::kTable) {
    if (e.id != id) continue;
    recipe::Recipe r;
    recipe::RecipeError error;
    if (!recipe::Recipe::from_json(e.json, r, error)) return std::nullopt;
    return r;
  }
  return std::nullopt;
}

recipe::Recipe neutral() {
  recipe::Recipe r;
  r.id = "original";
  r.name = "Original";
  r.description = "Без обработки";
  r.readOnly = true;
  return r;
}

}  // namespace kinoro::presets
