#include "recipe_text.h"

#include <cmath>

#include "last_error.h"

namespace kinoro::ffi {

bool read_recipe(std::string_view text, recipe::Recipe& out) {
  recipe::RecipeError error;
  if (recipe::Recipe::from_json(text, out, error)) return true;
  set_error(error.display());
  return false;
}

float effective_fps(float fps) noexcept {
  return std::isfinite(fps) && fps > 0.1f ? fps : 30.0f;
}

}  // namespace kinoro::ffi
