#include "recipe_text.h"

#include <cmath>
#include <string>
#include <utility>

#include "last_error.h"

namespace kinoro::ffi {

bool read_recipe(std::string_view text, recipe::Recipe& out) {
  recipe::RecipeError error;
  if (recipe::Recipe::from_json(text, out, error)) return true;
  set_error(error.display());
  return false;
}

std::shared_ptr<const recipe::Recipe> read_recipe_kept(std::string_view text) {
  // One recipe per thread: a stream of frames renders one recipe at a time. The kept
  // recipe is shared, so a render still holding it is untouched when another text
  // replaces it.
  thread_local std::string kept_text;
  thread_local std::shared_ptr<const recipe::Recipe> kept;
  if (kept != nullptr && text == kept_text) return kept;
  auto read = std::make_shared<recipe::Recipe>();
  if (!read_recipe(text, *read)) return nullptr;
  kept = nullptr;  // a failed copy of the text below leaves nothing half kept
  kept_text.assign(text);
  kept = std::move(read);
  return kept;
}

float effective_fps(float fps) noexcept {
  return std::isfinite(fps) && fps > 0.1f ? fps : 30.0f;
}

}  // namespace kinoro::ffi
