#pragma once
// Writing several recipes at once. A single recipe is written by Recipe::to_json (pretty
// text) and Recipe::to_value (in-memory value).

#include <span>
#include <string>

#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {

// One JSON array holding each recipe's canonical object in list order, with no
// whitespace outside string values ("[]" for an empty list). Event lists inside take the
// same compact form.
std::string recipes_to_compact_json(std::span<const Recipe> recipes);

}  // namespace kinoro::recipe
