/*
 * Checks the optional values in the glitch card's ADVANCED block, above all the strobe, which is
 * stored as a rate in hertz but shown and edited as a delay in milliseconds. An access object
 * reads, ticks and writes one such value; overrideBinding turns it into a slider binding and
 * toggleOverride into a tick box. An absent value means automatic, so unticking has to remove the
 * value and not write a zero.
 */
#include "card_test_support.h"

namespace kinoro::inspector {
namespace {

using app::GlitchAdvanced;
using app::GlitchParams;
using app::Language;
using testing::CardTest;
using testing::moduleOf;
using testing::titled;

class GlitchAdvancedBlock : public CardTest {
 protected:
  // An empty rate leaves the strobe automatic. The seek shift of 0.25 is a marker that edits to
  // other values must leave in place.
  void withRate(std::optional<double> hz) {
    Recipe r;
    GlitchParams params;
    params.advanced.strobeHz = hz;
    params.advanced.seekShift = 0.25;
    r.modules = {moduleOf(params)};
    model->setRecipe(r);
  }
  std::optional<double> rate() const {
    const auto g = recipe().glitch();
    return g ? g->advanced.strobeHz : std::nullopt;
  }
  Bind<double> delay() {
    return overrideBinding(*model, strobeDelayAccess(), kStrobeDelayRow.defaultValue);
  }
  // The new tick state is the opposite of whether a rate is stored now.
  void tickStrobe() {
    toggleOverride(*model, strobeDelayAccess(), !strobeDelayAccess().read(recipe()),
                   kStrobeDelayRow.defaultValue);
  }
};

// The delay is 1000 / rate, rounded: 3 gives 333.3, shown as 333. Rates below 0.5, zero included,
// count as 0.5 and show 2000, which also avoids a division by zero. Fast rates are not limited, so
// 100 shows 10 ms.
TEST_F(GlitchAdvancedBlock, DelayShownForARate) {
  struct Case {
    double hz;
    const char* en;
    const char* ru;
  };
  const Case cases[] = {
      {8, "125 ms", "125 мс"},   {3, "333 ms", "333 мс"}, {0.3, "2000 ms", "2000 мс"},
      {0, "2000 ms", "2000 мс"}, {4, "250 ms", "250 мс"}, {100, "10 ms", "10 мс"},
  };
  for (const Case& c : cases) {
    withRate(c.hz);
    EXPECT_EQ(shown(kStrobeDelayRow, delay(), Language::en), c.en) << c.hz;
    EXPECT_EQ(shown(kStrobeDelayRow, delay(), Language::ru), c.ru) << c.hz;
  }
}

// A delay is held to 33 to 2000 ms before it becomes a rate, so 10 writes 1000 / 33 and 5000
// writes 0.5.
TEST_F(GlitchAdvancedBlock, RateWrittenForADelay) {
  struct Case {
    double ms;
    double hz;
  };
  const Case cases[] = {
      {250, 4.0}, {33, 1000.0 / 33}, {10, 1000.0 / 33}, {2000, 0.5}, {5000, 0.5}, {125, 8.0},
  };
  withRate(8);
  for (const Case& c : cases) {
    drag(delay(), {c.ms});
    EXPECT_EQ(rate(), c.hz) << c.ms;
  }
  EXPECT_EQ(recipe().glitch()->advanced.seekShift, 0.25);
}

// A rate faster than the slider reaches shows its own period with the knob at the left
// end; the first change brings the rate back into the slider's range.
TEST_F(GlitchAdvancedBlock, RateAboveTheRangeShowsItsOwnPeriod) {
  withRate(100);
  EXPECT_EQ(delay().get(), 10);
  EXPECT_EQ(views::fraction(delay().get(), kStrobeDelayRow.lo, kStrobeDelayRow.hi), 0);
  drag(delay(), {views::dragValue(0, 200, kStrobeDelayRow.lo, kStrobeDelayRow.hi, false, 0, 0)});
  EXPECT_EQ(rate(), 1000.0 / 33);
  // The stored rate is about 30.3, and its period rounds back to exactly 33.
  EXPECT_EQ(delay().get(), 33);
}

// Ticking without a glitch module appends one with zero macros and 8 flashes a second;
// unticking makes the rate automatic whatever it was.
TEST_F(GlitchAdvancedBlock, StrobeTick) {
  Recipe r;
  r.seed = 12;
  r.modules = {moduleOf(app::FinishParams{})};
  model->setRecipe(r);
  EXPECT_FALSE(strobeDelayAccess().read(recipe()));
  tickStrobe();
  ASSERT_EQ(recipe().modules.back().kind(), app::ModuleKind::glitch);
  GlitchParams expected;
  expected.seed = 12;
  expected.advanced.strobeHz = 8;
  EXPECT_TRUE(*recipe().glitch() == expected);
  EXPECT_EQ(shown(kStrobeDelayRow, delay()), "125 ms");
  drag(delay(), {700});
  tickStrobe();
  EXPECT_FALSE(rate());
  // The tick, the drag to 700 and the untick are one step each.
  EXPECT_EQ(model->undoDepth(), 3u);
}

// The six overrides tick to their enable values; none touches the seek shift.
TEST_F(GlitchAdvancedBlock, OverrideRowsKeepTheSeekShift) {
  ASSERT_EQ(std::size(kGlitchOverrides), 6u);
  const auto& bands = titled(kGlitchOverrides, "Seek Bands");
  toggleOverride(*model, glitchOverride(bands.key), true, bands.row.defaultValue);
  EXPECT_EQ(recipe().glitch()->advanced.seekBands, 2.0);
  EXPECT_EQ(shown(bands.row, overrideBinding(*model, glitchOverride(bands.key), 2)), "2");
  EXPECT_FALSE(cardModified(Card::glitch, recipe()));

  withRate(std::nullopt);
  for (const auto& e : kGlitchOverrides) {
    const OverrideAccess access = glitchOverride(e.key);
    toggleOverride(*model, access, true, e.row.defaultValue);
    EXPECT_EQ(access.read(recipe()), e.row.defaultValue) << e.row.title.en;
    // The value is moved off its default first, so unticking is shown to drop an edited value too.
    drag(overrideBinding(*model, access, e.row.defaultValue), {e.row.hi});
    toggleOverride(*model, access, false, e.row.defaultValue);
  }
  GlitchParams expected;
  expected.advanced.seekShift = 0.25;
  EXPECT_TRUE(recipe().glitch()->advanced == expected.advanced);
}

}  // namespace
}  // namespace kinoro::inspector
