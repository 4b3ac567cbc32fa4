#pragma once
// The factory presets compiled into the engine, and the neutral recipe.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kinoro/recipe/recipe.h"

namespace kinoro::presets {

// One built-in preset: its id and its recipe text.
struct Entry {
  std::string_view id;
  std::string_view json;
};

// The constant table, in the order of every list the engine gives out.
std::span<const Entry> table();

// Every preset, read from its text on each call, in table order. A text that does not
// read is a defect of the engine: the process stops with a message naming the preset.
std::vector<recipe::Recipe> factory_presets();

// The preset whose id equals `id` byte for byte, or nothing.
std::optional<recipe::Recipe> find(std::string_view id);

// The recipe that does nothing: the default recipe named "original".
recipe::Recipe neutral();

}  // namespace kinoro::presets
