/*
 * Drives the inspector's free functions against a real application model and a fake video, with no
 * widgets involved. A test edits through bindings, choices, switches or resets, then reads the
 * model's recipe, undo depth and pinned moments. Undo depth is the main measure: a drag counts as
 * one step, a discrete action as one step, and a recipe put straight into the model as none, which
 * lets tests prepare state without disturbing the count. Table-driven tests cover the modified
 * dots, slider texts and pinned windows.
 */
#include "kinoro/inspector/basic_color_finish.h"
#include "kinoro/inspector/header_rules.h"
#include "kinoro/inspector/rules.h"

#include "kinoro/app/testing/fake_video_media.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kinoro::inspector {
namespace {

using app::FinishParams;
using app::Language;
using app::Module;
using app::testing::FakeVideoMedia;

// Gives each test its own model and settings file. The language is shared static state, so it is
// set on the way in and on the way out.
class InspectorRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a valid directory the settings path below would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(dir.isValid());
    // Titles, units and moment spans are compared as English text unless a test switches the
    // language itself.
    app::L::setCurrent(Language::en);
    model = std::make_unique<AppModel>(
        std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
  }
  // The language outlives the fixture, so it is put to Russian here whatever the test left behind.
  void TearDown() override { app::L::setCurrent(Language::ru); }

  // One drag through a binding: the gesture's writes, then its end.
  void drag(const Bind<double>& b, std::initializer_list<double> values) {
    // The pair of calls brackets the writes, so the model can join them into a single undo step
    // and compare the recipe at both ends.
    editingChanged(*model, true);
    for (double v : values) b.set(v);
    editingChanged(*model, false);
  }
  // A video of `frames` frames at `fps`.
  std::shared_ptr<FakeVideoMedia> openVideo(double fps, std::int64_t frames) {
    // The length in seconds follows from the arguments: 125 frames at 10 fps make 12.5 s.
    auto video = std::make_shared<FakeVideoMedia>(QSize(64, 36), fps, frames);
    model->setVideoSource(video);
    return video;
  }
  // Edits a copy and puts it back whole. This adds no undo step, so the depths expected in the
  // tests count just the actions under test.
  void setRecipe(const std::function<void(Recipe&)>& change) {
    Recipe r = model->recipe();
    change(r);
    model->setRecipe(r);
  }

  // Declared before the model, so it is destroyed after it: the settings directory exists for as
  // long as the model does.
  QTemporaryDir dir;
  std::unique_ptr<AppModel> model;
};

// ---- Undo ---------------------------------------------------------------------------------

TEST_F(InspectorRules, ADragIsOneStepAndOneUndoRestoresIt) {
  const Bind<double> exposure = bind(*model, &BasicTone::exposure);
  // Four writes but one step: undo goes from 0.7 straight to 0, not to 0.6.
  drag(exposure, {0.1, 0.35, 0.6, 0.7});
  EXPECT_EQ(model->recipe().basicTone.exposure, 0.7);
  EXPECT_EQ(model->undoDepth(), 1u);
  model->undo();
  EXPECT_EQ(model->recipe().basicTone.exposure, 0.0);
  EXPECT_FALSE(model->canUndo());
}

TEST_F(InspectorRules, ADragBackToItsStartRecordsNothingAndKeepsRedo) {
  // The undone choice leaves a redo entry, which a newly recorded step would discard.
  chooseBlend(*model, "add");
  model->undo();
  ASSERT_TRUE(model->canRedo());
  // Passes through 20 and 70 but ends on 0, the value it started from, so the gesture as a whole
  // changed nothing.
  drag(bind(*model, &BasicTone::contrast), {20, 70, 0});
  EXPECT_FALSE(model->canUndo());
  EXPECT_TRUE(model->canRedo());
}

// Unlike a drag, a reset records its step even when the values were already at their defaults.
TEST_F(InspectorRules, AResetAtDefaultsIsOneStepThatUndoesToTheSameRecipe) {
  for (Card c : allCards) {
    const Recipe before = model->recipe();
    const std::size_t depth = model->undoDepth();
    resetCard(c, *model);
    EXPECT_EQ(model->undoDepth(), depth + 1) << cardTitle(c);
    // Brings the depth back too, so the next card starts from the same history and recipe.
    model->undo();
    // Also covers resets that add something: COLOR and FINISH append a finish module when there is
    // none, and undo must take it away again.
    EXPECT_EQ(model->recipe(), before) << cardTitle(c);
  }
}

TEST_F(InspectorRules, The101stDiscreteActionDropsTheOldest) {
  // Runs i from 0 to 100, which is 101 choices. Alternating the two blends makes each choice
  // differ from the one before it.
  for (int i = 0; i < 101; ++i) chooseBlend(*model, i % 2 ? "screen" : "add");
  // The history holds 100 steps, so the first choice can no longer be undone.
  EXPECT_EQ(model->undoDepth(), 100u);
  EXPECT_FALSE(model->canRedo());
}

TEST_F(InspectorRules, AModuleSwitchWithoutTheModuleIsOneStepAndChangesNothing) {
  const Recipe before = model->recipe();
  ASSERT_FALSE(before.camcorder());
  // A module that is absent reads as switched on.
  EXPECT_TRUE(cardSwitchOn(Card::camcorder, *model));
  // There is no module to disable, so the recipe stays equal, yet the action still takes its place
  // in the history.
  setCardSwitch(Card::camcorder, *model, false);
  EXPECT_EQ(model->undoDepth(), 1u);
  EXPECT_EQ(model->recipe(), before);
  EXPECT_TRUE(cardSwitchOn(Card::camcorder, *model));
}

TEST_F(InspectorRules, AModuleSwitchTurnsTheFirstModuleOffKeepingItsParameters) {
  cam(*model, &app::CamcorderMacros::noise).set(0.4);
  // Closes the run of continuous writes begun by the line above, so the switch does not fall into
  // the same edit.
  model->endContinuousEdit();
  setCardSwitch(Card::camcorder, *model, false);
  EXPECT_FALSE(cardSwitchOn(Card::camcorder, *model));
  // The module stays in the recipe with its enabled flag cleared; that is how its noise of 0.4
  // survives.
  EXPECT_FALSE(model->recipe().module("camcorder")->enabled);
  EXPECT_EQ(model->recipe().camcorder()->macros.noise, 0.4);
}

TEST_F(InspectorRules, BasicOffThenOnRestoresTheToneInTwoSteps) {
  // The pivot is set as well because the modified dot ignores it: the switch must bring back
  // values the dot does not show.
  setRecipe([](Recipe& r) {
    r.basicTone.exposure = 0.8;
    r.basicTone.contrastPivot = 0.7;
  });
  // Off puts the default tone into the recipe itself, while the former tone is remembered
  // elsewhere for the way back.
  setCardSwitch(Card::basic, *model, false);
  EXPECT_EQ(model->recipe().basicTone, BasicTone{});
  EXPECT_FALSE(cardSwitchOn(Card::basic, *model));
  // The dot is judged from the recipe alone, and that now holds defaults.
  EXPECT_FALSE(cardModified(Card::basic, model->recipe()));
  EXPECT_EQ(model->undoDepth(), 1u);
  setCardSwitch(Card::basic, *model, true);
  EXPECT_EQ(model->recipe().basicTone.exposure, 0.8);
  EXPECT_EQ(model->recipe().basicTone.contrastPivot, 0.7);
  EXPECT_EQ(model->undoDepth(), 2u);
}

TEST_F(InspectorRules, TheAudioSwitchAndResetAreDiscrete) {
  setCardSwitch(Card::audio, *model, false);
  EXPECT_FALSE(model->recipe().audio.enabled);
  EXPECT_EQ(model->undoDepth(), 1u);
  // Audio is still off from the switch above, so the reset also has to turn it on again.
  setRecipe([](Recipe& r) {
    r.audio.macros.hiss = 0.5;
    r.audio.advanced.humHz = 60;
    r.audio.amount = 0.3;
    r.audio.seed = 77;
  });
  resetCard(Card::audio, *model);
  const app::AudioParams& a = model->recipe().audio;
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(a.macros, app::AudioMacros{});
  EXPECT_EQ(a.advanced, app::AudioAdvanced{});
  EXPECT_EQ(a.amount, 1.0);
  // The seed is the one value here that the reset leaves alone; the amount goes back to 1 rather
  // than 0.
  EXPECT_EQ(a.seed, 77u);
  EXPECT_EQ(model->undoDepth(), 2u);
}

// ---- Cards ------------------------------------------------------------------------------

TEST_F(InspectorRules, TitlesAndSwitches) {
  // Listed in the order of the Card values, since the loop uses the numeric value as the index.
  const char* english[] = {"BASIC", "COLOR", "CAMCORDER", "FILM", "VHS SIGNAL",
                           "TAPE DAMAGE", "GRAIN", "AUDIO", "GLITCH", "FINISH"};
  for (Card c : allCards) EXPECT_EQ(cardTitle(c), english[static_cast<int>(c)]);
  // Titles are looked up at the time of the call, so the change shows at once; VHS SIGNAL reads
  // the same in both languages.
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(cardTitle(Card::color), "ЦВЕТ");
  EXPECT_EQ(cardTitle(Card::vhs), "VHS SIGNAL");
  for (Card c : allCards) EXPECT_EQ(hasSwitch(c), c != Card::finish);
  // COLOR always shows on; writing changes nothing and records nothing.
  setCardSwitch(Card::color, *model, false);
  EXPECT_TRUE(cardSwitchOn(Card::color, *model));
  EXPECT_FALSE(model->canUndo());
}

TEST_F(InspectorRules, InitialFlags) {
  // A default-constructed set stands for the state before the user has opened or closed anything.
  const Flags f;
  for (Flag open : {Flag::basic, Flag::color, Flag::camcorder, Flag::vhs, Flag::damage,
                    Flag::grain, Flag::audio})
    EXPECT_TRUE(f[open]);
  for (Flag closed : {Flag::film, Flag::glitch, Flag::finish, Flag::vhsAdvanced,
                      Flag::grainAdvanced, Flag::glitchAdvanced})
    EXPECT_FALSE(f[closed]);
}

// One row of the dot table: a change applied to a fresh recipe, and whether the card's dot should
// then be lit. The name is printed when a row fails.
struct DotCase {
  const char* name;
  Card card;
  std::function<void(Recipe&)> change;
  bool lit;
};

TEST_F(InspectorRules, ModifiedDots) {
  // Wraps a change of the VHS macros as a change of a recipe. The inner function is captured by
  // copy, so it can be stored in the table.
  auto vhs = [](auto f) { return [f](Recipe& r) { r.updateVhs([&](app::VhsParams& p) { f(p.macros); }); }; };
  // Does the same for the finish parameters. Passing a function that does nothing still leaves a
  // module with default values.
  auto fin = [](auto f) { return [f](Recipe& r) { r.updateFinish(f); }; };
  // COLOR compares tint values with a tolerance: 0.00005 away from 1 is dark, 0.0002 is lit.
  // FINISH goes by presence, so a stored tint of 1, 1, 1 lights it. VHS SIGNAL and TAPE DAMAGE
  // read the same module but different macros, and noise, dropouts or jitter alone light neither
  // where tested.
  const std::vector<DotCase> cases = {
      {"neutral basic", Card::basic, [](Recipe&) {}, false},
      {"pivot alone", Card::basic, [](Recipe& r) { r.basicTone.contrastPivot = 0.7; }, false},
      {"blacks", Card::basic, [](Recipe& r) { r.basicTone.blacks = -1; }, true},
      {"no finish module", Card::color, [](Recipe&) {}, false},
      {"near-neutral tint", Card::color,
       fin([](FinishParams& p) { p.shadowTint = std::vector<double>{1.00005, 0.99996, 1}; }), false},
      {"tint", Card::color,
       fin([](FinishParams& p) { p.highlightTint = std::vector<double>{1.0002, 1, 1}; }), true},
      {"empty tint", Card::color, fin([](FinishParams& p) { p.midtoneTint = std::vector<double>{}; }),
       false},
      {"no camcorder", Card::camcorder, [](Recipe&) {}, false},
      {"default camcorder", Card::camcorder, [](Recipe& r) { r.updateCamcorder([](auto&) {}); }, false},
      {"camcorder lens", Card::camcorder,
       [](Recipe& r) { r.updateCamcorder([](app::CamcorderParams& p) { p.macros.lens = 0.1; }); }, true},
      {"camcorder advanced only", Card::camcorder,
       [](Recipe& r) { r.updateCamcorder([](app::CamcorderParams& p) { p.advanced.moire = 1; }); },
       false},
      {"film dust", Card::film,
       [](Recipe& r) { r.updateFilm([](app::FilmParams& p) { p.macros.dust = 0.2; }); }, true},
      {"vhs noise alone", Card::vhs, vhs([](app::VhsMacros& m) { m.noise = 0.9; }), false},
      {"vhs signal", Card::vhs, vhs([](app::VhsMacros& m) { m.signalQuality = 0.9; }), true},
      {"vhs bleed", Card::vhs, vhs([](app::VhsMacros& m) { m.colorBleed = 0.1; }), true},
      {"dropouts alone", Card::damage, vhs([](app::VhsMacros& m) { m.dropouts = 0.5; }), false},
      {"jitter alone", Card::damage, vhs([](app::VhsMacros& m) { m.jitter = 0.5; }), false},
      {"tracking", Card::damage, vhs([](app::VhsMacros& m) { m.tracking = 0.5; }), true},
      {"grain default", Card::grain, [](Recipe& r) { r.updateGrain([](auto&) {}); }, false},
      {"grain intensity", Card::grain,
       [](Recipe& r) { r.updateGrain([](app::NoiseLayer& p) { p.intensity = 0.1; }); }, true},
      {"audio hiss", Card::audio, [](Recipe& r) { r.audio.macros.hiss = 0.2; }, true},
      {"audio hiss, off", Card::audio,
       [](Recipe& r) {
         // The same hiss that lights the dot in the row above stays dark once audio is off.
         r.audio.macros.hiss = 0.2;
         r.audio.enabled = false;
       },
       false},
      {"glitch echo", Card::glitch,
       [](Recipe& r) { r.updateGlitch([](app::GlitchParams& p) { p.macros.echo = 0.1; }); }, true},
      {"glitch stutter only", Card::glitch,
       [](Recipe& r) {
         // Creates the module with default macros. Stutter is stored in the recipe beside it, so
         // it does not count towards the dot.
         r.updateGlitch([](auto&) {});
         r.stutter = app::Stutter{0.5, 0.5};
       },
       false},
      {"finish reference", Card::finish, fin([](FinishParams&) {}), false},
      {"finish neutral tint present", Card::finish,
       fin([](FinishParams& p) { p.shadowTint = std::vector<double>{1, 1, 1}; }), true},
      {"finish tintAmount", Card::finish, fin([](FinishParams& p) { p.tintAmount = 1; }), true},
      {"finish radius", Card::finish, fin([](FinishParams& p) { p.vignetteRadius = 0.6; }), true},
  };
  for (const DotCase& c : cases) {
    // A new recipe for each row keeps one row's change from reaching the next.
    Recipe r;
    c.change(r);
    EXPECT_EQ(cardModified(c.card, r), c.lit) << c.name;
  }
}

// ---- Bindings: fallbacks and where a missing module goes ---------------------------------

TEST_F(InspectorRules, BindingsReadFallbacksAndTheFirstWriteCreatesTheModule) {
  // With no modules in the recipe these reads return fallbacks, and several are not zero, such as
  // 0.22 for the noise balance.
  EXPECT_EQ(cam(*model, &app::CamcorderMacros::chromaDetail).get(), 1.0);
  EXPECT_EQ(macro(*model, &app::VhsMacros::noiseBalance).get(), 0.22);
  EXPECT_EQ(macro(*model, &app::VhsMacros::snow).get(), 0.5);
  EXPECT_EQ(condition(*model, &app::TapeCondition::periodSeconds).get(), 12.0);
  EXPECT_EQ(grain(*model, &app::NoiseLayer::roughness).get(), 0.5);
  EXPECT_EQ(finish(*model, &FinishParams::vignetteRadius).get(), 0.65);
  EXPECT_EQ(finish(*model, &FinishParams::saturation).get(), 1.0);
  EXPECT_EQ(wheelBind(*model, &FinishParams::shadowTint).get(), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(audio(*model, &app::AudioMacros::stereoWidth).get(), 1.0);
  // Reading must not create modules; the first write does.
  EXPECT_TRUE(model->recipe().modules.empty());

  // Finish at the end, grain before it, film and glitch at the end, VHS and camcorder first.
  finish(*model, &FinishParams::fade).set(0.2);
  // The list grows as finish; grain, finish; then film and glitch are appended; VHS goes to the
  // front and camcorder before it.
  grain(*model, &app::NoiseLayer::intensity).set(0.3);
  filmM(*model, &app::FilmMacros::bloom).set(0.4);
  glitchM(*model, &app::GlitchMacros::tear).set(0.5);
  macro(*model, &app::VhsMacros::noise).set(0.6);
  cam(*model, &app::CamcorderMacros::lens).set(0.7);
  // The six writes had no gesture around them; they join into one continuous edit, hence the depth
  // of 1 below.
  model->endContinuousEdit();
  std::vector<std::string> order;
  for (const Module& m : model->recipe().modules) order.emplace_back(m.id());
  EXPECT_EQ(order, (std::vector<std::string>{"camcorder", "vhs", "grain", "finish", "film", "glitch"}));
  // A VHS module created by a write takes over the recipe's seed.
  EXPECT_EQ(model->recipe().vhs()->seed, model->recipe().seed);
  EXPECT_EQ(model->recipe().finish()->fade, 0.2);
  EXPECT_EQ(model->recipe().camcorder()->macros.lens, 0.7);
  EXPECT_EQ(model->undoDepth(), 1u);
}

TEST_F(InspectorRules, OverrideRowsTickUntickAndWrite) {
  // Reads as an empty optional while the setting is automatic and as a number once it is
  // overridden.
  const OverrideAccess a = vhsOverride(&app::VhsAdvanced::ghosting);
  EXPECT_FALSE(a.read(model->recipe()));
  // Ticking writes the row's default, here 0.25, so the slider has a value to start from.
  toggleOverride(*model, a, true, 0.25);
  EXPECT_EQ(a.read(model->recipe()), 0.25);
  EXPECT_EQ(model->undoDepth(), 1u);
  const Bind<double> v = overrideBinding(*model, a, 0.25);
  drag(v, {0.5});
  EXPECT_EQ(a.read(model->recipe()), 0.5);
  // Unticking removes the value instead of writing 0.25. Tick, drag and untick make the three
  // steps counted below.
  toggleOverride(*model, a, false, 0.25);
  EXPECT_FALSE(a.read(model->recipe()));
  EXPECT_EQ(model->undoDepth(), 3u);
}

TEST_F(InspectorRules, PickerSelectionsAreDiscreteAndUnknownTextsMatchNothing) {
  const std::vector<Option> options = {{"a", "A"}, {"b", "B"}};
  EXPECT_EQ(optionIndex(options, "b"), 1);
  // A text outside the list gives -1 rather than falling back to the first option.
  EXPECT_EQ(optionIndex(options, "zz"), -1);
  // The binding is made of a reader and a writer working on a recipe; the binding itself supplies
  // the undo step.
  const Bind<std::string> sel = choiceBinding(
      *model, [](const Recipe& r) { return r.masterBlend.value_or("?"); },
      [](Recipe& r, std::string_view v) { r.masterBlend = std::string(v); });
  // No gesture and no endContinuousEdit are needed: a choice is complete as soon as it is set.
  sel.set("b");
  EXPECT_EQ(sel.get(), "b");
  EXPECT_EQ(model->undoDepth(), 1u);
}

// ---- COLOR and FINISH -----------------------------------------------------------------

TEST_F(InspectorRules, WheelWritesGiveTintAmountOneOnlyWhenItWouldHide) {
  // The tint amount before the wheel moves, where empty means no finish module at all, and the
  // amount expected afterwards.
  struct Case {
    std::optional<double> before;
    double after;
  };
  // A missing or nearly zero amount would leave the new tint invisible, so it becomes 1. An amount
  // of 0.5 already shows the tint and is kept.
  for (const Case c : {Case{std::nullopt, 1.0}, Case{0.00005, 1.0}, Case{0.5, 0.5}}) {
    setRecipe([&](Recipe& r) {
      // Removes the module left by the previous round, which would otherwise bring along its tint
      // amount.
      r.modules.clear();
      if (c.before) r.updateFinish([&](FinishParams& p) { p.tintAmount = c.before; });
    });
    editingChanged(*model, true);
    wheelBind(*model, &FinishParams::midtoneTint).set({1.1, 0.9, 1});
    editingChanged(*model, false);
    EXPECT_EQ(model->recipe().finish()->tintAmount, c.after);
  }
  // The neutral tint is stored, not removed. COLOR looks at its values and goes dark, while FINISH
  // counts its presence and stays lit.
  wheelBind(*model, &FinishParams::midtoneTint).set({1, 1, 1});
  model->endContinuousEdit();
  EXPECT_EQ(model->recipe().finish()->midtoneTint, (std::vector<double>{1, 1, 1}));
  EXPECT_FALSE(cardModified(Card::color, model->recipe()));
  EXPECT_TRUE(cardModified(Card::finish, model->recipe()));
}

TEST_F(InspectorRules, ColorResetKeepsTintAmountFinishResetClearsIt) {
  // The write creates the finish module and raises the tint amount to 1 along with the tint.
  wheelBind(*model, &FinishParams::shadowTint).set({1.2, 1, 0.8});
  model->endContinuousEdit();
  EXPECT_TRUE(cardModified(Card::color, model->recipe()));
  // Clears the tints but not the amount, and that leftover 1 is what keeps the FINISH dot lit.
  resetCard(Card::color, *model);
  const FinishParams afterColor = *model->recipe().finish();
  EXPECT_FALSE(afterColor.shadowTint);
  EXPECT_EQ(afterColor.tintAmount, 1.0);
  EXPECT_FALSE(cardModified(Card::color, model->recipe()));
  EXPECT_TRUE(cardModified(Card::finish, model->recipe()));
  resetCard(Card::finish, *model);
  EXPECT_EQ(*model->recipe().finish(), FinishParams{});
  EXPECT_FALSE(cardModified(Card::color, model->recipe()));
  EXPECT_FALSE(cardModified(Card::finish, model->recipe()));
  // The wheel edit and the two resets.
  EXPECT_EQ(model->undoDepth(), 3u);
}

TEST_F(InspectorRules, ResetsWithoutAFinishModuleAppendTheReference) {
  for (Card c : {Card::color, Card::finish}) {
    // The first reset leaves a module behind, so the second round has to clear it to test the same
    // starting point.
    setRecipe([](Recipe& r) { r.modules.clear(); });
    resetCard(c, *model);
    ASSERT_TRUE(model->recipe().finish());
    // The appended module holds plain defaults, which is why the FINISH dot stays dark although a
    // module now exists.
    EXPECT_EQ(*model->recipe().finish(), FinishParams{});
    EXPECT_FALSE(cardModified(Card::finish, model->recipe()));
  }
}

TEST_F(InspectorRules, SliderTexts) {
  struct Case {
    double value;
    views::SliderFormat format;
    const char* text;
  };
  // A generic lambda, because the rows of the two tables need not share a type. The unit is taken
  // in the current language, English here.
  const auto fmt = [](const auto& row) {
    return views::SliderFormat{row.decimals, row.unit.text(), row.percent, row.isSigned};
  };
  // Signed rows put a plus before positive values but none before zero. Percent rows multiply by
  // 100: 0.35 becomes 35% and 1.25 becomes 125%.
  const Case cases[] = {
      {1.5, fmt(kBasicRows[0]), "+1.50 EV"}, {-0.25, fmt(kBasicRows[0]), "-0.25 EV"},
      {0, fmt(kBasicRows[0]), "0.00 EV"},    {12, fmt(kBasicRows[1]), "+12"},
      {0.35, fmt(kFinishRows[0]), "35%"},    {1.25, fmt(kFinishRows[2]), "125%"},
  };
  for (const Case& c : cases) EXPECT_EQ(views::displayText(c.value, c.format), c.text);
}

// ---- Header: BLEND, RANGE, window, pins ---------------------------------------------------

TEST_F(InspectorRules, Blend) {
  // A recipe without a blend selects the first option.
  EXPECT_EQ(optionIndex(kBlendOptions, blendSelection(model->recipe())), 0);
  chooseBlend(*model, "screen");
  EXPECT_EQ(model->recipe().masterBlend, "screen");
  // Normal is stored as no blend at all, not as the word.
  chooseBlend(*model, "normal");
  EXPECT_FALSE(model->recipe().masterBlend);
  // A blend the picker does not offer selects nothing and stays in the recipe untouched.
  setRecipe([](Recipe& r) { r.masterBlend = "overlay"; });
  EXPECT_EQ(optionIndex(kBlendOptions, blendSelection(model->recipe())), -1);
  EXPECT_EQ(model->recipe().masterBlend, "overlay");
  EXPECT_EQ(model->undoDepth(), 2u);
}

TEST_F(InspectorRules, RangeStoresTheDefaultWindowAfresh) {
  openVideo(10, 125);  // 12.5 s
  EXPECT_EQ(sliderLength(*model), 12.5);
  chooseRange(*model, "part");
  EXPECT_EQ(model->recipe().timeWindow, (TimeWindow{0, 1, 0.15, 0.15}));
  windowBind(*model, &TimeWindow::end).set(6);
  model->endContinuousEdit();
  // Choosing part again keeps the edited end of 6 instead of restoring the default window, but
  // still counts as a step.
  chooseRange(*model, "part");
  EXPECT_EQ(model->recipe().timeWindow->end, 6.0);
  chooseRange(*model, "all");
  EXPECT_FALSE(model->recipe().timeWindow);
  // Going through all dropped the window, so the default comes back and the end of 6 is forgotten.
  chooseRange(*model, "part");
  EXPECT_EQ(model->recipe().timeWindow, (TimeWindow{0, 1, 0.15, 0.15}));
  // Three choices of part, one of all and one slider edit.
  EXPECT_EQ(model->undoDepth(), 5u);

  openVideo(10, 4);  // 0.4 s
  // Drops the window left from the longer clip; otherwise part would keep it.
  chooseRange(*model, "all");
  chooseRange(*model, "part");
  // The clip lasts 4 / 10 = 0.4 s, so the default end of 1 s is cut to 0.4 while the fades stay at
  // 0.15.
  EXPECT_EQ(model->recipe().timeWindow, (TimeWindow{0, 0.4, 0.15, 0.15}));
}

TEST_F(InspectorRules, SliderLengthAndDefaultWindow) {
  // Without a video the slider still gets a length of 0.1, and the default window keeps its full
  // second.
  EXPECT_EQ(sliderLength(*model), 0.1);
  EXPECT_EQ(defaultWindow(*model).end, 1.0);
  auto video = openVideo(30, 90);
  for (double odd : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    // An infinite or undefined duration counts as 0 s. The slider keeps its minimum of 0.1, but
    // with a video open the default window is cut to the clip and ends at 0.
    video->setDurationSeconds(odd);
    EXPECT_EQ(clipSeconds(*model), 0.0);
    EXPECT_EQ(sliderLength(*model), 0.1);
    EXPECT_EQ(defaultWindow(*model).end, 0.0);
  }
}

TEST_F(InspectorRules, WindowSlidersAndFade) {
  openVideo(30, 300);
  // The recipe has no window yet, so the first write starts from the default 0 to 1 and replaces
  // its start.
  drag(windowBind(*model, &TimeWindow::start), {2, 4});
  EXPECT_EQ(model->recipe().timeWindow, (TimeWindow{4, 1, 0.15, 0.15}));  // not reordered
  setRecipe([](Recipe& r) { r.timeWindow = TimeWindow{0, 5, 0.3, 0.9}; });
  const Bind<double> fade = fadeBinding(*model);
  // With unequal fades the slider shows the first one, 0.3; a write then sets both to the same
  // value.
  EXPECT_EQ(fade.get(), 0.3);
  drag(fade, {0.5});
  EXPECT_EQ(model->recipe().timeWindow, (TimeWindow{0, 5, 0.5, 0.5}));
  setRecipe([](Recipe& r) { r.timeWindow.reset(); });
  // The same binding reads the live recipe and falls back to 0.15 when the window is gone.
  EXPECT_EQ(fade.get(), 0.15);
  EXPECT_EQ(model->undoDepth(), 2u);
}

TEST_F(InspectorRules, PlayheadButtons) {
  setWindowAtPlayhead(*model, &TimeWindow::start);  // no video: nothing
  EXPECT_FALSE(model->canUndo());
  openVideo(30, 300);
  // Frame 90 at 30 fps is 3.0 s. The other fields come from the default window, so the end stays
  // at 1.
  model->setPlayhead(90);
  setWindowAtPlayhead(*model, &TimeWindow::start);
  EXPECT_EQ(model->recipe().timeWindow, (TimeWindow{3.0, 1, 0.15, 0.15}));
  EXPECT_EQ(model->undoDepth(), 1u);
}

// The playhead is a frame index; the window is in seconds.
struct PinCase {
  double fps;
  std::int64_t frames;
  std::int64_t playhead;
  TimeWindow pinned;
};

TEST_F(InspectorRules, PinsTakeOneSecondAroundThePlayhead) {
  // Frame 99 at 10 fps is 9.9 s. A second around it would pass the end at 10 s, so the window
  // moves back to 9 to 10 and keeps its length. A clip of 5 frames lasts 0.5 s and is taken whole.
  const PinCase cases[] = {
      {10, 100, 0, {0, 1, 0.15, 0.15}},
      {10, 100, 99, {9, 10, 0.15, 0.15}},
      {10, 5, 0, {0, 0.5, 0.15, 0.15}},
  };
  for (const PinCase& c : cases) {
    openVideo(c.fps, c.frames);
    model->setPlayhead(c.playhead);
    // Undo does not remove moments, so they are cleared by hand between rounds.
    model->setMoments({});
    // The look needs an id to recognise it by later, and no window, because an existing one would
    // be kept.
    setRecipe([](Recipe& r) {
      r.id = "vhs-look";
      r.timeWindow.reset();
    });
    const std::size_t depth = model->undoDepth();
    // Copies the look with its window into the moments and puts the original recipe in its place,
    // as a single step.
    pinMoment(*model);
    ASSERT_EQ(model->moments().size(), 1u);
    EXPECT_EQ(model->moments()[0].id, "vhs-look");
    EXPECT_EQ(model->moments()[0].timeWindow, c.pinned) << c.frames << " " << c.playhead;
    EXPECT_EQ(model->recipe().id, "original");
    EXPECT_EQ(model->undoDepth(), depth + 1);
    // Undo brings the pinned look back; the moment stays.
    model->undo();
    EXPECT_EQ(model->recipe().id, "vhs-look");
    EXPECT_EQ(model->moments().size(), 1u);
  }
}

TEST_F(InspectorRules, PinKeepsAWindowAndSkipsTheNeutralRecipeAndStills) {
  setRecipe([](Recipe& r) { r.id = "x"; });
  // Pinning needs an open video; the empty list checked further down covers this call as well.
  pinMoment(*model);  // no video
  openVideo(30, 300);
  // The neutral recipe has no look to keep, so pinning it is refused even with a video open.
  model->setRecipe(Recipe::neutral());
  EXPECT_FALSE(canPin(model->recipe()));
  pinMoment(*model);
  EXPECT_TRUE(model->moments().empty());
  EXPECT_FALSE(model->canUndo());
  setRecipe([](Recipe& r) {
    r.id = "x";
    r.timeWindow = TimeWindow{2, 3, 0, 0};
  });
  pinMoment(*model);
  // The recipe's own window is pinned as it is, not replaced by a second around the playhead.
  EXPECT_EQ(model->moments().at(0).timeWindow, (TimeWindow{2, 3, 0, 0}));
  // One step in total, so the two refused calls recorded nothing.
  EXPECT_EQ(model->undoDepth(), 1u);
}

TEST_F(InspectorRules, MomentSpans) {
  Recipe m;
  EXPECT_EQ(momentSpan(m), "full clip");
  // Times are shown with one decimal: 2.34 becomes 2.3.
  m.timeWindow = TimeWindow{2.34, 4.5, 0, 0};
  EXPECT_EQ(momentSpan(m), "2.3\u20134.5 s");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(momentSpan(m), "2.3\u20134.5 с");
  m.timeWindow.reset();
  EXPECT_EQ(momentSpan(m), "весь клип");
}

TEST_F(InspectorRules, EditIsOneStepRemoveIsNone) {
  Recipe a, b;
  a.id = "a";
  b.id = "b";
  model->setMoments({a, b});
  // An index past the end is ignored.
  removeMoment(*model, 5);
  // Takes out the first moment, so b moves to index 0, the one edited below.
  removeMoment(*model, 0);
  EXPECT_EQ(model->moments().size(), 1u);
  EXPECT_FALSE(model->canUndo());
  // Moves the moment out of the list and into the recipe. This replaces the current look, so
  // unlike a removal it can be undone.
  model->editMoment(0);
  EXPECT_TRUE(model->moments().empty());
  EXPECT_EQ(model->recipe().id, "b");
  EXPECT_EQ(model->undoDepth(), 1u);
}

}  // namespace
}  // namespace kinoro::inspector
