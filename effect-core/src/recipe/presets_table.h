#pragma once
// The built-in preset table, generated at configure time from src/recipe/presets/*.json
// (presets_embed.cmake) in file-name order.

#include <array>

#include "kinoro/recipe/presets.h"

namespace kinoro::presets::detail {

inline constexpr std::size_t kPresetCount = 46;
extern const std::array<Entry, kPresetCount> kTable;

}  // namespace kinoro::presets::detail
