// Lifting version-0 recipe documents to the current schema, and making ids from names.

#include <string>

#include "kinoro/recipe/migrate.h"

namespace kinoro::recipe {

std::optional<RecipeError> migrate_value(json::Value& document) {
  if (!document.is_object()) return RecipeError{RecipeError::Parse, "ожидался объект"};
  auto& obj = document.as_object();

  // Only an unsigned integer declares a version; it is compared on all its bits, so a
  // huge number is newer rather than wrapping round to an old version.
  std::uint64_t version = 0;
  if (const auto* v = document.find("schemaVersion"); v && v->kind() == json::Kind::UInt) {
    version = v->as_uint();
  }
  if (version == Recipe::kSchemaVersion) return std::nullopt;
  if (version > Recipe::kSchemaVersion) {
    return RecipeError{RecipeError::SchemaVersion,
                       "пресет сделан в более новой версии (" + std::to_string(version) +
                           " > " + std::to_string(Recipe::kSchemaVersion) + ")"};
  }

  obj.try_emplace("masterMix", json::Value::number(1.0));
  obj.try_emplace("seed", json::Value::uint(1337));
  if (obj.find("id") == obj.end()) {
    const auto* name = document.find("name");
    const std::string source = name && name->is_string() ? name->as_string() : "untitled";
    obj.emplace("id", json::Value::string(slugify(source)));
  }
  if (auto* modules = document.find("modules"); modules && modules->is_array()) {
    for (auto& m : modules->as_array()) {
      if (!m.is_object()) continue;
      m.as_object().try_emplace("enabled", json::Value::boolean(true));
      m.as_object().try_emplace("amount", json::Value::number(1.0));
    }
  }
  obj.insert_or_assign("schemaVersion", json::Value::uint(Recipe::kSchemaVersion));
  return std::nullopt;
}

std::string slugify(std::string_view name) {
  std::string out;
  bool after_separator = false;
  // Byte by byte: every byte of a non-ASCII character is a separator, and a run of
  // separators collapses to one "-", so this equals walking whole characters.
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
      after_separator = false;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
      after_separator = false;
    } else if (!out.empty() && !after_separator) {
      out.push_back('-');
      after_separator = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "untitled" : out;
}

}  // namespace kinoro::recipe
