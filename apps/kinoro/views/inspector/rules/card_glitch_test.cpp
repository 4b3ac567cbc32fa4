#include "card_test_support.h"

#include "kinoro/app/testing/fake_video_media.h"

namespace kinoro::inspector {
namespace {

using app::GlitchMacros;
using app::GlitchParams;
using app::Stutter;
using app::testing::FakeVideoMedia;
using testing::CardTest;
using testing::moduleOf;

class GlitchCard : public CardTest {
 protected:
  void stutter(double Stutter::*key, double v) { drag(stutterBind(*model, key), {v}); }
};

TEST_F(GlitchCard, WithoutTheModuleEchoAppendsOne) {
  Recipe r;
  r.seed = 71;
  r.modules = {moduleOf(app::FinishParams{})};
  model->setRecipe(r);
  for (const auto& row : kGlitchRows) EXPECT_EQ(shown(row), "0%") << row.title.en;
  EXPECT_FALSE(cardModified(Card::glitch, recipe()));
  drag(&GlitchMacros::echo, {0.2, 0.4});
  ASSERT_EQ(recipe().modules.size(), 2u);
  EXPECT_EQ(recipe().modules.back().kind(), app::ModuleKind::glitch);
  GlitchParams expected;
  expected.seed = 71;
  expected.macros.echo = 0.4;
  EXPECT_TRUE(*recipe().glitch() == expected);
  EXPECT_TRUE(cardModified(Card::glitch, recipe()));
}

// The stutter rows exist only while a video is open; their values live in the recipe.
TEST_F(GlitchCard, StutterRowsFollowTheVideo) {
  EXPECT_FALSE(showsStutter(*model));
  model->setVideoSource(std::make_shared<FakeVideoMedia>(QSize(64, 36), 25, 50));
  EXPECT_TRUE(showsStutter(*model));
  stutter(&Stutter::jerk, 0.3);
  model->setVideoSource(nullptr);
  EXPECT_FALSE(showsStutter(*model));
  EXPECT_TRUE(recipe().stutter == Stutter({0, 0.3}));
  EXPECT_FALSE(cardModified(Card::glitch, recipe()));
}

// Both at or below 0.001 removes the stutter, and with it the JSON key.
TEST_F(GlitchCard, StutterWriteRule) {
  stutter(&Stutter::jerk, 0.3);
  ASSERT_TRUE(recipe().stutter);
  EXPECT_TRUE(*recipe().stutter == Stutter({0, 0.3}));
  EXPECT_EQ(shown(kStutterRows[1], stutterBind(*model, &Stutter::jerk)), "30%");
  EXPECT_EQ(model->undoDepth(), 1u);
  stutter(&Stutter::jerk, 0);
  EXPECT_FALSE(recipe().stutter);
  EXPECT_EQ(recipe().json().find("\"stutter\""), std::string::npos);

  struct Case {
    double freeze;
    bool kept;
  };
  for (const Case& c : {Case{0.0005, false}, Case{0.001, false}, Case{0.002, true}}) {
    stutter(&Stutter::freeze, c.freeze);
    EXPECT_EQ(recipe().stutter.has_value(), c.kept) << c.freeze;
    if (c.kept) EXPECT_TRUE(*recipe().stutter == Stutter({c.freeze, 0}));
  }
}

// The reset clears the macros and all eight overrides, the seek shift included, and
// keeps the stutter and its seed; with nothing to clear it still records a step.
TEST_F(GlitchCard, ResetKeepsTheStutter) {
  Recipe r;
  GlitchParams params;
  params.seed = 3;
  params.advanced.strobeHz = 4;
  params.advanced.seekShift = 0.2;
  params.advanced.seekRainbow = 0.1;
  r.modules = {moduleOf(params)};
  r.stutter = Stutter{0.2, 0.4};
  model->setRecipe(r);
  EXPECT_FALSE(cardModified(Card::glitch, recipe()));
  resetCard(Card::glitch, *model);
  GlitchParams expected;
  expected.seed = 3;
  EXPECT_TRUE(*recipe().glitch() == expected);
  EXPECT_TRUE(recipe().stutter == Stutter({0.2, 0.4}));
  EXPECT_EQ(model->undoDepth(), 1u);
}

}  // namespace
}  // namespace kinoro::inspector
