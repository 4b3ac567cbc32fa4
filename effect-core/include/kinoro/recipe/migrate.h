#pragma once
// Bringing an older parsed recipe document up to the current schema version.

#include <optional>
#include <string>
#include <string_view>

#include "kinoro/json/value.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {

// Migrates the document in place. A root that is not an object fails (Parse); a declared
// version of 2 or more fails (SchemaVersion) and leaves the document unchanged. A missing
// or non-integer version counts as 0 and is lifted to the current version.
std::optional<RecipeError> migrate_value(json::Value& document);

// A recipe id made from a display name: lower-case ASCII letters and digits, single "-"
// between runs, never empty ("untitled").
std::string slugify(std::string_view name);

}  // namespace kinoro::recipe
