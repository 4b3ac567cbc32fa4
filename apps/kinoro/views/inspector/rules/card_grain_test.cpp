/*
 * Checks the grain card: default readings, text pickers, the mono choice, the luminance strip,
 * where a new module is placed, and the reset. Most tests load a layer with withLayer, act through
 * a binding, and read the stored layer back with layer(). The strip has no field of its own: a
 * position is written as three zone amounts plus a placement, and the model works the position and
 * the drawn weight out again.
 */
#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::Language;
using app::NoiseLayer;
using testing::CardTest;
using testing::moduleOf;
using testing::titled;

class GrainCard : public CardTest {
 protected:
  void withLayer(NoiseLayer layer) {
    Recipe r;
    r.modules = {moduleOf(layer)};
    model->setRecipe(r);
  }
  // Falls back to a default layer, so a check of default values passes with or without a module;
  // tests of creation look at the module list as well.
  NoiseLayer layer() const { return recipe().grain().value_or(NoiseLayer{}); }
  // The title of the picker's selection, "-" when it selects nothing.
  std::string pickerTitle(const GrainPicker& picker, Language language) {
    // Titles are taken while the asked language is current. The language is then set to Russian,
    // not to whatever it was before, so a later check of English text must set it again.
    app::L::setCurrent(language);
    const auto list = options(picker.choices);
    const int i = optionIndex(list, grainString(*model, picker.key).get());
    app::L::setCurrent(Language::ru);
    return i < 0 ? "-" : list[static_cast<std::size_t>(i)].title;
  }
};

TEST_F(GrainCard, WithoutTheModuleShowsTheDefaultLayer) {
  EXPECT_EQ(shown(titled(kGrainRows, "Size")), "1.00");
  EXPECT_EQ(shown(titled(kGrainRows, "Intensity")), "0%");
  struct Case {
    const char* title;
    const char* text;
  };
  const Case advanced[] = {
      {"Shadows", "1.00"}, {"Midtones", "1.00"}, {"Highlights", "1.00"},
      {"Anisotropy", "0%"}, {"Angle", "0°"},
  };
  for (const Case& c : advanced) EXPECT_EQ(shown(titled(kGrainAdvancedRows, c.title)), c.text);
  for (const auto& row : kGrainAdvancedRows) {
    EXPECT_FALSE(views::isModified(fieldBinding(*model, row.key).get(), row.defaultValue));
  }
  // The default layer's monochrome lies above the 0.7 limit, so a recipe without grain reads as
  // mono.
  EXPECT_EQ(monoBinding(*model).get(), "mono");
  EXPECT_EQ(optionIndex(options(kGrainColourChoices), "mono"), 0);
  EXPECT_EQ(placementBinding(*model).get(), 0.5);
  EXPECT_EQ(pickerTitle(kGrainPickers[0], Language::en), "gaussian");
  EXPECT_EQ(pickerTitle(kGrainPickers[1], Language::en), "round");
  EXPECT_EQ(pickerTitle(kGrainPickers[2], Language::en), "soft light");
  EXPECT_EQ(pickerTitle(kGrainPickers[2], Language::ru), "мягкий свет");
  EXPECT_FALSE(cardModified(Card::grain, recipe()));
}

TEST_F(GrainCard, DistributionTitles) {
  NoiseLayer l;
  l.distribution = "poissonLike";
  withLayer(l);
  EXPECT_EQ(pickerTitle(kGrainPickers[0], Language::en), "shot noise");
  EXPECT_EQ(pickerTitle(kGrainPickers[0], Language::ru), "дробовое");
  // No option matches this text, so nothing is selected until a choice replaces it.
  l.distribution = "blue";
  withLayer(l);
  EXPECT_EQ(pickerTitle(kGrainPickers[0], Language::en), "-");
  grainString(*model, &NoiseLayer::distribution).set("fbm");
  EXPECT_EQ(pickerTitle(kGrainPickers[0], Language::en), "organic");
  EXPECT_EQ(model->undoDepth(), 1u);
}

// MONO above 0.7 exactly; the choices write 1.0 and 0.35, each one step.
TEST_F(GrainCard, MonoOrColour) {
  struct Case {
    double monochrome;
    const char* reads;
  };
  for (const Case& c : {Case{0.7, "color"}, Case{0.71, "mono"}, Case{0.0, "color"}}) {
    NoiseLayer l;
    l.monochrome = c.monochrome;
    withLayer(l);
    EXPECT_EQ(monoBinding(*model).get(), c.reads) << c.monochrome;
  }
  const Bind<std::string> mono = monoBinding(*model);
  mono.set("mono");
  EXPECT_EQ(layer().monochrome, 1.0);
  mono.set("color");
  EXPECT_EQ(layer().monochrome, 0.35);
  // Choosing the current value again still counts, which makes the third step.
  mono.set("color");
  EXPECT_EQ(model->undoDepth(), 3u);
}

// The strip's ends and middle write the three amounts exactly and always the placement
// "everywhere", replacing a custom band; a whole drag is one step.
TEST_F(GrainCard, StripWritesZoneAmountsAndEverywhere) {
  NoiseLayer l;
  l.placement = "custom";
  l.customLow = 0.2;
  withLayer(l);
  struct Case {
    double position;
    double shadow, mid, high;
  };
  const Case cases[] = {
      {0.0, 1.5, 0.7, 0.15},
      {0.5, 1.0, 1.0, 1.0},
      {1.0, 1 - 0.85, 1 - 0.3, 1 + 0.5},  // 0.15, 0.7, 1.5 as the formula rounds them
      {-2.0, 1.5, 0.7, 0.15},
  };
  // Positions outside 0 to 1 are held to the nearest end, so -2.0 writes the same amounts as 0.0.
  // The zone amounts are compared exactly, so the order of the arithmetic behind them matters.
  const Bind<double> strip = placementBinding(*model);
  for (const Case& c : cases) {
    strip.set(c.position);
    EXPECT_EQ(layer().placement, "everywhere");
    EXPECT_EQ(layer().shadowAmount, c.shadow) << c.position;
    EXPECT_EQ(layer().midtoneAmount, c.mid) << c.position;
    EXPECT_EQ(layer().highlightAmount, c.high) << c.position;
  }
  // Ending the edit closes the gesture; the four writes above then count as one step, and a single
  // undo goes back to the custom band.
  editingChanged(*model, false);
  EXPECT_EQ(model->undoDepth(), 1u);
  EXPECT_EQ(strip.get(), 0.0);
  // With the marker at the left end, the weight at luminance 0 is the shadow amount and at 1 the
  // highlight amount.
  EXPECT_NEAR(model->grainMaskWeight(0.0), 1.5, 1e-12);
  EXPECT_NEAR(model->grainMaskWeight(1.0), 0.15, 1e-12);
  model->undo();
  EXPECT_EQ(layer().placement, "custom");
}

// Changing the midtones moves neither the marker nor the dot; it changes the weight.
TEST_F(GrainCard, MidtonesMoveOnlyTheDrawnWeight) {
  const double before = model->grainMaskWeight(0.5);
  drag(&NoiseLayer::midtoneAmount, {1.8});
  EXPECT_EQ(placementBinding(*model).get(), 0.5);
  EXPECT_FALSE(cardModified(Card::grain, recipe()));
  EXPECT_GT(model->grainMaskWeight(0.5), before);
  // An intensity of 0.01 is enough for the dot, while the midtone change before it was not.
  drag(&NoiseLayer::intensity, {0.01});
  EXPECT_TRUE(cardModified(Card::grain, recipe()));
}

// A choice on a recipe without grain makes the module before the first finish module.
TEST_F(GrainCard, FirstChoiceGoesBeforeTheFinish) {
  Recipe r;
  r.seed = 808;
  r.modules = {moduleOf(app::VhsParams{}), moduleOf(app::FinishParams{}),
               moduleOf(app::FinishParams{})};
  model->setRecipe(r);
  grainString(*model, &NoiseLayer::shape).set("needle");
  ASSERT_EQ(recipe().modules.size(), 4u);
  // Index 1 lies between the VHS module and the first of the two finish modules; the seed of 808
  // comes from the recipe.
  EXPECT_EQ(recipe().modules[1].kind(), app::ModuleKind::grain);
  EXPECT_EQ(layer().shape, "needle");
  EXPECT_EQ(layer().seed, 808u);
}

// Whole layers are compared, so a field the reset forgets makes this fail as soon as it is set to
// a non-default value here.
TEST_F(GrainCard, ResetEveryFieldButTheSeed) {
  NoiseLayer l;
  l.seed = 4;
  l.intensity = 0.5;
  l.octaves = 3;
  l.customInvert = true;
  l.blend = "add";
  l.holdFrames = 2;
  l.temporalSpeed = 0.1;
  withLayer(l);
  resetCard(Card::grain, *model);
  NoiseLayer expected;
  expected.seed = 4;
  EXPECT_TRUE(layer() == expected);
  EXPECT_EQ(model->undoDepth(), 1u);
}

}  // namespace
}  // namespace kinoro::inspector
