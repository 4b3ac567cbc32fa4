// The recipe's computations: envelope, grid, effective amount, slugify, solo and the
// first-entry accessors.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinoro/recipe/migrate.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The expected values follow the smooth ramp 3x² − 2x³ on each side, multiplied together. With a
// fade of 1, t = 0.25 gives 0.1875 − 0.03125 = 0.15625.
TEST(TimeWindowEnvelope, Values) {
  struct Case {
    recipe::TimeWindow w;
    float t;
    float expected;
  };
  const recipe::TimeWindow ramps{0.0f, 4.0f, 1.0f, 1.0f};
  // Without fades the window is a plain step that includes its start and excludes its end: 1 at
  // 2.0 and 0 at 4.0.
  const recipe::TimeWindow hard{2.0f, 4.0f, 0.0f, 0.0f};
  const recipe::TimeWindow def{};
  const Case cases[] = {
      {ramps, 0.0f, 0.0f},   {ramps, 0.25f, 0.15625f}, {ramps, 0.5f, 0.5f},
      {ramps, 2.0f, 1.0f},   {ramps, 3.5f, 0.5f},      {ramps, 4.0f, 0.0f},
      {ramps, 9.0f, 0.0f},   {ramps, -1.0f, 0.0f},
      {hard, 1.999f, 0.0f},  {hard, 2.0f, 1.0f},       {hard, 3.999f, 1.0f},
      {hard, 4.0f, 0.0f},
      {{0.0f, 1.0f, 1.0f, 1.0f}, 0.5f, 0.25f},  // overlapping ramps multiply
      {def, 0.5f, 1.0f},
      {{3.0f, 3.0f, 0.0f, 0.0f}, 3.0f, 0.0f},   // empty window
      {{5.0f, 3.0f, 0.0f, 0.0f}, 4.0f, 0.0f},   // reversed window
      {{0.0f, 4.0f, -1.0f, -2.0f}, 0.0f, 1.0f}, // negative fades count as 0
      {{0.0f, 4.0f, -1.0f, -2.0f}, 4.0f, 0.0f},
      // Never NaN: infinite fades, bounds or times give 0 where the ramps break down.
      {{0.0f, 4.0f, 0.0f, kInf}, 2.0f, 0.0f},
      {{0.0f, 4.0f, kInf, 0.0f}, 2.0f, 0.0f},
      {{-kInf, kInf, 1.0f, 1.0f}, 2.0f, 1.0f},
      {{0.0f, 4.0f, kNaN, kNaN}, 2.0f, 1.0f},
      {ramps, kNaN, 0.0f},
      {ramps, kInf, 0.0f},
  };
  for (const auto& c : cases) {
    // Exact comparison works because the expected values are exact in binary. It also rules out
    // NaN, which equals nothing.
    EXPECT_EQ(c.w.envelope(c.t), c.expected)
        << c.w.start << " " << c.w.end << " " << c.w.fadeIn << " " << c.w.fadeOut << " t=" << c.t;
  }
  // Halfway up the default fade in, and by symmetry halfway down the fade out at 0.925. These
  // times are not exact in binary, hence the tolerance.
  EXPECT_NEAR(def.envelope(0.075f), 0.5f, 1e-6f);
  EXPECT_NEAR(def.envelope(0.925f), 0.5f, 1e-6f);
}

// The width is tvLines × 4/3 rounded, the height is lines, and both are at least 16: 250 gives
// 333.3, so 333, while 12 gives exactly 16. In the last case the width shows float rounding, to a
// multiple of 512, while the height stays exact.
TEST(SourceFormatGrid, Values) {
  struct Case {
    std::uint32_t lines, tvLines;
    std::size_t w, h;
  };
  for (const Case& c : {Case{480, 240, 320, 480}, Case{480, 250, 333, 480}, Case{480, 13, 17, 480},
                        Case{480, 12, 16, 480}, Case{480, 0, 16, 480}, Case{10, 240, 320, 16},
                        Case{0, 240, 320, 16}, Case{576, 425, 567, 576},
                        Case{4294967295u, 4294967295u, 5726623232u, 4294967295u}}) {
    const auto [w, h] = recipe::SourceFormat{c.lines, c.tvLines, 1.0f}.grid();
    EXPECT_EQ(w, c.w) << c.tvLines;
    EXPECT_EQ(h, c.h) << c.lines;
  }
}

// A disabled module counts as 0 whatever its amount, and an enabled one is limited to 0..2,
// infinities included.
TEST(ModuleEffectiveAmount, Values) {
  struct Case {
    bool enabled;
    float amount, expected;
  };
  for (const Case& c : {Case{false, 1.5f, 0.0f}, Case{true, 1.5f, 1.5f}, Case{true, 3.0f, 2.0f},
                        Case{true, -1.0f, 0.0f}, Case{true, kInf, 2.0f}, Case{true, -kInf, 0.0f}}) {
    recipe::Module m;
    m.enabled = c.enabled;
    m.amount = c.amount;
    EXPECT_EQ(m.effective_amount(), c.expected) << c.enabled << " " << c.amount;
  }
  recipe::Module m;
  m.amount = kNaN;
  // NaN passes through the limits, so callers must expect it. It needs isnan because EXPECT_EQ
  // would fail even on NaN against NaN.
  EXPECT_TRUE(std::isnan(m.effective_amount()));
}

TEST(Slugify, Values) {
  struct Case {
    const char* name;
    const char* id;
  };
  // In "  --Tape  ** 90s--  " the leading run adds nothing, the middle run becomes one "-" and the
  // trailing one is trimmed. In "Café Noir" both bytes of é and the space form a single run.
  for (const Case& c : {Case{"VHS Clean SP", "vhs-clean-sp"}, Case{"Six-Hour Tape EP", "six-hour-tape-ep"},
                        Case{"B&W Broadcast", "b-w-broadcast"}, Case{"Мастер ProRes", "prores"},
                        Case{"Перемешать seed", "seed"}, Case{"  --Tape  ** 90s--  ", "tape-90s"},
                        Case{"Мой пресет", "untitled"}, Case{"", "untitled"},
                        Case{"a_b", "a-b"}, Case{"Café Noir", "caf-noir"}}) {
    EXPECT_EQ(recipe::slugify(c.name), c.id) << c.name;
  }
}

recipe::Module entry(recipe::ModuleParams p, bool enabled = true, bool solo = false) {
  recipe::Module m;
  m.params = std::move(p);
  m.enabled = enabled;
  m.solo = solo;
  return m;
}

TEST(RecipeRecord, SoloAndFirstEntryAccess) {
  recipe::Recipe r;
  EXPECT_FALSE(r.has_solo());
  r.modules = {entry(noise::NoiseLayer{}), entry(vhs::VhsParams{}, false, true), entry(vhs::VhsParams{})};
  EXPECT_FALSE(r.has_solo());  // the only solo entry is disabled
  r.modules[2].solo = true;
  EXPECT_TRUE(r.has_solo());

  // Asserted, not just expected, because the next line dereferences the pointer.
  ASSERT_NE(r.vhs_mut(), nullptr);
  r.vhs_mut()->seed = 9;  // changes the second entry, the disabled one
  EXPECT_EQ(std::get<vhs::VhsParams>(r.modules[1].params).seed, 9u);
  EXPECT_EQ(std::get<vhs::VhsParams>(r.modules[2].params).seed, 1337u);
  // A type with no entry gives null, so callers must check before use.
  EXPECT_EQ(r.camcorder_mut(), nullptr);
  // Same address as the stored parameters: the accessor hands out the recipe's own record, not a
  // copy.
  EXPECT_EQ(r.grain_mut(), &std::get<noise::NoiseLayer>(r.modules[0].params));
}

TEST(RecipeRecord, CloneSharesNothing) {
  recipe::Recipe inner;
  inner.name = "inner";
  recipe::Recipe event;
  event.events = {inner};
  recipe::Recipe r;
  r.events = {event};
  recipe::Recipe copy = r.clone();
  // The change is made two levels down, where a copy that shared its nested events would alter the
  // original too.
  copy.events[0].events[0].name = "changed";
  EXPECT_EQ(r.events[0].events[0].name, "inner");
  // Equality must also look into nested events, since that name is the only difference.
  EXPECT_NE(copy, r);
}

TEST(RecipeErrorText, Display) {
  EXPECT_EQ((recipe::RecipeError{recipe::RecipeError::Parse, "x"}).display(),
            "не удалось разобрать пресет: x");
  EXPECT_EQ((recipe::RecipeError{recipe::RecipeError::SchemaVersion, "y"}).display(),
            "версия схемы: y");
}

}  // namespace

}  // namespace kinoro
