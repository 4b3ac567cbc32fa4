// The plug-in's parameters as constant tables. Describe defines the parameters from them
// and the edits builder reads the same rows, so nothing about a parameter is written twice.
#pragma once

#include <cstddef>

namespace obvara {

// The plug-in identifier hosts store in their projects, with the record's version.
inline constexpr const char* kPluginIdentifier = "studio.obvara.kinoro";
inline constexpr unsigned kPluginVersionMajor = 1;
inline constexpr unsigned kPluginVersionMinor = 0;

inline constexpr const char* kEffectLabel = "OBVARA STUDIO";
inline constexpr const char* kEffectGrouping = "Corvane";

// Clip and parameter identifiers.
inline constexpr const char* kSourceClip = "Source";
inline constexpr const char* kOutputClip = "Output";
inline constexpr const char* kPresetParam = "kn_preset";
inline constexpr const char* kOverlayParam = "kn_overlay";
inline constexpr const char* kBlendParam = "kn_blend";
inline constexpr const char* kMixParam = "kn_mix";

inline constexpr const char* kPresetHint =
    "Готовый рецепт. Ползунки ниже сдвигают его, а не заменяют.";
inline constexpr const char* kOverlayHint =
    "Экранная разметка камеры поверх пресета: дата, счётчик, REC.";
inline constexpr const char* kBlendHint =
    "Как результат ложится на оригинал: Screen — светлое проступает (шум перемотки сквозь "
    "картинку), Multiply — тёмное, Lighten — побеждает яркий пиксель.";
inline constexpr const char* kMixHint = "Сила эффекта целиком. 0 — исходник.";
inline constexpr const char* kTrimHint = "Сдвиг от значения пресета. 0 — как в пресете.";

// The fixed entries of the two choice lists.
inline constexpr const char* kBypassId = "original";
inline constexpr const char* kBypassLabel = "Original (bypass)";
inline constexpr const char* kNoOverlayLabel = "None";
inline constexpr const char* kOverlayCategory = "overlay";

// Blend choice, by choice index: the option shown and the recipe's blend name.
inline constexpr const char* kBlendLabels[] = {"Normal", "Screen", "Add", "Multiply", "Lighten"};
inline constexpr const char* kBlendNames[] = {"normal", "screen", "add", "multiply", "lighten"};
inline constexpr int kBlendCount = static_cast<int>(std::size(kBlendNames));
static_assert(std::size(kBlendLabels) == std::size(kBlendNames));

struct Group {
  const char* name;   // parameter identifier
  const char* label;  // shown text
};
inline constexpr Group kGroups[] = {
    {"tape", "Tape"}, {"film", "Film"}, {"glitch", "Glitch"}, {"grain", "Grain"},
};

// One trim: an offset the user adds to one value of one module of the preset.
struct Trim {
  const char* param;   // parameter identifier
  const char* label;   // shown text
  const char* group;   // the kGroups name that is its parent
  const char* module;  // recipe module type
  const char* field;   // key in the module's params
  bool isMacro;        // the key lies in the params' "macro" block
};
inline constexpr Trim kTrims[] = {
    {"kn_signal", "Signal quality", "tape", "vhs", "signalQuality", true},
    {"kn_bleed", "Colour bleed", "tape", "vhs", "colorBleed", true},
    {"kn_wear", "Tape wear", "tape", "vhs", "tapeWear", true},
    {"kn_tracking", "Tracking", "tape", "vhs", "tracking", true},
    {"kn_noise", "Noise", "tape", "vhs", "noise", true},
    {"kn_dropouts", "Dropouts", "tape", "vhs", "dropouts", true},
    {"kn_snowveil", "Snow veil", "tape", "vhs", "snow", true},
    {"kn_scanlines", "Scanlines", "tape", "vhs", "scanlines", true},
    {"kn_jitter", "Jitter", "tape", "vhs", "jitter", true},
    {"kn_dust", "Dust", "film", "film", "dust", true},
    {"kn_scratches", "Scratches", "film", "film", "scratches", true},
    {"kn_halation", "Halation", "film", "film", "halation", true},
    {"kn_weave", "Gate weave", "film", "film", "gateWeave", true},
    {"kn_flicker", "Flicker", "film", "film", "flicker", true},
    {"kn_leak", "Light leak", "film", "film", "lightLeak", true},
    {"kn_split", "Channel split", "glitch", "glitch", "channelSplit", true},
    {"kn_tear", "Tear", "glitch", "glitch", "tear", true},
    {"kn_blocks", "Block displace", "glitch", "glitch", "blockDisplace", true},
    {"kn_compress", "Compression", "glitch", "glitch", "compression", true},
    {"kn_strobe", "Strobe", "glitch", "glitch", "strobe", true},
    {"kn_seek", "Rewind", "glitch", "glitch", "seek", true},
    {"kn_grain", "Grain", "grain", "grain", "intensity", false},
};
static_assert(std::size(kTrims) == 22);

// Trim range and step.
inline constexpr double kTrimMin = -1.0;
inline constexpr double kTrimMax = 1.0;
inline constexpr double kTrimIncrement = 0.01;
inline constexpr int kTrimDigits = 3;

// Below this size a trim or the distance of Mix from 1 counts as no change.
inline constexpr double kNoChange = 0.000001;

}  // namespace obvara
