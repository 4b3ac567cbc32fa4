#pragma once
// Reading a recipe argument and the frame-rate rule shared by the exports.

#include <memory>
#include <string_view>

#include "kinoro/recipe/recipe.h"

namespace kinoro::ffi {

// Reads recipe text; on failure stores the reading error's text and returns false.
bool read_recipe(std::string_view text, recipe::Recipe& out);

// The same for a caller that passes the same text frame after frame: the recipe last
// read on this thread is kept with its text and given again when the next text is the
// same, byte for byte, rather than read anew. nullptr, with the error stored, when the
// text cannot be read (a failure is never kept).
std::shared_ptr<const recipe::Recipe> read_recipe_kept(std::string_view text);

// The frame rate used for a caller's fps: as given when finite and above 0.1, else 30.
float effective_fps(float fps) noexcept;

}  // namespace kinoro::ffi
