/*
 * Checks the VHS SIGNAL card against a real model: what its rows and speed picker show, when its
 * modified dot lights, what a reset clears and how a first edit creates the module. Each test
 * starts on the fresh model built by the fixture, feeds it a recipe or a gesture, then reads back
 * the recipe, the shown text or the undo depth. Undo depths are counted from that fresh model, so
 * an extra edit early in a test shifts the later numbers.
 */
#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::Language;
using app::TapeCondition;
using app::VhsMacros;
using app::VhsParams;
using testing::CardTest;
using testing::moduleOf;
using testing::titled;

using VhsCard = CardTest;

TEST_F(VhsCard, WithoutTheModuleShowsTheFallbackValues) {
  struct Case {
    const char* title;
    const char* en;
    const char* ru;
  };
  const Case macros[] = {
      {"Signal Quality", "100%", "100%"}, {"Color Bleed", "0%", "0%"}, {"Noise", "0%", "0%"},
      {"Noise Colour", "22%", "22%"},     {"Scanlines", "0%", "0%"},
  };
  // Drift Period ends in a Latin s in English and a Cyrillic с in Russian, so the two expected
  // strings differ in their unit alone.
  const Case condition[] = {{"Condition Drift", "0%", "0%"}, {"Drift Period", "12.00s", "12.00с"}};
  // The size checks stop the test on a mismatch, since the loops index the row tables by the
  // length of the expected ones.
  ASSERT_EQ(std::size(kVhsRows), std::size(macros));
  ASSERT_EQ(std::size(kConditionRows), std::size(condition));
  for (std::size_t i = 0; i < std::size(macros); ++i) {
    EXPECT_STREQ(kVhsRows[i].title.en, macros[i].title);
    EXPECT_EQ(shown(kVhsRows[i], Language::en), macros[i].en);
    EXPECT_EQ(shown(kVhsRows[i], Language::ru), macros[i].ru);
  }
  for (std::size_t i = 0; i < std::size(condition); ++i) {
    EXPECT_STREQ(kConditionRows[i].title.en, condition[i].title);
    EXPECT_EQ(shown(kConditionRows[i], Language::en), condition[i].en);
    EXPECT_EQ(shown(kConditionRows[i], Language::ru), condition[i].ru);
  }
  EXPECT_EQ(tapeSpeedBinding(*model).get(), "auto");
  EXPECT_EQ(optionIndex(options(kTapeSpeedChoices), "auto"), 0);
  // Option titles are resolved when options() runs, so the list is built again after each language
  // switch; the last switch goes back to the fixture's Russian.
  app::L::setCurrent(Language::en);
  EXPECT_EQ(options(kTapeSpeedChoices)[0].title, "AUTO");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(options(kTapeSpeedChoices)[0].title, "АВТО");
  EXPECT_FALSE(cardModified(Card::vhs, recipe()));
}

TEST_F(VhsCard, DotLooksAtSignalQualityAndColourBleedOnly) {
  struct Case {
    double VhsMacros::*field;
    double value;
    bool lit;
  };
  const Case cases[] = {
      {&VhsMacros::signalQuality, 0.99, true}, {&VhsMacros::signalQuality, 1.0, false},
      {&VhsMacros::colorBleed, 0.01, true},    {&VhsMacros::noise, 0.8, false},
      {&VhsMacros::tapeWear, 1.0, false},      {&VhsMacros::scanlines, 1.0, false},
  };
  for (const Case& c : cases) {
    Recipe r;
    VhsParams params;
    params.macros.*c.field = c.value;
    // These advanced and condition values are set in every case, so the unlit cases also prove
    // that they don't light the dot.
    params.advanced.lumaCutHz = 1e6;
    params.advanced.tapeSpeed = "ep";
    params.condition.amount = 0.5;
    r.modules = {moduleOf(params)};
    EXPECT_EQ(cardModified(Card::vhs, r), c.lit) << c.value;
  }
}

// After TAPE DAMAGE edits the reset zeroes the damage, brings the veil back to 0.5,
// clears the tape speed and every override, and keeps its seed.
TEST_F(VhsCard, ResetCoversTheDamageMacrosTooAndKeepsTheSeed) {
  Recipe r;
  VhsParams params;
  params.seed = 99;
  params.macros = VhsMacros{0.4, 0.3, 0.6, 0.5, 0.7, 0.2, 0.1, 0.8, 0.9, 0.05};
  params.advanced.tapeSpeed = "lp";
  params.advanced.interlace = false;
  params.advanced.vHoldBar = 0.3;
  params.advanced.ringingIntensity = 6;
  params.condition = {0.5, 40};
  r.modules = {moduleOf(params)};
  model->setRecipe(r);

  resetCard(Card::vhs, *model);
  const VhsParams after = *recipe().vhs();
  EXPECT_TRUE(after.macros == VhsMacros{});
  EXPECT_EQ(after.macros.snow, 0.5);
  EXPECT_TRUE(after.advanced == app::VhsAdvanced{});
  EXPECT_TRUE(after.condition == TapeCondition{});
  EXPECT_EQ(after.seed, 99u);
  // The reset is the one step counted; setRecipe adds none.
  EXPECT_EQ(model->undoDepth(), 1u);
  for (const auto& entry : kVhsOverrides) {
    EXPECT_FALSE(vhsOverride(entry.key).read(recipe())) << entry.row.title.en;
  }
}

TEST_F(VhsCard, FirstChangeInsertsTheModuleInFrontWithTheRecipeSeed) {
  Recipe r;
  r.seed = 5150;
  r.modules = {moduleOf(app::FinishParams{})};
  model->setRecipe(r);
  drag(&TapeCondition::periodSeconds, {30, 45});
  ASSERT_EQ(recipe().modules.size(), 2u);
  EXPECT_EQ(recipe().modules.front().kind(), app::ModuleKind::vhs);
  EXPECT_EQ(recipe().vhs()->seed, 5150u);
  EXPECT_EQ(shown(titled(kConditionRows, "Drift Period")), "45.00s");
  EXPECT_EQ(model->undoDepth(), 1u);
  // Both drag values belong to one gesture, so a single undo takes away the whole inserted module,
  // not just the last value.
  model->undo();
  EXPECT_FALSE(recipe().vhs());
}

// AUTO stores absence: the JSON has no tapeSpeed key, never the text "auto". An unknown
// stored speed selects nothing and stays. Re-picking the selection is still a step.
TEST_F(VhsCard, TapeSpeedPicker) {
  const Bind<std::string> speed = tapeSpeedBinding(*model);
  speed.set("ep");
  EXPECT_EQ(recipe().vhs()->advanced.tapeSpeed, "ep");
  speed.set("ep");
  speed.set("auto");
  EXPECT_EQ(model->undoDepth(), 3u);
  EXPECT_EQ(speed.get(), "auto");
  EXPECT_EQ(recipe().json().find("tapeSpeed"), std::string::npos);
  EXPECT_EQ(recipe().json().find("\"auto\""), std::string::npos);

  // The unknown speed is written straight into a copy of the recipe, past the picker; the noise
  // drag then shows that editing another field leaves it alone.
  Recipe r = recipe();
  r.updateVhs([](VhsParams& p) { p.advanced.tapeSpeed = "none"; });
  model->setRecipe(r);
  EXPECT_EQ(optionIndex(options(kTapeSpeedChoices), speed.get()), -1);
  drag(&VhsMacros::noise, {0.3});
  EXPECT_EQ(recipe().vhs()->advanced.tapeSpeed, "none");
}

}  // namespace
}  // namespace kinoro::inspector
