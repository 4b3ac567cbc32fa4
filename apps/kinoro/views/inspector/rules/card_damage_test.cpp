#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::Language;
using app::VhsMacros;
using app::VhsParams;
using testing::CardTest;
using testing::moduleOf;
using testing::titled;

class DamageCard : public CardTest {
 protected:
  // A VHS module with every damage macro away from zero.
  void worn() {
    Recipe r;
    VhsParams params;
    params.macros.tapeWear = 0.6;
    params.macros.tracking = 0.3;
    params.macros.dropouts = 0.4;
    params.macros.jitter = 0.2;
    params.macros.snow = 0.8;
    r.modules = {moduleOf(params)};
    model->setRecipe(r);
  }
  VhsMacros macros() const { return recipe().vhs().value_or(VhsParams{}).macros; }
  bool damageIs(double wear, double tracking, double dropouts, double jitter) const {
    const VhsMacros m = macros();
    return m.tapeWear == wear && m.tracking == tracking && m.dropouts == dropouts &&
           m.jitter == jitter;
  }
  bool on() const { return cardSwitchOn(Card::damage, *model); }
  void setOn(bool v) { setCardSwitch(Card::damage, *model, v); }
};

// Without a VHS module the veil shows the module's 50 % and is marked against its own
// default 0; the other rows show 0 %.
TEST_F(DamageCard, WithoutTheModuleTheVeilIsHalfAndMarked) {
  for (const auto& row : kDamageRows) {
    const bool veil = row.key == &VhsMacros::snow;
    EXPECT_EQ(shown(row), veil ? "50%" : "0%") << row.title.en;
    EXPECT_EQ(views::isModified(fieldBinding(*model, row.key).get(), row.defaultValue), veil);
  }
  const auto& veil = titled(kDamageRows, "Snow veil");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(veil.title.text(), "Пелена");
  app::L::setCurrent(Language::en);
  EXPECT_EQ(veil.title.text(), "Snow veil");
  EXPECT_TRUE(on());
  EXPECT_FALSE(cardModified(Card::damage, recipe()));
}

TEST_F(DamageCard, DotLooksAtWearAndTrackingOnly) {
  struct Case {
    double VhsMacros::*field;
    bool lit;
  };
  const Case cases[] = {
      {&VhsMacros::tapeWear, true}, {&VhsMacros::tracking, true}, {&VhsMacros::dropouts, false},
      {&VhsMacros::snow, false},    {&VhsMacros::jitter, false},
  };
  for (const Case& c : cases) {
    Recipe r;
    VhsParams params;
    params.macros.snow = 0;
    params.macros.*c.field = 0.3;
    r.modules = {moduleOf(params)};
    EXPECT_EQ(cardModified(Card::damage, r), c.lit);
  }
}

// Off and on again gives back the four values in two steps; the veil is never bypassed.
TEST_F(DamageCard, BypassRestoresFourValuesInTwoSteps) {
  worn();
  setOn(false);
  EXPECT_FALSE(on());
  EXPECT_TRUE(damageIs(0, 0, 0, 0));
  EXPECT_EQ(macros().snow, 0.8);
  EXPECT_FALSE(cardModified(Card::damage, recipe()));
  setOn(true);
  EXPECT_TRUE(on());
  EXPECT_TRUE(damageIs(0.6, 0.3, 0.4, 0.2));
  EXPECT_EQ(model->undoDepth(), 2u);
}

// Undo after switching off brings the values back while the switch still shows off;
// switching on then writes the remembered values with a further step.
TEST_F(DamageCard, UndoAfterSwitchingOffLeavesTheSwitchAlone) {
  worn();
  setOn(false);
  model->undo();
  EXPECT_TRUE(damageIs(0.6, 0.3, 0.4, 0.2));
  EXPECT_FALSE(on());
  setOn(true);
  EXPECT_TRUE(damageIs(0.6, 0.3, 0.4, 0.2));
  EXPECT_TRUE(on());
  EXPECT_EQ(model->undoDepth(), 1u);
  EXPECT_FALSE(model->canRedo());
}

// Without a VHS module switching off inserts one and remembers four zeros, which then
// overwrite whatever was set in between.
TEST_F(DamageCard, WithoutTheModuleFourZerosAreRemembered) {
  setOn(false);
  ASSERT_TRUE(recipe().vhs());
  EXPECT_EQ(recipe().modules.front().kind(), app::ModuleKind::vhs);
  drag(&VhsMacros::tapeWear, {0.7});
  drag(&VhsMacros::jitter, {0.5});
  setOn(true);
  EXPECT_TRUE(damageIs(0, 0, 0, 0));
}

// The reset keeps the veil; a reset while bypassed is overwritten by the memory when
// the switch comes back on.
TEST_F(DamageCard, ResetKeepsTheVeilAndTheMemory) {
  worn();
  resetCard(Card::damage, *model);
  EXPECT_TRUE(damageIs(0, 0, 0, 0));
  EXPECT_EQ(macros().snow, 0.8);
  model->undo();

  setOn(false);
  resetCard(Card::damage, *model);
  EXPECT_FALSE(on());
  setOn(true);
  EXPECT_TRUE(damageIs(0.6, 0.3, 0.4, 0.2));
}

}  // namespace
}  // namespace kinoro::inspector
