// Equality, identities and the neutral recipe.

#include "kinoro/app/recipe.h"

#include <array>

#include "fields.h"
#include "kinoro/app/language.h"

namespace kinoro::app {

namespace {
// The order is part of the code: a name's position is the numeric value of its ModuleKind, used in
// both directions below.
constexpr std::array<std::string_view, kModuleKindCount> kTypeNames = {
    "overlay", "camcorder", "film", "vhs", "glitch", "grain", "finish"};
// Adding a parameter type without a matching kind, or the reverse, stops the build here.
static_assert(std::variant_size_v<ModuleParams> == kModuleKindCount);
}  // namespace

std::string_view typeName(ModuleKind kind) {
  return kTypeNames[static_cast<std::size_t>(kind)];
}

// Matches the whole name exactly, so "VHS" or an empty name gives nullopt.
std::optional<ModuleKind> moduleKindNamed(std::string_view name) {
  for (std::size_t i = 0; i < kTypeNames.size(); ++i) {
    if (kTypeNames[i] == name) return static_cast<ModuleKind>(i);
  }
  return std::nullopt;
}

// Each use defines operator== for one type through fields::same, so what counts as equal is
// decided by that type's field table.
#define KINORO_APP_TABLE_EQUALITY(T) \
  bool operator==(const T& a, const T& b) { return fields::same(a, b); }
KINORO_APP_TABLE_EQUALITY(BasicTone)
KINORO_APP_TABLE_EQUALITY(SourceFormat)
KINORO_APP_TABLE_EQUALITY(Fill)
KINORO_APP_TABLE_EQUALITY(TimeWindow)
KINORO_APP_TABLE_EQUALITY(Stutter)
KINORO_APP_TABLE_EQUALITY(VhsMacros)
KINORO_APP_TABLE_EQUALITY(VhsAdvanced)
KINORO_APP_TABLE_EQUALITY(TapeCondition)
KINORO_APP_TABLE_EQUALITY(VhsParams)
KINORO_APP_TABLE_EQUALITY(CamcorderMacros)
KINORO_APP_TABLE_EQUALITY(CamcorderAdvanced)
KINORO_APP_TABLE_EQUALITY(CamcorderParams)
KINORO_APP_TABLE_EQUALITY(FilmMacros)
KINORO_APP_TABLE_EQUALITY(FilmParams)
KINORO_APP_TABLE_EQUALITY(GlitchMacros)
KINORO_APP_TABLE_EQUALITY(GlitchAdvanced)
KINORO_APP_TABLE_EQUALITY(GlitchParams)
KINORO_APP_TABLE_EQUALITY(NoiseLayer)
KINORO_APP_TABLE_EQUALITY(FinishParams)
KINORO_APP_TABLE_EQUALITY(OverlayParams)
KINORO_APP_TABLE_EQUALITY(AudioMacros)
KINORO_APP_TABLE_EQUALITY(AudioAdvanced)
KINORO_APP_TABLE_EQUALITY(AudioParams)
KINORO_APP_TABLE_EQUALITY(Module)
KINORO_APP_TABLE_EQUALITY(Recipe)
#undef KINORO_APP_TABLE_EQUALITY

bool AudioParams::isNeutral() const {
  // A disabled block is neutral whatever its macros hold.
  if (!enabled) return true;
  if (amount <= 0.0) return true;  // false for NaN
  const AudioMacros& m = macros;
  // Bandwidth and stereo width do nothing at 1.0, the other macros at 0.0. The comparison is
  // exact, so a hiss of 0.001 is not neutral.
  return m.bandwidth == 1.0 && m.stereoWidth == 1.0 && m.hiss == 0.0 && m.wowFlutter == 0.0 &&
         m.saturation == 0.0 && m.agc == 0.0 && m.dropouts == 0.0 && m.hum == 0.0;
}

const Recipe& Recipe::neutral() {
  // A function-local static is made once; threads reading it first wait for it.
  static const Recipe made = [] {
    Recipe r;
    r.id = "original";
    r.name = "Original";
    // The language is read only when the recipe is first made, so a later switch does not change
    // this text.
    r.details = L::current() == Language::en ? "No processing" : "Без обработки";
    r.readOnly = true;
    return r;
  }();
  return made;
}

std::string CodingError::message() const {
  // Without a path the separator is left out. With path "a" and description "b" the result is "a:
  // b".
  if (path.empty()) return description;
  return path + ": " + description;
}

}  // namespace kinoro::app
