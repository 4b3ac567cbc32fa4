// Reading recipe text: parse, migrate, then read the typed record with its required
// keys, object and array forms, and nested event recipes.

#include <string>
#include <utility>
#include <vector>

#include "kinoro/json/messages.h"
#include "kinoro/json/parse.h"
#include "kinoro/recipe/migrate.h"
#include "kinoro/recipe/recipe.h"
#include "read_fields.h"

namespace kinoro::recipe {

namespace read {

bool events(const json::Value& v, std::vector<Recipe>& out, std::string& err) {
  if (!v.is_array()) {
    err = json::invalid_type(v, "a sequence");
    return false;
  }
  std::vector<Recipe> list;
  list.reserve(v.as_array().size());
  for (const auto& element : v.as_array()) {
    Recipe r;
    // Event recipes are not migrated: each must be a complete recipe itself.
    if (!Recipe::deserialize(element, r, err)) return false;
    list.push_back(std::move(r));
  }
  out = std::move(list);
  return true;
}

}  // namespace read

namespace {

constexpr std::size_t kRequiredFields = 3;  // schemaVersion, id, name

// The record a document starts from: the defaults, except that a document without
// "category" is a VHS look.
Recipe document_defaults() {
  Recipe r;
  r.category = Category::Vhs;
  return r;
}

bool from_object(const json::Value& v, Recipe& r, std::string& err) {
  bool has_version = false, has_id = false, has_name = false;
  for (const auto& [key, value] : v.as_object()) {
    bool known = false;
    if (!read::keyed_field(r, key, value, known, err)) return false;
    if (key == "schemaVersion") has_version = true;
    if (key == "id") has_id = true;
    if (key == "name") has_name = true;
  }
  // Missing keys are reported only once every present value has read.
  if (!has_version) err = json::missing_field("schemaVersion");
  else if (!has_id) err = json::missing_field("id");
  else if (!has_name) err = json::missing_field("name");
  else return true;
  return false;
}

bool from_array(const json::Value& v, Recipe& r, std::string& err) {
  const auto& a = v.as_array();
  std::size_t i = 0;
  bool ok = true;
  Recipe::fields(r, [&](std::string_view, auto& member) {
    if (ok && i < a.size()) ok = read::field(a[i], member, Recipe::kForm, err);
    ++i;
  });
  if (!ok) return false;
  if (a.size() < kRequiredFields) {
    err = json::invalid_length(a.size(), "struct Recipe with 20 elements");
    return false;
  }
  if (a.size() > fields::field_count<Recipe>()) {
    err = json::invalid_length(a.size(), "fewer elements in array");
    return false;
  }
  return true;
}

}  // namespace

bool Recipe::deserialize(const json::Value& value, Recipe& out, std::string& error) {
  Recipe r = document_defaults();
  bool ok;
  if (value.is_object()) {
    ok = from_object(value, r, error);
  } else if (value.is_array()) {
    ok = from_array(value, r, error);
  } else {
    error = json::invalid_type(value, "struct Recipe");
    ok = false;
  }
  if (ok) out = std::move(r);
  return ok;
}

bool Recipe::from_json(std::string_view text, Recipe& out, RecipeError& error) {
  json::Value doc;
  std::string message;
  if (!json::parse(text, doc, message)) {
    error = RecipeError{RecipeError::Parse, std::move(message)};
    return false;
  }
  if (auto failed = migrate_value(doc)) {
    error = std::move(*failed);
    return false;
  }
  if (!deserialize(doc, out, message)) {
    error = RecipeError{RecipeError::Parse, std::move(message)};
    return false;
  }
  return true;
}

}  // namespace kinoro::recipe
