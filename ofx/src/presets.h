// The preset and overlay choice lists, built from the engine's preset index text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace obvara {

// One option of a choice list.
struct Preset {
  std::string id;        // preset id handed to the engine; empty for the "None" overlay
  std::string label;     // option text
  std::string category;  // engine category; empty for the fixed entries
};

// The entries of an index text, one per line "id TAB name [TAB category]", in order.
// Empty lines and lines without a TAB are skipped.
std::vector<Preset> parse_preset_index(std::string_view index);

// Rebuilds the options of kn_preset (entry 0 the bypass) and of kn_overlay (entry 0
// "None") from an index text. Without an index (the engine gave none) the presets hold
// only the bypass entry and the overlays are left as they were.
void rebuild_choice_lists(std::vector<Preset>& presets, std::vector<Preset>& overlays,
                          const char* index);

}  // namespace obvara
