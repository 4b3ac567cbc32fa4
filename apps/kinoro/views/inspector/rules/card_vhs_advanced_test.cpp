#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::Language;
using app::VhsAdvanced;
using testing::CardTest;
using testing::titled;

class VhsAdvancedBlock : public CardTest {
 protected:
  using Entry = OverrideEntry<VhsAdvanced>;
  std::optional<double> value(const Entry& e) { return vhsOverride(e.key).read(recipe()); }
  void tick(const Entry& e) {
    toggleOverride(*model, vhsOverride(e.key), !value(e), e.row.defaultValue);
  }
  Bind<double> slider(const Entry& e) {
    return overrideBinding(*model, vhsOverride(e.key), e.row.defaultValue);
  }
};

TEST_F(VhsAdvancedBlock, TwentyRowsEveryOneAutoWithoutTheModule) {
  ASSERT_EQ(std::size(kVhsOverrides), 20u);
  EXPECT_STREQ(kVhsOverrides[kRowsBeforeCaption - 1].row.title.en, "Ghost Offset");
  EXPECT_STREQ(kVhsOverrides[kRowsBeforeCaption].row.title.en, "Blacks");
  for (const Entry& e : kVhsOverrides) EXPECT_FALSE(value(e)) << e.row.title.en;
}

// Ticking on a recipe without a VHS module inserts one at the front with the fallback
// values and the recipe's seed, then sets the row's enable value.
TEST_F(VhsAdvancedBlock, TickCreatesTheModuleAndSetsTheEnableValue) {
  Recipe r;
  r.seed = 31;
  r.modules = {testing::moduleOf(app::FilmParams{})};
  model->setRecipe(r);
  tick(titled(kVhsOverrides, "Ghosting"));
  ASSERT_EQ(recipe().modules.front().kind(), app::ModuleKind::vhs);
  app::VhsParams expected;
  expected.seed = 31;
  expected.advanced.ghosting = 0.15;
  EXPECT_TRUE(*recipe().vhs() == expected);
  EXPECT_EQ(model->undoDepth(), 1u);
}

// Ticking always sets the enable value, never what the row held before; unticking
// takes the value out of the JSON.
TEST_F(VhsAdvancedBlock, RingingSixUntickedAndTickedAgainShowsTwo) {
  const Entry& ringing = titled(kVhsOverrides, "Ringing");
  tick(ringing);
  drag(slider(ringing), {5, 6});
  EXPECT_EQ(value(ringing), 6.0);
  tick(ringing);
  EXPECT_FALSE(value(ringing));
  EXPECT_EQ(recipe().json().find("ringingIntensity"), std::string::npos);
  tick(ringing);
  EXPECT_EQ(shown(ringing.row, slider(ringing)), "2.00");
  EXPECT_EQ(model->undoDepth(), 4u);
}

// A double click writes the default through the slider: the value stays set.
TEST_F(VhsAdvancedBlock, DoubleClickKeepsTheValueSet) {
  const Entry& smear = titled(kVhsOverrides, "Luma Smear");
  tick(smear);
  drag(slider(smear), {1.7});
  drag(slider(smear), {smear.row.defaultValue});
  EXPECT_EQ(value(smear), 0.5);
}

TEST_F(VhsAdvancedBlock, ValueTextsAtTheEnableValues) {
  struct Case {
    const char* title;
    const char* en;
    const char* ru;
  };
  const Case cases[] = {
      {"Luma Cutoff", "2000000", "2000000"},
      {"Snow", "0.0020", "0.0020"},
      {"Chroma Delay", "1.00 µs", "1.00 мкс"},
      {"Ghost Offset", "0.014", "0.014"},
  };
  for (const Case& c : cases) {
    const Entry& e = titled(kVhsOverrides, c.title);
    tick(e);
    EXPECT_EQ(shown(e.row, slider(e), Language::en), c.en);
    EXPECT_EQ(shown(e.row, slider(e), Language::ru), c.ru);
  }
}

}  // namespace
}  // namespace kinoro::inspector
