/*
 * Checks the camcorder card from an empty recipe through to a loaded module: the neutral values,
 * the two pickers, the reset and the modified dot. The picker bindings write into the advanced
 * part of the module, while the rows write its macros, and the dot looks at the macros alone.
 * Tests that load a recipe start with no undo steps, so a recipe can be prepared freely before the
 * action under test.
 */
#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::CamcorderMacros;
using app::CamcorderParams;
using app::Language;
using testing::CardTest;
using testing::moduleOf;

using CamcorderCard = CardTest;

TEST_F(CamcorderCard, WithoutTheModuleShowsNeutralMacrosOneCcdAndAuto) {
  ASSERT_FALSE(recipe().camcorder());
  ASSERT_EQ(std::size(kCamcorderRows), 8u);
  for (const auto& row : kCamcorderRows) {
    // Chroma Detail is the one row that rests at full; a zero there would count as a change.
    const bool chroma = std::string(row.title.en) == "Chroma Detail";
    EXPECT_EQ(shown(row), chroma ? "100%" : "0%") << row.title.en;
    EXPECT_FALSE(views::isModified(fieldBinding(*model, row.key).get(), row.defaultValue));
  }
  EXPECT_EQ(sensorBinding(*model).get(), "oneCcd");
  EXPECT_EQ(optionIndex(options(kSensorChoices), "oneCcd"), 0);
  EXPECT_EQ(options(kSensorChoices)[0].title, "1CCD");
  // The binding's text is looked up among the options, so this fails if the fallback for absence
  // and the AUTO option ever use different texts.
  const std::string chroma = subsamplingBinding(*model).get();
  app::L::setCurrent(Language::en);
  EXPECT_EQ(options(kChromaChoices)[static_cast<std::size_t>(optionIndex(options(kChromaChoices), chroma))].title, "AUTO");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(options(kChromaChoices)[0].title, "АВТО");
  EXPECT_FALSE(cardModified(Card::camcorder, recipe()));
}

// 1CCD is already shown, yet choosing it stores "oneCcd" and records a step; AUTO
// stores absence, so the JSON has no key; every choice is one step and never a dot.
TEST_F(CamcorderCard, PickersStoreTheirValuesOneStepEach) {
  sensorBinding(*model).set("oneCcd");
  EXPECT_EQ(model->undoDepth(), 1u);
  ASSERT_TRUE(recipe().camcorder());
  EXPECT_EQ(recipe().camcorder()->advanced.sensor, "oneCcd");
  EXPECT_EQ(recipe().modules.front().kind(), app::ModuleKind::camcorder);

  const Bind<std::string> chroma = subsamplingBinding(*model);
  chroma.set("s411");
  EXPECT_EQ(chroma.get(), "s411");
  EXPECT_NE(recipe().json().find("\"subsampling\""), std::string::npos);
  chroma.set("auto");
  EXPECT_FALSE(recipe().camcorder()->advanced.subsampling);
  EXPECT_EQ(recipe().json().find("\"subsampling\""), std::string::npos);
  chroma.set("auto");
  // The four steps are oneCcd, s411, auto and auto again: the repeated choice counts although it
  // changes nothing.
  EXPECT_EQ(model->undoDepth(), 4u);
  EXPECT_FALSE(cardModified(Card::camcorder, recipe()));

  // The first undo takes back only the repeated auto; the second one restores s411.
  model->undo();
  model->undo();
  EXPECT_EQ(chroma.get(), "s411");
}

// A stored text that is none of the options selects nothing and stays until a choice.
TEST_F(CamcorderCard, UnknownStoredChoiceSelectsNothing) {
  Recipe r;
  CamcorderParams cam;
  cam.advanced.sensor = "none";
  cam.advanced.subsampling = "full";
  r.modules = {moduleOf(cam)};
  model->setRecipe(r);
  EXPECT_EQ(optionIndex(options(kSensorChoices), sensorBinding(*model).get()), -1);
  EXPECT_EQ(optionIndex(options(kChromaChoices), subsamplingBinding(*model).get()), -1);
  // Writing a macro must leave the rest of the module alone, including texts no option matches.
  drag(&CamcorderMacros::lens, {0.4});
  EXPECT_EQ(recipe().camcorder()->advanced.sensor, "none");
  EXPECT_EQ(recipe().camcorder()->advanced.subsampling, "full");
}

// The reset clears the advanced values the card does not show and keeps the module's
// seed, switch and amount.
TEST_F(CamcorderCard, ResetKeepsSeedSwitchAndAmount) {
  Recipe r;
  CamcorderParams cam;
  cam.seed = 77;
  cam.macros.noise = 0.6;
  cam.advanced.sensor = "cmos";
  cam.advanced.moire = 0.3;
  cam.advanced.wbSpeed = 2;
  r.modules = {moduleOf(cam)};
  r.modules[0].enabled = false;
  r.modules[0].amount = 0.4;
  model->setRecipe(r);
  // The dot is lit by the noise macro although the module is switched off, unlike the audio card,
  // whose dot goes out with its switch.
  EXPECT_TRUE(cardModified(Card::camcorder, recipe()));

  resetCard(Card::camcorder, *model);
  // The module is copied, so the reference into its params stays valid for the checks below.
  const app::Module m = *recipe().module("camcorder");
  const auto& after = std::get<CamcorderParams>(m.params);
  EXPECT_TRUE(after.macros == CamcorderMacros{});
  EXPECT_TRUE(after.advanced == app::CamcorderAdvanced{});
  EXPECT_EQ(after.seed, 77u);
  EXPECT_FALSE(m.enabled);
  EXPECT_EQ(m.amount, 0.4);
  EXPECT_FALSE(cardModified(Card::camcorder, recipe()));
}

// The comparison has no tolerance: 0.999 against a rest value of 1, or 1e-9 against 0, already
// lights the dot. The stored cmos sensor is present in each case and never lights it.
TEST_F(CamcorderCard, DotFollowsTheMacrosExactly) {
  struct Case {
    double CamcorderMacros::*field;
    double value;
    bool lit;
  };
  const Case cases[] = {
      {&CamcorderMacros::chromaDetail, 1.0, false},
      {&CamcorderMacros::chromaDetail, 0.999, true},
      {&CamcorderMacros::sensorSmear, 0.0, false},
      {&CamcorderMacros::whiteBalance, 1e-9, true},
  };
  for (const Case& c : cases) {
    Recipe r;
    CamcorderParams cam;
    cam.macros.*c.field = c.value;
    cam.advanced.sensor = "cmos";
    r.modules = {moduleOf(cam)};
    EXPECT_EQ(cardModified(Card::camcorder, r), c.lit) << c.value;
  }
}

}  // namespace
}  // namespace kinoro::inspector
