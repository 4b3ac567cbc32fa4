#pragma once
// Reading a recipe argument and the frame-rate rule shared by the exports.

#include <string_view>

#include "kinoro/recipe/recipe.h"

namespace kinoro::ffi {

// Reads recipe text; on failure stores the reading error's text and returns false.
bool read_recipe(std::string_view text, recipe::Recipe& out);

// The frame rate used for a caller's fps: as given when finite and above 0.1, else 30.
float effective_fps(float fps) noexcept;

}  // namespace kinoro::ffi
