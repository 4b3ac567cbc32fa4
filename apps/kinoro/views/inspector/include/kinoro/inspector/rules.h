#pragma once
// The Inspector's rules, free of Qt Widgets: the ten cards and the panel's thirteen
// expansion flags, every card's header (title, switch, reset, modified dot), the bindings
// the rows edit the current recipe through, and the undo rules of every edit.
//
// Undo: a binding's setter is a continuous edit (AppModel::edit(true, …)); the controls
// bracket each gesture with the editing-ended handler, which closes the edit on false so
// one gesture is at most one undo step. Every other change is a discrete action: one undo
// step recorded first, always, then the new recipe (AppModel::edit(false, …)).
//
// A card's rows are described by a data table (SliderRow) naming the field a row edits by
// a pointer to member of one parameter type; `Place<P>` says where values of P live in a
// recipe (and what a recipe without them reads), so one binding maker serves every table.

#include "kinoro/app/app_model.h"
#include "kinoro/app/inspector_edits.h"
#include "kinoro/app/language.h"
#include "kinoro/app/recipe.h"
#include "kinoro/views/rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinoro::inspector {

using app::AppModel;
using app::BasicTone;
using app::Recipe;

// A getter and a setter over the model; the widgets turn it into views::Binding.
template <class T>
struct Bind {
  std::function<T()> get;
  std::function<void(T)> set;
};

// A text in both interface languages; text() picks one by L::current() when called.
struct Text2 {
  const char* ru = "";
  const char* en = "";
  std::string text() const { return app::L::text(ru, en); }
  bool empty() const { return *ru == '\0' && *en == '\0'; }
};
// A text the same in both languages.
constexpr Text2 same(const char* t) { return {t, t}; }

// ---- Cards and flags --------------------------------------------------------------------

// The ten cards in the order the panel stacks them.
enum class Card : std::uint8_t { basic, color, camcorder, film, vhs, damage, grain, audio, glitch, finish };
inline constexpr std::array<Card, 10> allCards = {
    Card::basic, Card::color, Card::camcorder, Card::film, Card::vhs,
    Card::damage, Card::grain, Card::audio, Card::glitch, Card::finish};

// One expansion flag per card (same order as Card) and per ADVANCED disclosure.
enum class Flag : std::uint8_t {
  basic, color, camcorder, film, vhs, damage, grain, audio, glitch, finish,
  vhsAdvanced, grainAdvanced, glitchAdvanced
};
inline constexpr std::size_t kFlagCount = 13;
constexpr Flag flagOf(Card card) { return static_cast<Flag>(card); }

// The panel's view state. A new panel starts with the initial values; nothing stores them.
struct Flags {
  std::array<bool, kFlagCount> on = {true,  true,  true,  false, true,  true, true,
                                     true,  false, false, false, false, false};
  bool operator[](Flag f) const { return on[static_cast<std::size_t>(f)]; }
  bool& operator[](Flag f) { return on[static_cast<std::size_t>(f)]; }
};

// How a card's header switch reads and writes.
enum class SwitchKind : std::uint8_t {
  none,    // no switch (FINISH)
  always,  // always shows on, writes do nothing (COLOR)
  basic,   // !basicBypassed, AppModel::setBasicEnabled
  damage,  // !damageBypassed, AppModel::setDamageEnabled
  module,  // moduleEnabled(type)
  audio,   // audio.enabled, a discrete action
};

struct CardHeader {
  Card card;
  Text2 title;
  SwitchKind switchKind;
  std::string_view moduleType;  // for SwitchKind::module
  // The reset's change, run as one discrete action.
  void (*reset)(Recipe&);
  // The modified dot.
  bool (*modified)(const Recipe&);
};
const CardHeader& header(Card card);

std::string cardTitle(Card card);
bool cardModified(Card card, const Recipe& recipe);
bool hasSwitch(Card card);
// What the switch shows; true for a card without a switch.
bool cardSwitchOn(Card card, const AppModel& model);
void setCardSwitch(Card card, AppModel& model, bool on);
// The reset button: one undo step, then the card's reset change.
void resetCard(Card card, AppModel& model);

// ---- Resets the model's edits lack ----

// BASIC: the neutral basic tone (six 0, pivot 0.5); bypass and memory untouched.
void resetBasicTone(Recipe& recipe);
// AUDIO: neutral macros, no overrides, amount 1, enabled; its seed stays.
void resetAudioParams(Recipe& recipe);

// ---- Undo ----

// Runs `change` as a discrete action: one undo step first, always.
void discrete(AppModel& model, const std::function<void(Recipe&)>& change);
// The editing-ended handler every continuous control shares: true does nothing, false
// closes the open continuous edit (one undo step when the recipe changed).
void editingChanged(AppModel& model, bool editing);
std::function<void(bool)> editingHandler(AppModel& model);

// ---- Where parameter values live ----

// Place<P>::read(recipe): the values of P in the recipe, or P's fallback when the recipe
// lacks their module (the default-built P is each fallback). Place<P>::write(recipe, key,
// v): sets one field through the module's update operation, creating the module.
template <class P>
struct Place;

template <>
struct Place<BasicTone> {
  static BasicTone read(const Recipe& r) { return r.basicTone; }
  static void write(Recipe& r, double BasicTone::*k, double v) { r.basicTone.*k = v; }
};
template <>
struct Place<app::CamcorderMacros> {
  static app::CamcorderMacros read(const Recipe& r) {
    const auto p = r.camcorder();
    return p ? p->macros : app::CamcorderMacros{};
  }
  static void write(Recipe& r, double app::CamcorderMacros::*k, double v) {
    app::inspector::setCamcorderMacro(r, k, v);
  }
};
template <>
struct Place<app::FilmMacros> {
  static app::FilmMacros read(const Recipe& r) {
    const auto p = r.film();
    return p ? p->macros : app::FilmMacros{};
  }
  static void write(Recipe& r, double app::FilmMacros::*k, double v) {
    app::inspector::setFilmMacro(r, k, v);
  }
};
template <>
struct Place<app::VhsMacros> {
  static app::VhsMacros read(const Recipe& r) {
    const auto p = r.vhs();
    return p ? p->macros : app::VhsMacros{};
  }
  static void write(Recipe& r, double app::VhsMacros::*k, double v) {
    app::inspector::setVhsMacro(r, k, v);
  }
};
template <>
struct Place<app::TapeCondition> {
  static app::TapeCondition read(const Recipe& r) {
    const auto p = r.vhs();
    return p ? p->condition : app::TapeCondition{};
  }
  static void write(Recipe& r, double app::TapeCondition::*k, double v) {
    app::inspector::setCondition(r, k, v);
  }
};
template <>
struct Place<app::NoiseLayer> {
  static app::NoiseLayer read(const Recipe& r) { return r.grain().value_or(app::NoiseLayer{}); }
  static void write(Recipe& r, double app::NoiseLayer::*k, double v) {
    app::inspector::setGrain(r, k, v);
  }
};
template <>
struct Place<app::GlitchMacros> {
  static app::GlitchMacros read(const Recipe& r) {
    const auto p = r.glitch();
    return p ? p->macros : app::GlitchMacros{};
  }
  static void write(Recipe& r, double app::GlitchMacros::*k, double v) {
    app::inspector::setGlitchMacro(r, k, v);
  }
};
template <>
struct Place<app::FinishParams> {
  static app::FinishParams read(const Recipe& r) { return r.finish().value_or(app::FinishParams{}); }
  static void write(Recipe& r, double app::FinishParams::*k, double v) {
    app::inspector::setFinish(r, k, v);
  }
};
template <>
struct Place<app::AudioMacros> {
  static app::AudioMacros read(const Recipe& r) { return r.audio.macros; }
  static void write(Recipe& r, double app::AudioMacros::*k, double v) { r.audio.macros.*k = v; }
};

// A continuous binding on one field of P.
template <class P>
Bind<double> fieldBinding(AppModel& model, double P::*key) {
  return {[&model, key] { return Place<P>::read(model.recipe()).*key; },
          [&model, key](double v) {
            model.edit(true, [key, v](Recipe& r) { Place<P>::write(r, key, v); });
          }};
}

// The named bindings of the cards.
Bind<double> bind(AppModel& model, double Recipe::*key);  // masterMix
Bind<double> bind(AppModel& model, double BasicTone::*key);
Bind<double> cam(AppModel& model, double app::CamcorderMacros::*key);
Bind<double> filmM(AppModel& model, double app::FilmMacros::*key);
Bind<double> macro(AppModel& model, double app::VhsMacros::*key);
Bind<double> condition(AppModel& model, double app::TapeCondition::*key);
Bind<double> grain(AppModel& model, double app::NoiseLayer::*key);
Bind<double> glitchM(AppModel& model, double app::GlitchMacros::*key);
Bind<double> finish(AppModel& model, double app::FinishParams::*key);
Bind<double> audio(AppModel& model, double app::AudioMacros::*key);

// The colour wheels: a tint of the finish parameters.
using TintField = std::optional<std::vector<double>> app::FinishParams::*;
// Reads [1, 1, 1] without a finish module or tint; writes through setTint (tintAmount 1
// when absent or below 0.0001).
Bind<std::vector<double>> wheelBind(AppModel& model, TintField key);
// No finish module, no tint, an empty tint, or every gain within 0.0001 of 1.
bool wheelIsNeutral(const Recipe& recipe, TintField key);

// A module card's switch: reads `enabled` of the first module of `type` (true without
// one); a write is a discrete action (one undo step even when there is no module).
Bind<bool> moduleEnabled(AppModel& model, std::string_view type);

// A picker's selection: `read` gives the stored text, a choice runs `pick` as a discrete
// action. A stored text matching no option selects nothing and stays.
Bind<std::string> choiceBinding(AppModel& model, std::function<std::string(const Recipe&)> read,
                                std::function<void(Recipe&, std::string_view)> pick);
struct Option {
  std::string value;
  std::string title;
};
// The position of `value` among the options, -1 when none matches.
int optionIndex(const std::vector<Option>& options, std::string_view value);

// ---- Card tables ----

// One slider row of a card: its texts, the field it edits and its number format. The
// tables name each field they set; one left out takes its default: no unit, a plain
// number (neither percent nor signed), no help of its own, the 92 pt label column.
template <class P>
struct SliderRow {
  Text2 title;
  double P::*key;
  double lo;
  double hi;
  double defaultValue;
  int decimals;
  Text2 unit = {};
  bool percent = false;
  bool isSigned = false;
  Text2 help = {};
  double labelWidth = 92;
};

// An override row: an optional advanced value, "auto" while absent.
struct OverrideRow {
  Text2 title;
  double lo;
  double hi;
  double defaultValue;
  int decimals;
  Text2 unit;
  Text2 help;
};
// How an override row reads, ticks and writes its value.
struct OverrideAccess {
  std::function<std::optional<double>(const Recipe&)> read;
  // Ticking: the default when the value was absent when the row was drawn, else absent.
  std::function<void(Recipe&, bool wasAbsent, double rowDefault)> toggle;
  std::function<void(Recipe&, double)> write;
};
OverrideAccess vhsOverride(std::optional<double> app::VhsAdvanced::*key);
OverrideAccess glitchOverride(std::optional<double> app::GlitchAdvanced::*key);
// The checkbox: a discrete action.
void toggleOverride(AppModel& model, const OverrideAccess& access, bool wasAbsent, double rowDefault);
// The set row's slider: reads the value (the default while absent), writes continuously.
Bind<double> overrideBinding(AppModel& model, const OverrideAccess& access, double rowDefault);

// ---- Texts shared by rows ----

inline constexpr Text2 kAdvancedTitle = same("ADVANCED");
inline constexpr Text2 kOverrideHelp = {"Задать вручную вместо значения из macro",
                                        "Set manually instead of deriving from macro"};
inline constexpr Text2 kAuto = {"авто", "auto"};

}  // namespace kinoro::inspector
