/*
 * Turns the engine's index text into the options of two choice lists. Each usable line becomes one
 * entry in text order, and the rebuild then moves it to one list or the other by its category,
 * behind that list's fixed first entry.
 */
#include "presets.h"

#include "tables.h"

namespace obvara {

namespace {

// Category, a middle dot between spaces, then the name; the name alone without category.
std::string make_label(std::string_view category, std::string_view name) {
  if (category.empty()) return std::string(name);
  std::string label(category);
  label += " \xC2\xB7 ";
  label += name;
  return label;
}

}  // namespace

std::vector<Preset> parse_preset_index(std::string_view index) {
  std::vector<Preset> entries;
  std::size_t start = 0;
  while (start < index.size()) {
    std::size_t end = index.find('\n', start);
    if (end == std::string_view::npos) end = index.size();
    const std::string_view line = index.substr(start, end - start);
    // For a last line without a line feed this is size() + 1, which ends the loop.
    start = end + 1;
    const std::size_t tab1 = line.find('\t');
    if (line.empty() || tab1 == std::string_view::npos) continue;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const std::string_view id = line.substr(0, tab1);
    std::string_view name;
    std::string_view category;
    if (tab2 == std::string_view::npos) {
      name = line.substr(tab1 + 1);
    } else {
      name = line.substr(tab1 + 1, tab2 - tab1 - 1);
      // Takes the rest of the line, so further tabs stay in the category.
      category = line.substr(tab2 + 1);
    }
    entries.push_back({std::string(id), make_label(category, name), std::string(category)});
  }
  return entries;
}

void rebuild_choice_lists(std::vector<Preset>& presets, std::vector<Preset>& overlays,
                          const char* index) {
  presets.clear();
  presets.push_back({kBypassId, kBypassLabel, ""});
  // Returning between the two resets is what keeps the old overlays when there is no index.
  if (index == nullptr) return;
  std::vector<Preset> entries = parse_preset_index(index);
  overlays.clear();
  overlays.push_back({"", kNoOverlayLabel, ""});
  for (Preset& entry : entries) {
    // An exact match on the category, not the label: other case or a trailing space makes it a
    // preset.
    if (entry.category == kOverlayCategory) {
      overlays.push_back(std::move(entry));
    } else {
      presets.push_back(std::move(entry));
    }
  }
}

}  // namespace obvara
