#pragma once
// Test helper: a factory preset's recipe text through the C interface.

#include <gtest/gtest.h>

#include <string>

#include "kinoro.h"

namespace kinoro::ffi::test {

// The recipe of preset `id`, or "" (and a failed expectation) when there is none.
inline std::string preset_recipe(const char* id) {
  char* text = kn_recipe_from_preset(id, nullptr);
  EXPECT_NE(text, nullptr) << id;
  std::string recipe = text != nullptr ? text : "";
  kn_string_free(text);
  return recipe;
}

}  // namespace kinoro::ffi::test
