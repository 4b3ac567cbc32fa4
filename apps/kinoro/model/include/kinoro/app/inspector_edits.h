#pragma once
// The changes the Inspector's module cards make to a recipe. Each one hands a mutation
// of one module kind's parameters to that kind's update operation, so an edit on a
// recipe without the module first creates it (default parameters with the recipe's
// seed, at the kind's place) and then applies itself. No edit fails, clamps or checks a
// text against a list.
//
// How the model applies them: sliders, the strobe delay value, the colour wheels and
// the grain placement strip are continuous edits (one undo step per drag); resets,
// override and strobe toggles and pickers are discrete (one undo step recorded first,
// even when nothing changes). The undo bookkeeping is the model's.
//
// A binding names its field by a pointer to member, e.g. &VhsMacros::tapeWear.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinoro/app/recipe.h"

namespace kinoro::app {

// ---- Reset mutations of the parameter sets: every field but its seed to its default ----

void resetVhsParams(VhsParams& params);
void resetCamcorderParams(CamcorderParams& params);
void resetGrainLayer(NoiseLayer& params);

namespace inspector {

// ---- Card resets (discrete). Enabled, amount, solo, locked and seeds stay. ----

void resetVhsSignal(Recipe& recipe);  // "VHS SIGNAL": resetVhsParams
void resetTapeDamage(Recipe& recipe);  // "TAPE DAMAGE": tapeWear, tracking, jitter, dropouts to 0
void resetCamcorder(Recipe& recipe);  // "CAMCORDER": resetCamcorderParams
void resetFilm(Recipe& recipe);  // "FILM": the eight macros to 0
void resetGrain(Recipe& recipe);  // "GRAIN": resetGrainLayer
void resetGlitch(Recipe& recipe);  // "GLITCH": macros 0, overrides absent; stutter stays
void resetColor(Recipe& recipe);  // "COLOR": the three tints absent; tintAmount stays
void resetFinish(Recipe& recipe);  // "FINISH": every finish field to its default

// ---- Sliders (continuous): the named field = v, stored unchanged ----

void setVhsMacro(Recipe& recipe, double VhsMacros::*field, double v);
void setCondition(Recipe& recipe, double TapeCondition::*field, double v);
void setVhsOverride(Recipe& recipe, std::optional<double> VhsAdvanced::*field, double v);
void setCamcorderMacro(Recipe& recipe, double CamcorderMacros::*field, double v);
void setFilmMacro(Recipe& recipe, double FilmMacros::*field, double v);
void setGrain(Recipe& recipe, double NoiseLayer::*field, double v);
void setGlitchMacro(Recipe& recipe, double GlitchMacros::*field, double v);
void setGlitchOverride(Recipe& recipe, std::optional<double> GlitchAdvanced::*field, double v);
// Only vignette, vignetteRadius, vignetteSoftness, fade and saturation have sliders.
void setFinish(Recipe& recipe, double FinishParams::*field, double v);

// ---- Other continuous edits ----

// The strobe rate for a delay in milliseconds: 1000/33 Hz at 33 ms or less, 0.5 Hz
// beyond 2000 ms, else 1000/delay.
double strobeHzForDelay(double delayMs);
void setStrobeDelay(Recipe& recipe, double delayMs);

// A colour wheel: stores the tint, then gives tintAmount 1 when it is absent or below
// 0.0001 so that the new tint shows.
void setTint(Recipe& recipe, std::optional<std::vector<double>> FinishParams::*tint,
             std::vector<double> color);

// The grain placement strip: placement "everywhere" with the three tonal amounts the
// model computes for the strip position.
void setGrainPlacementAmounts(Recipe& recipe, double shadow, double midtone, double highlight);

// ---- Toggles and pickers (discrete) ----

// An override row's switch: an override that was absent when the row was drawn gets
// the row's default value; one that held a value becomes absent.
void toggleVhsOverride(Recipe& recipe, std::optional<double> VhsAdvanced::*field,
                       bool wasAbsent, double rowDefault);
void toggleGlitchOverride(Recipe& recipe, std::optional<double> GlitchAdvanced::*field,
                          bool wasAbsent, double rowDefault);
// "Strobe Delay" switch: 8 Hz (a 125 ms delay) when it was absent, else absent.
inline constexpr double kDefaultStrobeHz = 8.0;
void toggleStrobe(Recipe& recipe, bool wasAbsent);

// "TAPE SPEED": "auto" makes the tape speed absent; any other text is stored.
void pickTapeSpeed(Recipe& recipe, std::string_view choice);
// "SENSOR": every text is stored, "auto" included.
void pickSensor(Recipe& recipe, std::string_view choice);
// "CHROMA": "auto" makes the subsampling absent; any other text is stored.
void pickSubsampling(Recipe& recipe, std::string_view choice);
// Colour or mono: "mono" gives monochrome 1, any other text 0.35.
void pickMono(Recipe& recipe, std::string_view choice);
// "Distribution", "Shape", "Blend": the named text field = choice.
void pickGrainText(Recipe& recipe, std::string NoiseLayer::*field, std::string_view choice);

}  // namespace inspector
}  // namespace kinoro::app
