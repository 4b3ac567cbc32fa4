#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::ModuleKind;
using testing::CardTest;
using testing::moduleOf;

class ModuleCards : public CardTest {
 protected:
  // Every row of a table written mid-range on a recipe without the module: the module
  // appears at `index` and the row reads what it wrote.
  template <class P, std::size_t N>
  void createsAt(const SliderRow<P> (&rows)[N], ModuleKind kind, std::size_t index) {
    Recipe base;
    base.seed = 2024;
    base.modules = {moduleOf(app::OverlayParams{}), moduleOf(app::FinishParams{}),
                    moduleOf(app::FinishParams{})};
    for (const SliderRow<P>& row : rows) {
      model->setRecipe(base);
      const double mid = (row.lo + row.hi) / 2;
      drag(row.key, {row.lo, mid});
      ASSERT_EQ(recipe().modules.size(), 4u) << row.title.en;
      EXPECT_EQ(recipe().modules[index].kind(), kind) << row.title.en;
      EXPECT_EQ(fieldBinding(*model, row.key).get(), mid) << row.title.en;
    }
  }
};

// VHS and camcorder first, grain before the first finish, film and glitch last.
TEST_F(ModuleCards, FirstWriteCreatesTheModuleInItsPlace) {
  createsAt(kCamcorderRows, ModuleKind::camcorder, 0);
  createsAt(kVhsRows, ModuleKind::vhs, 0);
  createsAt(kConditionRows, ModuleKind::vhs, 0);
  createsAt(kDamageRows, ModuleKind::vhs, 0);
  createsAt(kGrainRows, ModuleKind::grain, 1);
  createsAt(kGrainAdvancedRows, ModuleKind::grain, 1);
  createsAt(kFilmRows, ModuleKind::film, 3);
  createsAt(kGlitchRows, ModuleKind::glitch, 3);
}

// Every module card's reset records one step even at its defaults and leaves no dot.
TEST_F(ModuleCards, EveryResetIsOneStep) {
  const Card cards[] = {Card::camcorder, Card::film,  Card::vhs,   Card::damage,
                        Card::grain,     Card::audio, Card::glitch};
  std::size_t depth = 0;
  for (Card c : cards) {
    resetCard(c, *model);
    EXPECT_EQ(model->undoDepth(), ++depth) << cardTitle(c);
    EXPECT_FALSE(cardModified(c, recipe())) << cardTitle(c);
  }
  EXPECT_TRUE(recipe().camcorder() && recipe().film() && recipe().vhs() && recipe().grain() &&
              recipe().glitch());
}

// A drag of any length is one step; one that ends where it began records none.
TEST_F(ModuleCards, OneDragOneStep) {
  drag(&app::VhsMacros::noise, {0.1, 0.2, 0.3, 0.7});
  EXPECT_EQ(model->undoDepth(), 1u);
  model->undo();
  EXPECT_FALSE(recipe().vhs());
  drag(&app::AudioMacros::hiss, {0.4, 0.0});
  EXPECT_EQ(model->undoDepth(), 0u);
  EXPECT_TRUE(model->canRedo());
}

}  // namespace
}  // namespace kinoro::inspector
