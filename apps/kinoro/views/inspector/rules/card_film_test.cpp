/*
 * Checks the film card: the first edit creates the module, the dot follows the macros, and the
 * reset clears them without touching the switch.
 */
#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::FilmMacros;
using app::FilmParams;
using testing::CardTest;
using testing::moduleOf;

using FilmCard = CardTest;

TEST_F(FilmCard, WithoutTheModuleDustAppendsOne) {
  Recipe r;
  r.seed = 64;
  r.modules = {moduleOf(app::VhsParams{}), moduleOf(app::FinishParams{})};
  model->setRecipe(r);
  for (const auto& row : kFilmRows) EXPECT_EQ(shown(row), "0%") << row.title.en;
  EXPECT_FALSE(cardModified(Card::film, recipe()));
  // The new module goes to the end, even after the finish module, and takes its seed from the
  // recipe, hence the 64 expected below.
  drag(&FilmMacros::dust, {0.25});
  ASSERT_EQ(recipe().modules.size(), 3u);
  EXPECT_EQ(recipe().modules.back().kind(), app::ModuleKind::film);
  FilmParams expected;
  expected.seed = 64;
  expected.macros.dust = 0.25;
  EXPECT_TRUE(*recipe().film() == expected);
  EXPECT_EQ(shown(kFilmRows[2]), "25%");
  EXPECT_TRUE(cardModified(Card::film, recipe()));
}

// Switched off, the module keeps its macros and the dot still follows them.
TEST_F(FilmCard, ResetAndSwitch) {
  // A reset on a recipe without the module still inserts a neutral, enabled one and records a
  // step.
  resetCard(Card::film, *model);
  ASSERT_TRUE(recipe().film());
  EXPECT_TRUE(recipe().module("film")->enabled);
  EXPECT_FALSE(cardModified(Card::film, recipe()));
  EXPECT_EQ(model->undoDepth(), 1u);
  drag(&FilmMacros::flicker, {0.5});
  setCardSwitch(Card::film, *model, false);
  EXPECT_FALSE(cardSwitchOn(Card::film, *model));
  EXPECT_TRUE(cardModified(Card::film, recipe()));
  // The module is off at this point, and the reset must not turn it back on.
  resetCard(Card::film, *model);
  EXPECT_FALSE(recipe().module("film")->enabled);
  EXPECT_TRUE(recipe().film()->macros == FilmMacros{});
}

}  // namespace
}  // namespace kinoro::inspector
