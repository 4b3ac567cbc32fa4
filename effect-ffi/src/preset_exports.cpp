// Preset texts, the neutral recipe, normal form, presets with edits, and overlay swaps.

#include <string>
#include <utility>

#include "guard.h"
#include "kinoro.h"
#include "kinoro/common/text.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/write.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/writer.h"
#include "last_error.h"
#include "merge.h"
#include "recipe_text.h"
#include "text_result.h"
#include "utf8.h"

namespace kinoro::ffi {
namespace {

// The edits document, when there is one: NULL, text that is not UTF-8 and blank text all
// mean "no edits". Returns false after storing a message when the text does not parse.
bool apply_edits(const char* edits_json, json::Value& recipe_value) {
  if (edits_json == nullptr) return true;
  const std::string_view text(edits_json);
  if (!is_utf8(text) || text::is_blank(text)) return true;
  json::Value edits;
  std::string error;
  if (!json::parse(text, edits, error)) {
    set_error("правки не читаются: " + error);
    return false;
  }
  if (!edits.is_object()) return true;
  // Applied in this order whatever the order of the members in the text.
  const std::pair<std::string_view, MergeMode> members[] = {
      {"set", MergeMode::Set}, {"trim", MergeMode::Trim}, {"mul", MergeMode::Mul}};
  for (const auto& [key, mode] : members) {
    if (const json::Value* edit = edits.find(key)) {
      merge_json(recipe_value, json::Value(*edit), mode);
    }
  }
  return true;
}

char* recipe_from_preset(const char* preset_id, const char* edits_json) {
  const auto id = check_text(preset_id, "имя пресета");
  if (!id) return nullptr;
  recipe::Recipe base;
  if (auto found = presets::find(*id)) {
    base = std::move(*found);
  } else if (*id == "original" || id->empty()) {
    base = presets::neutral();
  } else {
    set_error("нет пресета «" + std::string(*id) + "»");
    return nullptr;
  }
  json::Value value = base.to_value();
  if (!apply_edits(edits_json, value)) return nullptr;
  recipe::Recipe edited;
  recipe::RecipeError error;
  if (!recipe::Recipe::from_json(json::to_compact_text(value), edited, error)) {
    set_error("рецепт с правками не собрался: " + error.display());
    return nullptr;
  }
  return make_text(edited.to_json());
}

char* recipe_add_overlay(const char* recipe_json, const char* overlay_id) {
  const auto text = check_text(recipe_json, "рецепт");
  if (!text) return nullptr;
  const auto id = check_text(overlay_id, "имя разметки");
  if (!id) return nullptr;
  recipe::Recipe r;
  if (!read_recipe(*text, r)) return nullptr;
  const auto source = presets::find(*id);
  if (!source) {
    set_error("нет пресета разметки «" + std::string(*id) + "»");
    return nullptr;
  }
  std::erase_if(r.modules, [](const recipe::Module& m) {
    return m.type() == recipe::ModuleType::Overlay;
  });
  for (const recipe::Module& m : source->modules) {
    if (m.type() == recipe::ModuleType::Overlay) r.modules.push_back(m);
  }
  return make_text(r.to_json());
}

std::string preset_index() {
  std::string out;
  bool first = true;
  for (const recipe::Recipe& r : presets::factory_presets()) {
    if (!first) out += '\n';
    first = false;
    out += r.id;
    out += '\t';
    out += r.name;
    out += '\t';
    out += recipe::fields::name_of(r.category);
  }
  return out;
}

}  // namespace
}  // namespace kinoro::ffi

extern "C" {

KN_API char* kn_factory_presets_json(void) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<char*>(nullptr, [] {
    return kinoro::ffi::make_text(kinoro::recipe::recipes_to_compact_json(kinoro::presets::factory_presets()));
  });
}

KN_API char* kn_preset_index(void) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<char*>(nullptr, [] { return kinoro::ffi::make_text(kinoro::ffi::preset_index()); });
}

KN_API char* kn_neutral_recipe_json(void) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<char*>(nullptr, [] { return kinoro::ffi::make_text(kinoro::presets::neutral().to_json()); });
}

KN_API char* kn_normalize_recipe_json(const char* recipe_json) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<char*>(nullptr, [&]() -> char* {
    const auto text = kinoro::ffi::check_text(recipe_json, "рецепт");
    if (!text) return nullptr;
    kinoro::recipe::Recipe r;
    if (!kinoro::ffi::read_recipe(*text, r)) return nullptr;
    return kinoro::ffi::make_text(r.to_json());
  });
}

KN_API char* kn_recipe_from_preset(const char* preset_id, const char* edits_json) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<char*>(nullptr,
                             [&] { return kinoro::ffi::recipe_from_preset(preset_id, edits_json); });
}

KN_API char* kn_recipe_add_overlay(const char* recipe_json, const char* overlay_id) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<char*>(nullptr,
                             [&] { return kinoro::ffi::recipe_add_overlay(recipe_json, overlay_id); });
}

}  // extern "C"
