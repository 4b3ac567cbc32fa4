/*
 * Turns single editing actions into changes to a Recipe. Each edit passes a callback to one of the
 * recipe's update calls, which hands it the parameters of one module kind, and the callback writes
 * just the fields that the action covers. Nothing is kept between calls, so edits can come in any
 * order and a later one simply overwrites an earlier one. Numbers and text are stored as given,
 * except that strobe delays are limited and turned into a rate, and an invisible tint amount is
 * raised.
 */
#include "kinoro/app/inspector_edits.h"

#include <utility>

namespace kinoro::app {

namespace {
// The picker choice that stands for "let the engine derive it".
constexpr std::string_view kAuto = "auto";
// A tint amount below this shows no tint, so a new tint would seem to do nothing.
constexpr double kVisibleTintAmount = 0.0001;
constexpr double kMinStrobeDelayMs = 33.0;
constexpr double kMaxStrobeDelayMs = 2000.0;
constexpr double kMonochrome = 1.0;
constexpr double kColourGrain = 0.35;

// Every field but its seed back to the type's default.
template <class P>
void resetKeepingSeed(P& params) {
  // The seed must be read first, because the assignment below replaces the whole struct.
  const auto seed = params.seed;
  params = P{};
  params.seed = seed;
}
}  // namespace

void resetVhsParams(VhsParams& params) { resetKeepingSeed(params); }
void resetCamcorderParams(CamcorderParams& params) { resetKeepingSeed(params); }
void resetGrainLayer(NoiseLayer& params) { resetKeepingSeed(params); }

namespace inspector {

void resetVhsSignal(Recipe& recipe) { recipe.updateVhs(resetVhsParams); }

void resetTapeDamage(Recipe& recipe) {
  recipe.updateVhs([](VhsParams& p) {
    // Four macros go to zero one by one; rebuilding the whole macro struct would also lose the
    // others, such as snow.
    p.macros.tapeWear = 0.0;
    p.macros.tracking = 0.0;
    p.macros.jitter = 0.0;
    p.macros.dropouts = 0.0;
  });
}

void resetCamcorder(Recipe& recipe) { recipe.updateCamcorder(resetCamcorderParams); }

void resetFilm(Recipe& recipe) {
  // Replacing only the macros leaves the seed alone, so nothing has to be saved and restored.
  recipe.updateFilm([](FilmParams& p) { p.macros = FilmMacros{}; });
}

void resetGrain(Recipe& recipe) { recipe.updateGrain(resetGrainLayer); }

void resetGlitch(Recipe& recipe) {
  recipe.updateGlitch([](GlitchParams& p) {
    p.macros = GlitchMacros{};
    p.advanced = GlitchAdvanced{};
  });
}

void resetColor(Recipe& recipe) {
  recipe.updateFinish([](FinishParams& p) {
    // The tint amount stays, so a tint chosen later reuses it if it is large enough to see.
    p.shadowTint.reset();
    p.midtoneTint.reset();
    p.highlightTint.reset();
  });
}

void resetFinish(Recipe& recipe) {
  recipe.updateFinish([](FinishParams& p) { p = FinishParams{}; });
}

void setVhsMacro(Recipe& recipe, double VhsMacros::*field, double v) {
  recipe.updateVhs([&](VhsParams& p) { p.macros.*field = v; });
}

void setCondition(Recipe& recipe, double TapeCondition::*field, double v) {
  recipe.updateVhs([&](VhsParams& p) { p.condition.*field = v; });
}

void setVhsOverride(Recipe& recipe, std::optional<double> VhsAdvanced::*field, double v) {
  // Assigning a plain number also makes an absent override present.
  recipe.updateVhs([&](VhsParams& p) { p.advanced.*field = v; });
}

void setCamcorderMacro(Recipe& recipe, double CamcorderMacros::*field, double v) {
  recipe.updateCamcorder([&](CamcorderParams& p) { p.macros.*field = v; });
}

void setFilmMacro(Recipe& recipe, double FilmMacros::*field, double v) {
  recipe.updateFilm([&](FilmParams& p) { p.macros.*field = v; });
}

void setGrain(Recipe& recipe, double NoiseLayer::*field, double v) {
  recipe.updateGrain([&](NoiseLayer& p) { p.*field = v; });
}

void setGlitchMacro(Recipe& recipe, double GlitchMacros::*field, double v) {
  recipe.updateGlitch([&](GlitchParams& p) { p.macros.*field = v; });
}

void setGlitchOverride(Recipe& recipe, std::optional<double> GlitchAdvanced::*field, double v) {
  recipe.updateGlitch([&](GlitchParams& p) { p.advanced.*field = v; });
}

void setFinish(Recipe& recipe, double FinishParams::*field, double v) {
  recipe.updateFinish([&](FinishParams& p) { p.*field = v; });
}

double strobeHzForDelay(double delayMs) {
  const double capped = delayMs > kMaxStrobeDelayMs ? kMaxStrobeDelayMs : delayMs;
  // Testing the lower bound before dividing keeps zero and negative delays out of the division. A
  // delay of 20 ms is treated as 33, and 5000 ms is capped to 2000 and gives 0.5 Hz.
  if (delayMs <= kMinStrobeDelayMs) return 1000.0 / kMinStrobeDelayMs;
  return 1000.0 / capped;
}

void setStrobeDelay(Recipe& recipe, double delayMs) {
  const double hz = strobeHzForDelay(delayMs);
  recipe.updateGlitch([hz](GlitchParams& p) { p.advanced.strobeHz = hz; });
}

void setTint(Recipe& recipe, std::optional<std::vector<double>> FinishParams::*tint,
             std::vector<double> color) {
  recipe.updateFinish([&](FinishParams& p) {
    // The move empties the color, so this callback relies on running once per call.
    p.*tint = std::move(color);
    // An absent amount counts as invisible. 0.00005 and -0.5 become 1.0, while exactly 0.0001 is
    // kept.
    if (!p.tintAmount || *p.tintAmount < kVisibleTintAmount) p.tintAmount = 1.0;
  });
}

void setGrainPlacementAmounts(Recipe& recipe, double shadow, double midtone, double highlight) {
  recipe.updateGrain([&](NoiseLayer& p) {
    // The three amounts come with this placement, so an earlier choice such as "custom" is
    // replaced.
    p.placement = "everywhere";
    p.shadowAmount = shadow;
    p.midtoneAmount = midtone;
    p.highlightAmount = highlight;
  });
}

namespace {
// The caller says whether the override was absent; the slot itself is not looked at, so repeating
// a call with the same flag gives the same result.
void toggleOverride(std::optional<double>& slot, bool wasAbsent, double rowDefault) {
  if (wasAbsent) {
    slot = rowDefault;
  } else {
    slot.reset();
  }
}
}  // namespace

void toggleVhsOverride(Recipe& recipe, std::optional<double> VhsAdvanced::*field,
                       bool wasAbsent, double rowDefault) {
  recipe.updateVhs([&](VhsParams& p) {
    toggleOverride(p.advanced.*field, wasAbsent, rowDefault);
  });
}

void toggleGlitchOverride(Recipe& recipe, std::optional<double> GlitchAdvanced::*field,
                          bool wasAbsent, double rowDefault) {
  recipe.updateGlitch([&](GlitchParams& p) {
    toggleOverride(p.advanced.*field, wasAbsent, rowDefault);
  });
}

void toggleStrobe(Recipe& recipe, bool wasAbsent) {
  toggleGlitchOverride(recipe, &GlitchAdvanced::strobeHz, wasAbsent, kDefaultStrobeHz);
}

void pickTapeSpeed(Recipe& recipe, std::string_view choice) {
  recipe.updateVhs([&](VhsParams& p) {
    // The match is exact: "Auto" is stored as text and does not clear the override.
    if (choice == kAuto) {
      p.advanced.tapeSpeed.reset();
    } else {
      p.advanced.tapeSpeed = std::string(choice);
    }
  });
}

void pickSensor(Recipe& recipe, std::string_view choice) {
  // Here "auto" is stored as an ordinary value and clears nothing.
  recipe.updateCamcorder([&](CamcorderParams& p) { p.advanced.sensor = std::string(choice); });
}

void pickSubsampling(Recipe& recipe, std::string_view choice) {
  recipe.updateCamcorder([&](CamcorderParams& p) {
    if (choice == kAuto) {
      p.advanced.subsampling.reset();
    } else {
      p.advanced.subsampling = std::string(choice);
    }
  });
}

void pickMono(Recipe& recipe, std::string_view choice) {
  // Any choice other than exactly "mono", including "MONO", gives the 0.35 value.
  const double value = choice == "mono" ? kMonochrome : kColourGrain;
  recipe.updateGrain([value](NoiseLayer& p) { p.monochrome = value; });
}

void pickGrainText(Recipe& recipe, std::string NoiseLayer::*field, std::string_view choice) {
  recipe.updateGrain([&](NoiseLayer& p) { p.*field = std::string(choice); });
}

}  // namespace inspector
}  // namespace kinoro::app
