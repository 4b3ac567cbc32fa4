/*
 * Checks the inspector edits mainly by comparing whole recipes, so a stray change anywhere in a
 * compared field fails a test. A shared builder makes a recipe with seven modules, and a table
 * pairs each edit with the same change made by hand on a second copy. The remaining tests start
 * from small or empty recipes and look at seeds, newly made modules, tint visibility and the
 * strobe conversion. The table reaches modules by index, so the builder's module order and the
 * index constants have to change together.
 */
#include "kinoro/app/inspector_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kinoro::app {
namespace {

namespace ins = inspector;

// Wraps one parameter struct in a module. The type of the argument decides which kind the module
// becomes, and its other fields, such as enabled and amount, keep their defaults.
template <class P>
Module moduleOf(P params) {
  Module m;
  m.params = std::move(params);
  return m;
}

// The type has to match the module stored at that index, since std::get throws
// std::bad_variant_access for any other alternative.
template <class P>
P& paramsAt(Recipe& r, std::size_t i) {
  return std::get<P>(r.modules[i].params);
}

// A look with a module of every kind the cards edit, each away from its defaults and
// with switches that the edits must leave alone.
Recipe busyRecipe() {
  Recipe r;
  // The recipe's seed differs from the module seeds 11 to 15, so an edit that replaced a module's
  // seed with the recipe's would fail the comparison.
  r.seed = 4242;
  VhsParams vhs;
  vhs.seed = 11;
  vhs.macros = VhsMacros{0.5, 0.1, 0.6, 0.3, 0.7, 0.2, 0.4, 0.8, 0.9, 0.8};
  // These overrides are present so that the cases which clear one, such as tape speed "auto" or
  // switching off lumaCutHz, have a value to remove.
  vhs.advanced.tapeSpeed = "ep";
  vhs.advanced.interlace = true;
  vhs.advanced.lumaCutHz = 2e6;
  vhs.advanced.edgeWaveTop = 0.2;
  vhs.condition = TapeCondition{0.5, 30};
  CamcorderParams cam;
  cam.seed = 12;
  cam.macros = CamcorderMacros{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  cam.advanced.sensor = "cmos";
  cam.advanced.subsampling = "s411";
  cam.advanced.moire = 0.5;
  FilmParams film;
  film.seed = 13;
  film.macros = FilmMacros{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  GlitchParams glitch;
  glitch.seed = 14;
  glitch.macros.tear = 0.5;
  glitch.macros.strobe = 0.7;
  glitch.advanced.strobeHz = 4;
  glitch.advanced.seekBands = 3;
  NoiseLayer grain;
  grain.seed = 15;
  grain.intensity = 0.3;
  grain.distribution = "fbm";
  grain.octaves = 4;
  // Starting from "custom" lets the placement strip case show the change to "everywhere", while
  // customInvert must survive it.
  grain.placement = "custom";
  grain.customInvert = true;
  grain.scaleWithImage = false;
  grain.holdFrames = 3;
  FinishParams finish;
  finish.vignette = 0.4;
  finish.fade = 0.1;
  // The midtone tint is left unset, which gives the colour wheel case a tint to add and leaves the
  // COLOR reset two tints to clear.
  finish.shadowTint = std::vector<double>{0.1, 0.2, 0.3};
  finish.highlightTint = std::vector<double>{0.9, 0.8, 0.7};
  // 0.4 is above the visibility limit, so choosing a tint must not change it.
  finish.tintAmount = 0.4;
  // This order fixes the index constants below. The overlay comes last and has no constant,
  // because no case targets it; it is there to show that edits leave it alone.
  r.modules = {moduleOf(vhs),   moduleOf(cam),   moduleOf(film),  moduleOf(glitch),
               moduleOf(grain), moduleOf(finish), moduleOf(OverlayParams{})};
  // An edit that rebuilt a module instead of changing its parameters would lose these values. They
  // also show that editing a disabled module does not switch it on.
  for (Module& m : r.modules) {
    m.enabled = false;
    m.amount = 0.6;
    m.solo = true;
    m.locked = {"x"};
  }
  r.stutter = Stutter{0.2, 0.3};
  return r;
}

// Positions in the module list built by busyRecipe, not values of ModuleKind.
constexpr std::size_t kVhs = 0, kCam = 1, kFilm = 2, kGlitch = 3, kGrain = 4, kFinish = 5;

// One row of the table. Both functions receive their own copy of the same starting recipe, and the
// label is printed when the results differ.
struct EditCase {
  const char* what;
  std::function<void(Recipe&)> edit;
  std::function<void(Recipe&)> expected;  // the same change, made by hand
};

// Every edit gives exactly the expected recipe: the fields it names change, nothing
// else does (seeds, switches, amounts, other modules, the stutter).
TEST(InspectorEdits, ChangeOnlyWhatTheyName) {
  // Rows do not depend on each other, since every one starts from the same base, so they can be
  // added or reordered freely.
  const std::vector<EditCase> cases = {
      {"VHS SIGNAL reset", ins::resetVhsSignal,
       [](Recipe& r) {
         // The three parts are reset separately and the seed is not mentioned, so the comparison
         // also proves that it stayed at 11.
         VhsParams& p = paramsAt<VhsParams>(r, kVhs);
         p.macros = VhsMacros{};
         p.advanced = VhsAdvanced{};
         p.condition = TapeCondition{};
       }},
      {"TAPE DAMAGE reset", ins::resetTapeDamage,
       [](Recipe& r) {
         // Snow and the remaining macros are left out on purpose of the comparison: they must keep
         // the values from the base recipe.
         VhsMacros& m = paramsAt<VhsParams>(r, kVhs).macros;
         m.tapeWear = m.tracking = m.jitter = m.dropouts = 0;
       }},
      {"CAMCORDER reset", ins::resetCamcorder,
       [](Recipe& r) {
         CamcorderParams& p = paramsAt<CamcorderParams>(r, kCam);
         p.macros = CamcorderMacros{};
         p.advanced = CamcorderAdvanced{};
       }},
      {"FILM reset", ins::resetFilm,
       [](Recipe& r) { paramsAt<FilmParams>(r, kFilm).macros = FilmMacros{}; }},
      {"GRAIN reset", ins::resetGrain,
       [](Recipe& r) {
         // A default layer with seed 15 put back is the whole expectation, so the distribution,
         // octaves, placement and hold frames set in the base must all be gone.
         NoiseLayer fresh;
         fresh.seed = 15;
         paramsAt<NoiseLayer>(r, kGrain) = fresh;
       }},
      {"GLITCH reset", ins::resetGlitch,
       [](Recipe& r) {
         GlitchParams& p = paramsAt<GlitchParams>(r, kGlitch);
         p.macros = GlitchMacros{};
         p.advanced = GlitchAdvanced{};
       }},
      {"COLOR reset", ins::resetColor,
       [](Recipe& r) {
         FinishParams& p = paramsAt<FinishParams>(r, kFinish);
         // Only two tints are cleared by hand because the base has no midtone tint. The tint
         // amount of 0.4 is expected to stay.
         p.shadowTint.reset();
         p.highlightTint.reset();
       }},
      {"FINISH reset", ins::resetFinish,
       [](Recipe& r) { paramsAt<FinishParams>(r, kFinish) = FinishParams{}; }},
      {"VHS macro", [](Recipe& r) { ins::setVhsMacro(r, &VhsMacros::snow, -3.5); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).macros.snow = -3.5; }},
      {"tape condition",
       [](Recipe& r) { ins::setCondition(r, &TapeCondition::periodSeconds, 45); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).condition.periodSeconds = 45; }},
      {"VHS override value",
       [](Recipe& r) { ins::setVhsOverride(r, &VhsAdvanced::ghosting, 0.25); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).advanced.ghosting = 0.25; }},
      {"camcorder macro",
       [](Recipe& r) { ins::setCamcorderMacro(r, &CamcorderMacros::lens, 7); },
       [](Recipe& r) { paramsAt<CamcorderParams>(r, kCam).macros.lens = 7; }},
      {"film macro", [](Recipe& r) { ins::setFilmMacro(r, &FilmMacros::flicker, 0.05); },
       [](Recipe& r) { paramsAt<FilmParams>(r, kFilm).macros.flicker = 0.05; }},
      {"grain value", [](Recipe& r) { ins::setGrain(r, &NoiseLayer::customSoftness, 2); },
       [](Recipe& r) { paramsAt<NoiseLayer>(r, kGrain).customSoftness = 2; }},
      {"glitch macro", [](Recipe& r) { ins::setGlitchMacro(r, &GlitchMacros::seek, 0.9); },
       [](Recipe& r) { paramsAt<GlitchParams>(r, kGlitch).macros.seek = 0.9; }},
      {"glitch override value",
       [](Recipe& r) { ins::setGlitchOverride(r, &GlitchAdvanced::seekRainbow, 0.5); },
       [](Recipe& r) { paramsAt<GlitchParams>(r, kGlitch).advanced.seekRainbow = 0.5; }},
      {"finish value", [](Recipe& r) { ins::setFinish(r, &FinishParams::saturation, 1.8); },
       [](Recipe& r) { paramsAt<FinishParams>(r, kFinish).saturation = 1.8; }},
      {"strobe delay", [](Recipe& r) { ins::setStrobeDelay(r, 250); },
       [](Recipe& r) { paramsAt<GlitchParams>(r, kGlitch).advanced.strobeHz = 4.0; }},
      {"colour wheel, visible amount",
       [](Recipe& r) { ins::setTint(r, &FinishParams::midtoneTint, {1, 1, 1}); },
       [](Recipe& r) {
         // No change of the tint amount is listed: the base holds 0.4, which setTint leaves as it
         // is.
         paramsAt<FinishParams>(r, kFinish).midtoneTint = std::vector<double>{1, 1, 1};
       }},
      {"grain placement strip",
       [](Recipe& r) { ins::setGrainPlacementAmounts(r, 0.2, 0.5, 0.9); },
       [](Recipe& r) {
         // All four fields are written together, while the custom settings, intensity and seed of
         // the layer stay as they were.
         NoiseLayer& p = paramsAt<NoiseLayer>(r, kGrain);
         p.placement = "everywhere";
         p.shadowAmount = 0.2;
         p.midtoneAmount = 0.5;
         p.highlightAmount = 0.9;
       }},
      {"VHS override switched off",
       [](Recipe& r) { ins::toggleVhsOverride(r, &VhsAdvanced::lumaCutHz, false, 3e6); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).advanced.lumaCutHz.reset(); }},
      {"VHS override switched on",
       [](Recipe& r) { ins::toggleVhsOverride(r, &VhsAdvanced::dotCrawl, true, 0.35); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).advanced.dotCrawl = 0.35; }},
      {"glitch override switched off",
       [](Recipe& r) { ins::toggleGlitchOverride(r, &GlitchAdvanced::seekBands, false, 6); },
       [](Recipe& r) { paramsAt<GlitchParams>(r, kGlitch).advanced.seekBands.reset(); }},
      {"glitch override switched on",
       [](Recipe& r) { ins::toggleGlitchOverride(r, &GlitchAdvanced::seekShift, true, 0.1); },
       [](Recipe& r) { paramsAt<GlitchParams>(r, kGlitch).advanced.seekShift = 0.1; }},
      {"strobe switched off", [](Recipe& r) { ins::toggleStrobe(r, false); },
       [](Recipe& r) { paramsAt<GlitchParams>(r, kGlitch).advanced.strobeHz.reset(); }},
      {"tape speed sp", [](Recipe& r) { ins::pickTapeSpeed(r, "sp"); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).advanced.tapeSpeed = "sp"; }},
      {"tape speed auto", [](Recipe& r) { ins::pickTapeSpeed(r, "auto"); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).advanced.tapeSpeed.reset(); }},
      {"tape speed Auto", [](Recipe& r) { ins::pickTapeSpeed(r, "Auto"); },
       [](Recipe& r) { paramsAt<VhsParams>(r, kVhs).advanced.tapeSpeed = "Auto"; }},
      {"sensor auto", [](Recipe& r) { ins::pickSensor(r, "auto"); },
       [](Recipe& r) { paramsAt<CamcorderParams>(r, kCam).advanced.sensor = "auto"; }},
      {"chroma s420", [](Recipe& r) { ins::pickSubsampling(r, "s420"); },
       [](Recipe& r) { paramsAt<CamcorderParams>(r, kCam).advanced.subsampling = "s420"; }},
      {"chroma auto", [](Recipe& r) { ins::pickSubsampling(r, "auto"); },
       [](Recipe& r) { paramsAt<CamcorderParams>(r, kCam).advanced.subsampling.reset(); }},
      {"mono", [](Recipe& r) { ins::pickMono(r, "mono"); },
       [](Recipe& r) { paramsAt<NoiseLayer>(r, kGrain).monochrome = 1.0; }},
      {"color", [](Recipe& r) { ins::pickMono(r, "color"); },
       [](Recipe& r) { paramsAt<NoiseLayer>(r, kGrain).monochrome = 0.35; }},
      {"MONO", [](Recipe& r) { ins::pickMono(r, "MONO"); },
       [](Recipe& r) { paramsAt<NoiseLayer>(r, kGrain).monochrome = 0.35; }},
      {"grain shape",
       [](Recipe& r) { ins::pickGrainText(r, &NoiseLayer::shape, "needle"); },
       [](Recipe& r) { paramsAt<NoiseLayer>(r, kGrain).shape = "needle"; }},
      {"grain blend",
       [](Recipe& r) { ins::pickGrainText(r, &NoiseLayer::blend, "no such blend"); },
       [](Recipe& r) { paramsAt<NoiseLayer>(r, kGrain).blend = "no such blend"; }},
  };
  // The base is const and copied twice per row, so no edit can leak into the next row.
  const Recipe base = busyRecipe();
  for (const EditCase& c : cases) {
    Recipe edited = base;
    c.edit(edited);
    Recipe expected = base;
    c.expected(expected);
    // EXPECT rather than ASSERT lets the loop go on after a failure, so one run reports every
    // failing row, each with its label and the edited recipe as JSON.
    EXPECT_TRUE(edited == expected) << c.what << "\n" << edited.json();
  }
}

// Seeds survive in two ways: the VHS, camcorder and grain resets save and restore them, while the
// film and glitch resets never touch them. All five are checked after all the resets have run on
// one recipe.
TEST(InspectorEdits, ResetsKeepTheSeed) {
  Recipe r = busyRecipe();
  ins::resetVhsSignal(r);
  ins::resetCamcorder(r);
  ins::resetGrain(r);
  ins::resetFilm(r);
  ins::resetGlitch(r);
  EXPECT_EQ(r.vhs()->seed, 11u);
  EXPECT_EQ(r.camcorder()->seed, 12u);
  EXPECT_EQ(r.film()->seed, 13u);
  EXPECT_EQ(r.glitch()->seed, 14u);
  EXPECT_EQ(r.grain()->seed, 15u);
  // Writing the defaults as numbers pins them. A comparison with VhsMacros{} would still pass
  // after someone changed a default.
  EXPECT_EQ(r.vhs()->macros.noiseBalance, 0.22);
  EXPECT_EQ(r.vhs()->macros.snow, 0.5);
  EXPECT_EQ(r.vhs()->condition.periodSeconds, 12.0);
  EXPECT_FALSE(r.vhs()->advanced.tapeSpeed.has_value());
  EXPECT_FALSE(r.vhs()->advanced.interlace.has_value());
  EXPECT_TRUE(r.stutter == busyRecipe().stutter);
}

TEST(InspectorEdits, TapeDamageResetKeepsTheSnow) {
  Recipe r;
  // The recipe starts without modules, so this update also makes the VHS module.
  r.updateVhs([](VhsParams& p) {
    p.macros.tapeWear = 0.6;
    p.macros.tracking = 0.3;
    p.macros.jitter = 0.2;
    p.macros.dropouts = 0.4;
    // 0.8 differs from the default snow of 0.5, so a reset that rebuilt all the macros would be
    // caught below.
    p.macros.snow = 0.8;
  });
  ins::resetTapeDamage(r);
  const VhsMacros m = r.vhs()->macros;
  EXPECT_EQ(m.tapeWear, 0.0);
  EXPECT_EQ(m.tracking, 0.0);
  EXPECT_EQ(m.jitter, 0.0);
  EXPECT_EQ(m.dropouts, 0.0);
  EXPECT_EQ(m.snow, 0.8);
}

// An edit on a recipe without the module makes it first, at its kind's place, with
// the recipe's seed.
TEST(InspectorEdits, MakeTheModuleTheyNeed) {
  Recipe empty;
  empty.seed = 77;

  Recipe film = empty;
  ins::resetFilm(film);
  // This has to be an ASSERT, because the lines below index the first module and must not run on
  // an empty list.
  ASSERT_EQ(film.modules.size(), 1u);
  // A module made by an edit starts switched on and at full amount.
  EXPECT_TRUE(film.modules[0].enabled);
  EXPECT_EQ(film.modules[0].amount, 1.0);
  // Everything but the seed is the type's default, and the seed of 77 comes from the recipe.
  FilmParams expectedFilm;
  expectedFilm.seed = 77;
  EXPECT_TRUE(*film.film() == expectedFilm);

  Recipe grain = empty;
  // Grain belongs after VHS and before finish, so the new module must land at index 1 and push the
  // other two back, giving four modules.
  grain.modules = {moduleOf(VhsParams{}), moduleOf(FinishParams{}), moduleOf(OverlayParams{})};
  ins::setGrain(grain, &NoiseLayer::intensity, 0.3);
  ASSERT_EQ(grain.modules.size(), 4u);
  EXPECT_EQ(grain.modules[1].kind(), ModuleKind::grain);
  EXPECT_EQ(grain.grain()->intensity, 0.3);
  EXPECT_EQ(grain.grain()->seed, 77u);

  Recipe finish = empty;
  ins::setTint(finish, &FinishParams::shadowTint, {0.5, 0.4, 0.3});
  // No seed is set on the expected value, unlike the film case. The amount is 1.0 because a new
  // finish module has none, so setTint supplies it.
  FinishParams expectedFinish;
  expectedFinish.shadowTint = std::vector<double>{0.5, 0.4, 0.3};
  expectedFinish.tintAmount = 1.0;
  EXPECT_TRUE(*finish.finish() == expectedFinish);

  Recipe camcorder = empty;
  // The camcorder goes in front of the film module that is already there, so it takes index 0.
  camcorder.modules = {moduleOf(FilmParams{})};
  ins::pickSensor(camcorder, "oneCcd");
  EXPECT_EQ(camcorder.modules[0].kind(), ModuleKind::camcorder);
  EXPECT_EQ(camcorder.camcorder()->seed, 77u);
}

TEST(InspectorEdits, ColourResetKeepsTheTintAmountFinishResetDoesNot) {
  Recipe r;
  r.updateFinish([](FinishParams& p) {
    // All three tints are set here, so the colour reset is checked for the midtone too, which
    // busyRecipe leaves empty.
    p.shadowTint = p.midtoneTint = p.highlightTint = std::vector<double>{1, 0, 0};
    p.tintAmount = 0.4;
  });
  // The colour reset works on a copy so that the finish reset below still starts with tints and an
  // amount of 0.4.
  Recipe colour = r;
  ins::resetColor(colour);
  EXPECT_EQ(colour.finish()->tintAmount, 0.4);
  // Each optional counts as true when it holds a value, so the expression is false only if all
  // three tints are absent.
  EXPECT_FALSE(colour.finish()->shadowTint || colour.finish()->midtoneTint ||
               colour.finish()->highlightTint);
  ins::resetFinish(r);
  EXPECT_FALSE(r.finish()->tintAmount.has_value());
  EXPECT_TRUE(*r.finish() == FinishParams{});
}

TEST(InspectorEdits, ColourWheelMakesTheTintVisible) {
  struct Case {
    std::optional<double> before;
    double after;
  };
  // Covers both sides of the 0.0001 limit. Absent, 0.00005, zero and negative amounts become 1.0;
  // exactly 0.0001 is kept because the comparison is strict; 1.5 is kept because there is no upper
  // limit.
  const std::vector<Case> cases = {
      {std::nullopt, 1.0}, {0.00005, 1.0}, {0.0, 1.0}, {-0.5, 1.0},
      {0.0001, 0.0001},    {0.3, 0.3},     {1.5, 1.5},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.updateFinish([&](FinishParams& p) { p.tintAmount = c.before; });
    ins::setTint(r, &FinishParams::highlightTint, {0.2, 0.4, 0.6});
    // In the failure message an absent starting amount is printed as -1.
    EXPECT_EQ(r.finish()->tintAmount, c.after) << c.before.value_or(-1);
    EXPECT_EQ(r.finish()->highlightTint, (std::vector<double>{0.2, 0.4, 0.6}));
  }
}

TEST(InspectorEdits, StrobeDelayToRate) {
  // Both bounds are tested on and around their edges: everything up to 33 ms gives 1000 / 33, 34
  // ms is converted as it is, and 2000.5 ms is already capped to 0.5 Hz. The expected values come
  // from the same division, so exact comparison works.
  const std::vector<std::pair<double, double>> cases = {
      {-10, 1000.0 / 33}, {0, 1000.0 / 33},   {20, 1000.0 / 33}, {33, 1000.0 / 33},
      {34, 1000.0 / 34},  {125, 8.0},         {1000, 1.0},       {2000, 0.5},
      {2000.5, 0.5},      {5000, 0.5},
  };
  for (const auto& [delay, hz] : cases) {
    EXPECT_EQ(ins::strobeHzForDelay(delay), hz) << delay;
    // A fresh recipe for each delay means the stored rate can only come from this call.
    Recipe r;
    ins::setStrobeDelay(r, delay);
    EXPECT_EQ(r.glitch()->advanced.strobeHz, hz) << delay;
  }
  // Ties the default rate to a delay of 125 ms, since 1000 / 125 is 8.
  EXPECT_EQ(ins::strobeHzForDelay(125), ins::kDefaultStrobeHz);
}

TEST(InspectorEdits, StrobeSwitchOnGivesEightHertz) {
  Recipe r;
  // There is no glitch module yet, so switching on must make one before it can store the rate.
  ins::toggleStrobe(r, true);
  EXPECT_EQ(r.glitch()->advanced.strobeHz, 8.0);
  ins::toggleStrobe(r, false);
  EXPECT_FALSE(r.glitch()->advanced.strobeHz.has_value());
}

// A discrete edit that chooses the current value leaves the recipe as it was; the model
// still records its undo step.
TEST(InspectorEdits, PickingTheCurrentValueChangesNothing) {
  Recipe r = busyRecipe();
  const Recipe before = r;
  // "ep" and "fbm" are the values busyRecipe stores, so these two picks must compare equal to the
  // recipe before them.
  ins::pickTapeSpeed(r, "ep");
  ins::pickGrainText(r, &NoiseLayer::distribution, "fbm");
  EXPECT_TRUE(r == before);
}

}  // namespace
}  // namespace kinoro::app
