/*
 * Checks what the editing operations do to a recipe's module list, seeds and identity. Small
 * helpers turn a list of kinds into a recipe and a recipe back into its kinds, so the ordering
 * tests can state positions without parameters. The other tests take a snapshot before an
 * operation and compare whole modules or whole recipes afterwards, which also catches changes to
 * fields that no line names. Lookup and switching are tried with names that almost match, and the
 * seed and copy tests build the expected recipe by hand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kinoro/app/recipe.h"

namespace kinoro::app {
namespace {

using K = ModuleKind;

// The kind is not stored on its own: kind() follows from which parameter set is assigned, so
// giving params a default-made set is enough to pick it.
Module moduleOf(ModuleKind kind) {
  Module m;
  switch (kind) {
    case K::overlay: m.params = OverlayParams{}; break;
    case K::camcorder: m.params = CamcorderParams{}; break;
    case K::film: m.params = FilmParams{}; break;
    case K::vhs: m.params = VhsParams{}; break;
    case K::glitch: m.params = GlitchParams{}; break;
    case K::grain: m.params = NoiseLayer{}; break;
    case K::finish: m.params = FinishParams{}; break;
  }
  return m;
}

Recipe recipeWith(std::initializer_list<ModuleKind> kinds) {
  Recipe r;
  for (ModuleKind k : kinds) r.modules.push_back(moduleOf(k));
  return r;
}

// Drops parameters and switches, so a comparison of two results speaks of order and number of
// modules alone.
std::vector<ModuleKind> kinds(const Recipe& r) {
  std::vector<ModuleKind> out;
  for (const Module& m : r.modules) out.push_back(m.kind());
  return out;
}

// Where each update operation puts the module it has to make.
TEST(RecipeUpdate, InsertsAMissingModuleAtItsKindsPlace) {
  struct Case {
    const char* what;
    std::vector<ModuleKind> before;
    // Each update operation hands its callback a different parameter type; wrapping the call as a
    // function of the recipe lets one table hold them all.
    std::function<void(Recipe&)> update;
    std::vector<ModuleKind> after;
  };
  // The callbacks in this group are empty, so whatever happens to the module list comes from the
  // operation itself.
  const auto vhs = [](Recipe& r) { r.updateVhs([](VhsParams&) {}); };
  const auto camcorder = [](Recipe& r) { r.updateCamcorder([](CamcorderParams&) {}); };
  const auto film = [](Recipe& r) { r.updateFilm([](FilmParams&) {}); };
  const auto glitch = [](Recipe& r) { r.updateGlitch([](GlitchParams&) {}); };
  const auto grain = [](Recipe& r) { r.updateGrain([](NoiseLayer&) {}); };
  const auto finish = [](Recipe& r) { r.updateFinish([](FinishParams&) {}); };
  const std::vector<Case> cases = {
      {"film into nothing", {}, film, {K::film}},
      {"vhs to the front", {K::camcorder, K::film}, vhs, {K::vhs, K::camcorder, K::film}},
      {"camcorder to the front", {K::overlay}, camcorder, {K::camcorder, K::overlay}},
      {"existing camcorder", {K::vhs, K::camcorder, K::film}, camcorder,
       {K::vhs, K::camcorder, K::film}},
      {"film to the end", {K::vhs, K::finish}, film, {K::vhs, K::finish, K::film}},
      {"glitch to the end", {K::finish, K::overlay}, glitch,
       {K::finish, K::overlay, K::glitch}},
      {"finish to the end", {K::overlay}, finish, {K::overlay, K::finish}},
      {"grain before finish", {K::film, K::finish, K::overlay}, grain,
       {K::film, K::grain, K::finish, K::overlay}},
      {"grain without finish", {K::film, K::overlay}, grain, {K::film, K::overlay, K::grain}},
      {"grain before the first finish", {K::finish, K::finish}, grain,
       {K::grain, K::finish, K::finish}},
      {"grain into nothing", {}, grain, {K::grain}},
  };
  for (const Case& c : cases) {
    // Every case starts from a recipe of its own, so a module made by one case cannot satisfy the
    // next.
    Recipe r;
    for (ModuleKind k : c.before) r.modules.push_back(moduleOf(k));
    c.update(r);
    EXPECT_EQ(kinds(r), c.after) << c.what;
  }
}

TEST(RecipeUpdate, MadeModuleStartsFromDefaultsWithTheRecipesSeed) {
  Recipe r;
  // 99 differs from film's own default of 35, so finding it in the new module shows that the
  // recipe's seed was handed over.
  r.seed = 99;
  // The callback has to run exactly once even when the module must first be made.
  int calls = 0;
  r.updateFilm([&](FilmParams& p) {
    ++calls;
    p.macros.dust = 0.4;
  });
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(r.modules.size(), 1u);
  const Module& m = r.modules[0];
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.amount, 1.0);
  EXPECT_FALSE(m.solo);
  EXPECT_TRUE(m.locked.empty());
  // Defaults plus the two intended changes; comparing whole sets would show any other field that
  // had been altered.
  FilmParams expected;
  expected.seed = 99;
  expected.macros.dust = 0.4;
  EXPECT_TRUE(*r.film() == expected);

  r.updateVhs([](VhsParams&) {});
  VhsParams vhs;
  vhs.seed = 99;
  EXPECT_TRUE(*r.vhs() == vhs);  // noise balance 0.22, snow 0.5, no overrides

  r.updateCamcorder([](CamcorderParams&) {});
  EXPECT_EQ(r.camcorder()->seed, 99u);
  r.updateGlitch([](GlitchParams&) {});
  EXPECT_EQ(r.glitch()->seed, 99u);
  r.updateGrain([](NoiseLayer&) {});
  EXPECT_EQ(r.grain()->seed, 99u);
  r.updateFinish([](FinishParams&) {});
  // The finish set has no seed to receive, so it equals its plain defaults.
  EXPECT_TRUE(*r.finish() == FinishParams{});
}

TEST(RecipeUpdate, ExistingModuleKeepsItsPlaceAndSwitches) {
  Recipe r = recipeWith({K::overlay, K::film, K::finish});
  // All four switches are moved off the defaults a new module has, so replacing the module instead
  // of editing it would be noticed.
  r.modules[1].enabled = false;
  r.modules[1].amount = 0.3;
  r.modules[1].solo = true;
  r.modules[1].locked = {"dust"};
  // Taken after the switches are set, so the neighbours and the order are compared with the state
  // just before the update.
  const Recipe before = r;
  int calls = 0;
  r.updateFilm([&](FilmParams& p) {
    ++calls;
    p.macros.bloom = 0.5;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(kinds(r), kinds(before));
  EXPECT_FALSE(r.modules[1].enabled);
  EXPECT_EQ(r.modules[1].amount, 0.3);
  EXPECT_TRUE(r.modules[1].solo);
  EXPECT_EQ(r.modules[1].locked, std::vector<std::string>{"dust"});
  EXPECT_EQ(r.film()->macros.bloom, 0.5);
  // Film's own default seed stays: the recipe's seed goes only into a module that the update has
  // to make.
  EXPECT_EQ(r.film()->seed, 35u);
  EXPECT_TRUE(r.modules[0] == before.modules[0]);
  EXPECT_TRUE(r.modules[2] == before.modules[2]);
}

TEST(RecipeUpdate, TwoModulesOfAKindActOnTheFirstOnly) {
  // The leading finish puts the two vhs modules at 1 and 2, so "first" means first of the kind and
  // not first in the list.
  Recipe r = recipeWith({K::finish, K::vhs, K::vhs});
  r.updateVhs([](VhsParams& p) { p.macros.noise = 0.9; });
  EXPECT_EQ(r.modules[1].params.index(), r.modules[2].params.index());
  EXPECT_EQ(std::get<VhsParams>(r.modules[1].params).macros.noise, 0.9);
  // Still the default 0.0, which shows that the update stopped after the first match.
  EXPECT_EQ(std::get<VhsParams>(r.modules[2].params).macros.noise, 0.0);
  EXPECT_EQ(r.vhs()->macros.noise, 0.9);

  r.setModuleEnabled("vhs", false);
  EXPECT_FALSE(r.modules[1].enabled);
  EXPECT_TRUE(r.modules[2].enabled);

  // Seeding, unlike updating and switching, walks the whole list, so both modules of the same kind
  // receive 5.
  r.applySeed(5);
  EXPECT_EQ(std::get<VhsParams>(r.modules[1].params).seed, 5u);
  EXPECT_EQ(std::get<VhsParams>(r.modules[2].params).seed, 5u);
}

TEST(RecipeLookup, ByExactTypeName) {
  Recipe r = recipeWith({K::grain, K::vhs});
  ASSERT_TRUE(r.module("vhs").has_value());
  EXPECT_EQ(r.module("vhs")->kind(), K::vhs);
  EXPECT_FALSE(r.module("VHS").has_value());
  EXPECT_FALSE(r.module("film").has_value());
  // An empty name is compared like any other and matches no module, rather than picking the first.
  EXPECT_FALSE(r.module("").has_value());
  EXPECT_TRUE(r.grain().has_value());
  EXPECT_FALSE(r.camcorder().has_value());
  EXPECT_FALSE(r.glitch().has_value());
  EXPECT_FALSE(r.finish().has_value());
}

TEST(RecipeSwitch, UnknownOrMissingNamesChangeNothing) {
  const Recipe base = recipeWith({K::vhs, K::film});
  // An absent kind, a wrong case, a trailing space and an empty name all have to miss, since ids
  // are compared whole.
  for (const char* name : {"grain", "VHS", "vhs ", ""}) {
    Recipe r = base;
    r.setModuleEnabled(name, false);
    EXPECT_TRUE(r == base) << name;
  }
  Recipe r = base;
  r.setModuleEnabled("film", false);
  EXPECT_FALSE(r.modules[1].enabled);
  // Switching off touches the flag alone; the parameters remain for when the module is switched on
  // again.
  EXPECT_TRUE(r.modules[1].params == base.modules[1].params);
}

TEST(RecipeSeed, GoesToTheRecipeAudioAndEverySeededModule) {
  // One module of each kind; the order fixes the indices used below, with finish at 1 and overlay
  // at 2 as the two without a seed.
  Recipe r = recipeWith({K::vhs, K::finish, K::overlay, K::camcorder, K::film, K::glitch,
                         K::grain});
  std::get<VhsParams>(r.modules[0].params).seed = 1;
  std::get<FinishParams>(r.modules[1].params).vignette = 0.3;
  r.modules[3].enabled = false;
  r.modules[4].amount = 0.5;
  Recipe event;
  // The event's 3 has to survive the call with 7, because seeding does not descend into nested
  // recipes.
  event.seed = 3;
  r.events = std::vector<Recipe>{event};
  const Recipe before = r;

  r.applySeed(7);
  EXPECT_EQ(r.seed, 7u);
  EXPECT_EQ(r.audio.seed, 7u);
  EXPECT_EQ(r.vhs()->seed, 7u);
  EXPECT_EQ(r.camcorder()->seed, 7u);
  EXPECT_EQ(r.film()->seed, 7u);
  EXPECT_EQ(r.glitch()->seed, 7u);
  EXPECT_EQ(r.grain()->seed, 7u);
  EXPECT_TRUE(r.modules[1] == before.modules[1]);
  EXPECT_TRUE(r.modules[2] == before.modules[2]);
  EXPECT_FALSE(r.modules[3].enabled);
  EXPECT_EQ(r.modules[4].amount, 0.5);
  EXPECT_TRUE(r.events == before.events);

  // Nothing but seed values changed.
  Recipe reseeded = before;
  reseeded.seed = 7;
  reseeded.audio.seed = 7;
  // Repeats the seeding rule on the snapshot, so the final equality also covers the fields not
  // checked one by one.
  for (Module& m : reseeded.modules) {
    std::visit([](auto& p) {
      if constexpr (requires { p.seed; }) p.seed = 7;
    }, m.params);
  }
  EXPECT_TRUE(r == reseeded);
}

TEST(RecipeUserCopy, TakesANewIdentityAndKeepsTheLook) {
  struct Case {
    const char* name;
    const char* id;
  };
  // The ids show the slug rules: letters are lowered, Cyrillic too, each space becomes a hyphen,
  // and dots, underscores and exclamation marks disappear. Spaces are not trimmed, so two on each
  // side of Tape give "user-" plus "--tape--". An empty name leaves the bare prefix.
  const std::vector<Case> cases = {
      {"My Look 2", "user-my-look-2"},
      {"Ночной VHS!", "user-ночной-vhs"},
      {"a_b.c", "user-abc"},
      {"  Tape  ", "user---tape--"},
      {"", "user-"},
  };
  Recipe factory = recipeWith({K::vhs, K::grain, K::finish});
  factory.id = "rental-tape-1993";
  factory.name = "Rental Tape 1993";
  factory.category = "vhs";
  factory.details = "Кассета";
  factory.detailsEn = "A cassette";
  factory.author = "factory";
  factory.seed = 9931;
  factory.audio.macros.hiss = 0.35;
  factory.masterBlend = "normal";
  // An empty event list is different from none, and the copy has to keep that difference.
  factory.events = std::vector<Recipe>{};
  factory.readOnly = true;
  for (const Case& c : cases) {
    const Recipe copy = factory.asUserCopy(c.name);
    EXPECT_EQ(copy.id, c.id) << c.name;
    EXPECT_EQ(copy.name, c.name);
    EXPECT_EQ(copy.category, "user");
    EXPECT_EQ(copy.author, "");
    EXPECT_FALSE(copy.readOnly);
    // Starting from the factory recipe and changing only the five identity fields makes the
    // equality below fail if the copy loses anything else.
    Recipe expected = factory;
    expected.id = c.id;
    expected.name = c.name;
    expected.category = "user";
    expected.author.clear();
    expected.readOnly = false;
    EXPECT_TRUE(copy == expected) << c.name;
  }
  EXPECT_TRUE(factory.readOnly);  // the original is untouched
}

}  // namespace
}  // namespace kinoro::app
