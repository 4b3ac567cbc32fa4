/*
 * Holds the rules shared by the inspector cards: a table giving each card its title, switch, reset
 * and modified test, and the bindings through which controls read and write the recipe. Card
 * functions look up their row with header() and act on what it says. Bindings read the model's
 * current recipe on each get and write through model.edit, either as a continuous edit that
 * editingChanged() closes or as a single step through discrete(). They hold the model by
 * reference, so the model must outlive them.
 */
#include "kinoro/inspector/rules.h"

#include <utility>

namespace kinoro::inspector {

namespace edits = app::inspector;

// ---- Resets ---------------------------------------------------------------------------

void resetBasicTone(Recipe& recipe) { recipe.basicTone = BasicTone{}; }

// The switch is part of the reset: audio that was turned off comes back on, at full amount.
void resetAudioParams(Recipe& recipe) {
  recipe.audio.macros = app::AudioMacros{};
  recipe.audio.advanced = app::AudioAdvanced{};
  recipe.audio.amount = 1.0;
  recipe.audio.enabled = true;
}

// ---- Modified dots: exact comparisons of the named fields only ------------------------

namespace {

bool basicModified(const Recipe& r) {
  const BasicTone& t = r.basicTone;
  return t.exposure != 0 || t.contrast != 0 || t.highlights != 0 || t.shadows != 0 ||
         t.whites != 0 || t.blacks != 0;
}

// The tints live in the finish module, so this dot checks just those three fields, while
// finishModified compares the whole parameter struct.
bool colorModified(const Recipe& r) {
  return !wheelIsNeutral(r, &app::FinishParams::shadowTint) ||
         !wheelIsNeutral(r, &app::FinishParams::midtoneTint) ||
         !wheelIsNeutral(r, &app::FinishParams::highlightTint);
}

bool camcorderModified(const Recipe& r) {
  const auto p = r.camcorder();
  return p && !(p->macros == app::CamcorderMacros{});
}

bool filmModified(const Recipe& r) {
  const auto p = r.film();
  return p && !(p->macros == app::FilmMacros{});
}

bool vhsModified(const Recipe& r) {
  const auto p = r.vhs();
  // The limits are the neutral values, 1 for quality and 0 for bleed, so 0.99 quality lights the
  // dot. Other VHS fields are left out on purpose of this test, tape wear and tracking having
  // their own in damageModified.
  return p && (p->macros.signalQuality < 1 || p->macros.colorBleed > 0);
}

bool damageModified(const Recipe& r) {
  const auto p = r.vhs();
  return p && (p->macros.tapeWear > 0 || p->macros.tracking > 0);
}

bool grainModified(const Recipe& r) {
  const auto p = r.grain();
  return p && p->intensity > 0;
}

bool audioModified(const Recipe& r) { return !r.audio.isNeutral(); }

bool glitchModified(const Recipe& r) {
  const auto p = r.glitch();
  return p && !(p->macros == app::GlitchMacros{});
}

bool finishModified(const Recipe& r) {
  const auto p = r.finish();
  return p && !(*p == app::FinishParams{});
}

// Rows must stand in the order of the Card enumerators, because header() uses the enumerator's
// value as an index without a check. A new card needs its row at the matching position and a
// larger array size. The module type string is filled in just for SwitchKind::module, the one kind
// that looks a module up by name.
const std::array<CardHeader, 10> kHeaders = {{
    {Card::basic, same("BASIC"), SwitchKind::basic, {}, resetBasicTone, basicModified},
    {Card::color, {"ЦВЕТ", "COLOR"}, SwitchKind::always, {}, edits::resetColor, colorModified},
    {Card::camcorder, same("CAMCORDER"), SwitchKind::module, "camcorder", edits::resetCamcorder,
     camcorderModified},
    {Card::film, same("FILM"), SwitchKind::module, "film", edits::resetFilm, filmModified},
    {Card::vhs, same("VHS SIGNAL"), SwitchKind::module, "vhs", edits::resetVhsSignal, vhsModified},
    {Card::damage, same("TAPE DAMAGE"), SwitchKind::damage, {}, edits::resetTapeDamage,
     damageModified},
    {Card::grain, same("GRAIN"), SwitchKind::module, "grain", edits::resetGrain, grainModified},
    {Card::audio, same("AUDIO"), SwitchKind::audio, {}, resetAudioParams, audioModified},
    {Card::glitch, same("GLITCH"), SwitchKind::module, "glitch", edits::resetGlitch,
     glitchModified},
    {Card::finish, same("FINISH"), SwitchKind::none, {}, edits::resetFinish, finishModified},
}};

}  // namespace

const CardHeader& header(Card card) { return kHeaders[static_cast<std::size_t>(card)]; }

std::string cardTitle(Card card) { return header(card).title.text(); }

bool cardModified(Card card, const Recipe& recipe) { return header(card).modified(recipe); }

// SwitchKind::always counts as having a switch, although setCardSwitch ignores it and cardSwitchOn
// reports it on.
bool hasSwitch(Card card) { return header(card).switchKind != SwitchKind::none; }

bool cardSwitchOn(Card card, const AppModel& model) {
  const CardHeader& h = header(card);
  switch (h.switchKind) {
    case SwitchKind::none:
    case SwitchKind::always: return true;
    case SwitchKind::basic: return !model.basicBypassed();
    case SwitchKind::damage: return !model.damageBypassed();
    case SwitchKind::audio: return model.recipe().audio.enabled;
    case SwitchKind::module: {
      const auto m = model.recipe().module(h.moduleType);
      // A module the recipe doesn't hold reads as on, the same answer moduleEnabled() gives.
      return m ? m->enabled : true;
    }
  }
  return true;
}

void setCardSwitch(Card card, AppModel& model, bool on) {
  const CardHeader& h = header(card);
  switch (h.switchKind) {
    case SwitchKind::none:
    case SwitchKind::always: return;
    // The basic and damage switches are bypass states asked of the model, whereas the audio and
    // module switches change the recipe.
    case SwitchKind::basic: model.setBasicEnabled(on); return;
    case SwitchKind::damage: model.setDamageEnabled(on); return;
    case SwitchKind::audio:
      discrete(model, [on](Recipe& r) { r.audio.enabled = on; });
      return;
    case SwitchKind::module: moduleEnabled(model, h.moduleType).set(on); return;
  }
}

void resetCard(Card card, AppModel& model) { discrete(model, header(card).reset); }

// ---- Undo -----------------------------------------------------------------------------

void discrete(AppModel& model, const std::function<void(Recipe&)>& change) {
  // The false flag marks a complete edit; slider writes pass true and stay open until
  // endContinuousEdit(), which is how a drag through 0.1, 0.2 and 0.7 becomes one undo step.
  model.edit(false, change);
}

void editingChanged(AppModel& model, bool editing) {
  // The start of a gesture needs no call, since the first continuous write opens it; the end must
  // be reported so that the drag closes as a step of its own.
  if (!editing) model.endContinuousEdit();
}

std::function<void(bool)> editingHandler(AppModel& model) {
  return [&model](bool editing) { editingChanged(model, editing); };
}

// ---- Bindings -------------------------------------------------------------------------

Bind<double> bind(AppModel& model, double Recipe::*key) {
  return {[&model, key] { return model.recipe().*key; },
          [&model, key](double v) { model.edit(true, [key, v](Recipe& r) { r.*key = v; }); }};
}
Bind<double> bind(AppModel& model, double BasicTone::*key) { return fieldBinding(model, key); }
Bind<double> cam(AppModel& model, double app::CamcorderMacros::*key) {
  return fieldBinding(model, key);
}
Bind<double> filmM(AppModel& model, double app::FilmMacros::*key) {
  return fieldBinding(model, key);
}
Bind<double> macro(AppModel& model, double app::VhsMacros::*key) {
  return fieldBinding(model, key);
}
Bind<double> condition(AppModel& model, double app::TapeCondition::*key) {
  return fieldBinding(model, key);
}
Bind<double> grain(AppModel& model, double app::NoiseLayer::*key) {
  return fieldBinding(model, key);
}
Bind<double> glitchM(AppModel& model, double app::GlitchMacros::*key) {
  return fieldBinding(model, key);
}
Bind<double> finish(AppModel& model, double app::FinishParams::*key) {
  return fieldBinding(model, key);
}
Bind<double> audio(AppModel& model, double app::AudioMacros::*key) {
  return fieldBinding(model, key);
}

Bind<std::vector<double>> wheelBind(AppModel& model, TintField key) {
  return {[&model, key]() -> std::vector<double> {
            const auto p = model.recipe().finish();
            // Both the module and the tint inside it may be absent; either way the wheel reads
            // three ones, and nothing is stored until a write.
            if (p && (*p).*key) return *((*p).*key);
            return {1.0, 1.0, 1.0};
          },
          [&model, key](std::vector<double> g) {
            // The callback moves the values out of g, so it relies on edit() running it once and
            // before returning.
            model.edit(true, [key, &g](Recipe& r) { edits::setTint(r, key, std::move(g)); });
          }};
}

bool wheelIsNeutral(const Recipe& recipe, TintField key) {
  const auto p = recipe.finish();
  // Absence of the module or the tint is neutral, and testing it first keeps the dereference below
  // valid.
  if (!p || !((*p).*key)) return true;
  return views::isNeutral(*((*p).*key));
}

Bind<bool> moduleEnabled(AppModel& model, std::string_view type) {
  // The lambdas outlive this call, so they keep their own copy of the name instead of the caller's
  // view.
  const std::string name(type);
  return {[&model, name] {
            const auto m = model.recipe().module(name);
            return m ? m->enabled : true;
          },
          [&model, name](bool on) {
            discrete(model, [&name, on](Recipe& r) { r.setModuleEnabled(name, on); });
          }};
}

Bind<std::string> choiceBinding(AppModel& model, std::function<std::string(const Recipe&)> read,
                                std::function<void(Recipe&, std::string_view)> pick) {
  return {[&model, read = std::move(read)] { return read(model.recipe()); },
          [&model, pick = std::move(pick)](std::string v) {
            // Each set goes through discrete() without comparing against the current choice, so
            // picking the same option twice records two steps.
            discrete(model, [&pick, &v](Recipe& r) { pick(r, v); });
          }};
}

int optionIndex(const std::vector<Option>& options, std::string_view value) {
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i].value == value) return static_cast<int>(i);
  // A stored value that matches no option gives -1, so the picker shows no selection and the value
  // stays as it is.
  return -1;
}

// Packs one optional field into read, toggle and write functions, so the override rows can share
// toggleOverride() and overrideBinding(). Read gives nullopt both when the module is absent and
// when the field is unset, and callers see the two cases alike.
OverrideAccess vhsOverride(std::optional<double> app::VhsAdvanced::*key) {
  return {[key](const Recipe& r) -> std::optional<double> {
            const auto p = r.vhs();
            return p ? (p->advanced).*key : std::nullopt;
          },
          [key](Recipe& r, bool wasAbsent, double def) {
            edits::toggleVhsOverride(r, key, wasAbsent, def);
          },
          [key](Recipe& r, double v) { edits::setVhsOverride(r, key, v); }};
}

OverrideAccess glitchOverride(std::optional<double> app::GlitchAdvanced::*key) {
  return {[key](const Recipe& r) -> std::optional<double> {
            const auto p = r.glitch();
            return p ? (p->advanced).*key : std::nullopt;
          },
          [key](Recipe& r, bool wasAbsent, double def) {
            edits::toggleGlitchOverride(r, key, wasAbsent, def);
          },
          [key](Recipe& r, double v) { edits::setGlitchOverride(r, key, v); }};
}

// The caller passes wasAbsent from what it read before the edit: true sets the field to
// rowDefault, false removes it. A Ringing value dragged to 6, unticked and ticked again therefore
// returns as its default 2, not 6.
void toggleOverride(AppModel& model, const OverrideAccess& access, bool wasAbsent,
                    double rowDefault) {
  discrete(model, [&](Recipe& r) { access.toggle(r, wasAbsent, rowDefault); });
}

Bind<double> overrideBinding(AppModel& model, const OverrideAccess& access, double rowDefault) {
  // The row default is shown while the override is absent but isn't stored by reading. Writing
  // that same number does store it, so a slider put back to its default still counts as set.
  return {[&model, access, rowDefault] { return access.read(model.recipe()).value_or(rowDefault); },
          [&model, access](double v) {
            model.edit(true, [&access, v](Recipe& r) { access.write(r, v); });
          }};
}

}  // namespace kinoro::inspector
