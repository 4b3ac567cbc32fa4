/*
 * Checks the recipe model: the values a default-built recipe and its parameter sets start with,
 * how equality reaches down to nested events and texts, when audio parameters count as neutral,
 * and how modules and languages map to names. Most tests start from default values, change one
 * thing and compare, so a failure points at a single rule. The current language is shared state:
 * the neutral recipe's test needs Russian to be current at its start and sets it back at the end.
 */
#include "kinoro/app/recipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kinoro/app/language.h"

namespace kinoro::app {
namespace {

// The comparisons are exact, even for fractions such as 0.22, so a default cannot drift by a
// rounding step unnoticed. The seeds differ between parameter sets, which is why each one is
// pinned separately.
TEST(RecipeDefaults, SeedsAndVhsBalanceAreTheApplicationsOwn) {
  EXPECT_EQ(Recipe{}.seed, 1337u);
  EXPECT_EQ(VhsParams{}.seed, 1337u);
  EXPECT_EQ(CamcorderParams{}.seed, 2003u);
  EXPECT_EQ(FilmParams{}.seed, 35u);
  EXPECT_EQ(GlitchParams{}.seed, 4041u);
  EXPECT_EQ(NoiseLayer{}.seed, 1337u);
  EXPECT_EQ(AudioParams{}.seed, 1337u);
  EXPECT_EQ(VhsMacros{}.noiseBalance, 0.22);
  EXPECT_EQ(VhsMacros{}.snow, 0.5);
  EXPECT_EQ(TapeCondition{}.periodSeconds, 12.0);
  EXPECT_EQ(CamcorderMacros{}.chromaDetail, 1.0);
  EXPECT_EQ(Fill{}.color, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(OverlayParams{}.tint, (std::vector<double>{1, 1, 1}));
  const Recipe r;
  EXPECT_EQ(r.id, "untitled");
  EXPECT_EQ(r.name, "Untitled");
  EXPECT_EQ(r.category, "user");
  EXPECT_FALSE(r.events.has_value());
  EXPECT_FALSE(r.masterBlend.has_value());
}

// Each change of one field must make a recipe unequal to the default one; a field left
// out of the comparison would let an edit go unnoticed by undo and change detection.
TEST(RecipeEquality, EveryFieldTakesPart) {
  const std::vector<std::pair<const char*, std::function<void(Recipe&)>>> changes = {
      {"schemaVersion", [](Recipe& r) { r.schemaVersion = 2; }},
      {"id", [](Recipe& r) { r.id = "x"; }},
      {"name", [](Recipe& r) { r.name = "x"; }},
      {"category", [](Recipe& r) { r.category = "vhs"; }},
      {"details", [](Recipe& r) { r.details = "x"; }},
      {"detailsEn", [](Recipe& r) { r.detailsEn = "x"; }},
      {"author", [](Recipe& r) { r.author = "x"; }},
      {"seed", [](Recipe& r) { r.seed = 1; }},
      {"basicTone", [](Recipe& r) { r.basicTone.contrastPivot = 0.4; }},
      {"sourceFormat", [](Recipe& r) { r.sourceFormat = SourceFormat{}; }},
      {"fill", [](Recipe& r) { r.fill = Fill{}; }},
      {"modules", [](Recipe& r) { r.modules.push_back(Module{}); }},
      {"audio", [](Recipe& r) { r.audio.advanced.humHz = 50; }},
      {"masterMix", [](Recipe& r) { r.masterMix = 0.5; }},
      {"masterBlend", [](Recipe& r) { r.masterBlend = "normal"; }},
      {"timeWindow", [](Recipe& r) { r.timeWindow = TimeWindow{}; }},
      {"stutter", [](Recipe& r) { r.stutter = Stutter{}; }},
      {"events", [](Recipe& r) { r.events = std::vector<Recipe>{}; }},
      {"readOnly", [](Recipe& r) { r.readOnly = true; }},
      {"nested event", [](Recipe& r) {
         // Only the event's own masterMix differs from a default event, so this entry proves that
         // equality descends into the events instead of stopping at their number.
         r.events = std::vector<Recipe>{Recipe{}};
         r.events->front().masterMix = 0.0;
       }},
  };
  for (const auto& [what, change] : changes) {
    Recipe r;
    // Gives the starting recipe one default event. Without it the change would also turn absent
    // events into present ones, and the test would pass without looking inside the event.
    if (std::string(what) == "nested event") r.events = std::vector<Recipe>{Recipe{}};
    const Recipe before = r;
    change(r);
    EXPECT_FALSE(r == before) << what;
    // Guards against a comparison that reports a difference for everything, which the check above
    // alone would accept.
    EXPECT_TRUE(r == r) << what;
  }
}

TEST(RecipeEquality, NumbersCompareByIeeeEquality) {
  Recipe r;
  // NaN is unequal to itself, so a recipe that holds one differs even from its own copy. Code that
  // detects edits by equality would see such a recipe as changed every time.
  r.masterMix = std::numeric_limits<double>::quiet_NaN();
  const Recipe copy = r;
  EXPECT_FALSE(r == copy);

  // The two zeros have different bits but are equal as numbers, which rules out a bytewise
  // comparison.
  Recipe zero, negativeZero;
  zero.basicTone.exposure = 0.0;
  negativeZero.basicTone.exposure = -0.0;
  EXPECT_TRUE(zero == negativeZero);

  FinishParams a, b;
  // The same rule holds inside a list: the first two components match, and the NaN in the third
  // alone makes the parameters unequal.
  a.shadowTint = std::vector<double>{0.1, 0.2, std::nan("")};
  b.shadowTint = a.shadowTint;
  EXPECT_FALSE(a == b);
}

TEST(RecipeEquality, AbsentAndEmptyEventsDiffer) {
  Recipe absent, empty;
  // A present but empty list is a different state from no list at all, so equality must look at
  // presence before it looks at the contents.
  empty.events = std::vector<Recipe>{};
  EXPECT_FALSE(absent == empty);
}

TEST(RecipeEquality, OptionalOverridesCompareByPresenceThenValue) {
  VhsAdvanced a, b;
  // An override of 0.0 is still an override: with b unset the two differ, with 0.0 on both sides
  // they match, and 1.0 against 0.0 differs by value.
  a.lumaCutHz = 0.0;
  EXPECT_FALSE(a == b);
  b.lumaCutHz = 0.0;
  EXPECT_TRUE(a == b);
  b.lumaCutHz = 1.0;
  EXPECT_FALSE(a == b);
}

TEST(RecipeEquality, TextsCompareByCanonicalEquivalence) {
  Recipe precomposed, decomposed;
  // One name stores the accented letter as a single code point, the other as a plain e followed by
  // a combining accent. The bytes differ, yet the recipes must be equal.
  precomposed.name = "Caf\u00e9";
  decomposed.name = "Cafe\u0301";
  EXPECT_TRUE(precomposed == decomposed);

  Module a, b;
  // Texts held in a list follow the same equivalence, element by element; dropping the ring from
  // the letter makes a real difference.
  a.locked = {"\u00c5"};
  b.locked = {"A\u030a"};
  EXPECT_TRUE(a == b);
  b.locked = {"A"};
  EXPECT_FALSE(a == b);
}

TEST(ModuleEquality, ParameterCasesNeverMatchEachOther) {
  // Both parameter sets hold nothing but zero macros and one seed of the same value.
  FilmParams film;
  film.seed = 7;
  GlitchParams glitch;
  glitch.seed = 7;
  Module a, b;
  a.params = film;
  b.params = glitch;
  EXPECT_FALSE(a == b);
  b.params = film;
  EXPECT_TRUE(a == b);
}

TEST(ModuleIdentity, IsTheTypeNameOfItsParameters) {
  const std::vector<std::pair<ModuleParams, std::string_view>> cases = {
      {OverlayParams{}, "overlay"}, {CamcorderParams{}, "camcorder"}, {FilmParams{}, "film"},
      {VhsParams{}, "vhs"},         {GlitchParams{}, "glitch"},       {NoiseLayer{}, "grain"},
      {FinishParams{}, "finish"},
  };
  for (const auto& [params, name] : cases) {
    Module m;
    m.params = params;
    EXPECT_EQ(m.id(), name);
    // Looking the name up again must lead back to the same kind, so each pair is checked in both
    // directions.
    EXPECT_EQ(moduleKindNamed(name), m.kind());
  }
  // The lookup is case-sensitive: "vhs" is known, "VHS" yields nothing.
  EXPECT_FALSE(moduleKindNamed("VHS").has_value());
  Module first, second;
  first.params = VhsParams{};
  VhsParams other;
  // Only the type of the parameters decides the id, so seed 1 against the default 1337 leaves it
  // unchanged.
  other.seed = 1;
  second.params = other;
  EXPECT_EQ(first.id(), second.id());
}

TEST(AudioParams, IsNeutral) {
  struct Case {
    const char* what;
    std::function<void(AudioParams&)> change;
    bool neutral;
  };
  // Parameters are neutral when they are disabled, when the amount is zero or below, or when the
  // macros keep their defaults. Cases that switch the sound off also set a macro, so that the
  // switch alone has to explain the result. A NaN amount does not count as zero, and overrides or
  // a seed without a changed macro leave the parameters neutral.
  const std::vector<Case> cases = {
      {"defaults", [](AudioParams&) {}, true},
      {"disabled with macros", [](AudioParams& a) {
         a.enabled = false;
         a.macros.hiss = 1;
         a.macros.bandwidth = 0.2;
       }, true},
      {"amount 0", [](AudioParams& a) { a.amount = 0; a.macros.hum = 1; }, true},
      {"amount -1", [](AudioParams& a) { a.amount = -1; a.macros.hum = 1; }, true},
      {"amount NaN", [](AudioParams& a) { a.amount = std::nan(""); a.macros.hum = 1; }, false},
      {"bandwidth 0.9", [](AudioParams& a) { a.macros.bandwidth = 0.9; }, false},
      {"stereoWidth 0", [](AudioParams& a) { a.macros.stereoWidth = 0; }, false},
      {"hiss", [](AudioParams& a) { a.macros.hiss = 0.1; }, false},
      {"wowFlutter", [](AudioParams& a) { a.macros.wowFlutter = 0.1; }, false},
      {"saturation", [](AudioParams& a) { a.macros.saturation = 0.1; }, false},
      {"agc", [](AudioParams& a) { a.macros.agc = 0.1; }, false},
      {"dropouts", [](AudioParams& a) { a.macros.dropouts = 0.1; }, false},
      {"hum", [](AudioParams& a) { a.macros.hum = 0.1; }, false},
      {"overrides only", [](AudioParams& a) { a.advanced.hissLevel = 0.5; }, true},
      {"seed only", [](AudioParams& a) { a.seed = 1; }, true},
  };
  for (const Case& c : cases) {
    AudioParams a;
    c.change(a);
    EXPECT_EQ(a.isNeutral(), c.neutral) << c.what;
  }
}

TEST(NeutralRecipe, KeepsTheLanguageOfItsFirstUse) {
  // The neutral recipe takes its text from the language current at its first use, so this stops
  // the test before it can build the recipe in the wrong one.
  ASSERT_EQ(L::current(), Language::ru);
  const Recipe& neutral = Recipe::neutral();
  L::setCurrent(Language::en);
  EXPECT_EQ(Recipe::neutral().details, "Без обработки");
  // The same address shows that later calls return the one stored object and do not build another
  // for the new language.
  EXPECT_EQ(&Recipe::neutral(), &neutral);
  // Restores the language for tests that run later in the same process.
  L::setCurrent(Language::ru);

  Recipe expected;
  expected.id = "original";
  expected.name = "Original";
  expected.details = "Без обработки";
  expected.readOnly = true;
  EXPECT_TRUE(neutral == expected);
  EXPECT_TRUE(neutral.modules.empty());
  EXPECT_TRUE(neutral.detailsEn.empty());
}

TEST(Language, RawValues) {
  EXPECT_EQ(languageFromRaw("ru"), Language::ru);
  EXPECT_EQ(languageFromRaw("en"), Language::en);
  // Only the exact codes are accepted: region suffixes, upper case, the empty string and unknown
  // languages all give no value.
  for (const char* other : {"en-US", "EN", "", "de"}) {
    EXPECT_FALSE(languageFromRaw(other).has_value()) << other;
  }
  EXPECT_EQ(rawValue(Language::en), "en");
  EXPECT_EQ(rawValue(Language::ru), "ru");
}

}  // namespace
}  // namespace kinoro::app
