/*
 * Checks the functions of rules.h with tables of inputs and expected results, without creating a
 * widget. The tests on number text first switch the process to a locale with a decimal comma, so
 * code that followed the process locale would fail there. Language and locale are global state, so
 * small scope objects change them and put a known state back at the end of a test. The remaining
 * tests cover geometry, colour and click timing, including NaN, empty input and very narrow
 * widths.
 */
#include "kinoro/views/rules.h"

#include "kinoro/app/language.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <string>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace kinoro::views;
using kinoro::app::Language;
namespace L = kinoro::app::L;

namespace {

// Runs a test body with a process locale whose decimal separator is a comma, the case that
// breaks printf and strtod when they follow the environment. Generated when missing.
struct CommaLocale {
  // Tries the installed Russian locale first and builds one only if that fails. The build is a
  // static initialiser, so it runs at most once per process, whether it succeeds or not.
  CommaLocale() {
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) {
      // Build the Russian locale into a private folder when the system has none.
      static const bool built = [] {
        const std::string dir = ::testing::TempDir() + "kinoro-locales";
        const std::string cmd = "mkdir -p '" + dir + "' && localedef -i ru_RU -f UTF-8 '" +
                                dir + "/ru_RU.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
        // glibc looks for locales in LOCPATH, so it has to be set before setlocale is tried again.
        setenv("LOCPATH", dir.c_str(), 1);
        return true;
      }();
      if (!built || !std::setlocale(LC_ALL, "ru_RU.UTF-8")) return;
    }
    active = true;
    // Confirms that the locale really uses a comma; otherwise the test would prove nothing about
    // separators.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  }
  // Returns to "C", the locale a C++ program starts in, rather than to a saved one.
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool active = false;
};

// Remembers the current language and restores it on leaving the block, so a failed check cannot
// leak a language into later tests.
struct LanguageScope {
  explicit LanguageScope(Language l) : saved(L::current()) { L::setCurrent(l); }
  ~LanguageScope() { L::setCurrent(saved); }
  Language saved;
};

}  // namespace

// The percent rows carry units, decimals and sign flags that must have no effect. The rows at
// 0.005 and -0.005 are halves after scaling and must round away from zero, while -0.004 must lose
// its minus sign.
TEST(ValueText, FollowsPrintfAndPercentRules) {
  CommaLocale comma;
  struct Case {
    double value;
    SliderFormat format;
    const char* text;
  } cases[] = {
      {1.5, {2, " EV", false, true}, "+1.50 EV"},
      {-0.25, {2, " EV", false, true}, "-0.25 EV"},
      {0.125, {2, "", true, true}, "13%"},
      {-0.2, {2, "x", true, false}, "-20%"},
      {0.005, {0, "", true, false}, "1%"},
      {-0.005, {0, "", true, false}, "-1%"},
      {-0.004, {0, "", true, false}, "0%"},
      {1.0, {2, " µs", false, false}, "1.00 µs"},
      {0.25, {2, " µs", false, true}, "+0.25 µs"},
      {0.0, {2, " µs", false, true}, "0.00 µs"},
      {12.0, {0, "", false, true}, "+12"},
      {-3.0, {0, "", false, true}, "-3"},
      {0.0, {0, "", false, true}, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayText(c.value, c.format), c.text) << c.value;
  }
  // A huge value from a file is written whole, not through a wrapped integer.
  const std::string huge = displayText(1e300, {0, "", true, false});
  EXPECT_EQ(huge.front(), '1');
  // 1e300 times 100 is 1e302, which has 303 digits; the percent sign makes 304. The length also
  // forces printC() past its 64 character buffer.
  EXPECT_EQ(huge.size(), 304u);
  EXPECT_EQ(displayText(std::numeric_limits<double>::infinity(), {0, "", true, false}), "inf%");
}

// The second case has two decimals in its format, yet percent text is always a whole number.
TEST(ValueText, EditingTextIsThePlainNumber) {
  EXPECT_EQ(editingText(1.5, {2, " EV", false, true}), "1.50");
  EXPECT_EQ(editingText(0.125, {2, " EV", true, true}), "13");
}

// The limits are -10 and 10, so "inf" and "99" both become 10. The hexadecimal row shows that
// whatever strtod reads is accepted. A leading line break is refused by its own check, a trailing
// one because parsing stops before the end.
TEST(TypedEntry, ParsesUnderTheCLocaleOnly) {
  CommaLocale comma;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    bool percent;
    std::optional<double> value;
  } cases[] = {
      {"45,5%", true, 0.455},
      {" 1e-1\t", false, 0.1},
      {"0x1p-2", false, 0.25},
      {"inf", false, 10.0},
      {"-inf", false, -10.0},
      {"nan", false, std::nullopt},
      {"NAN%", true, std::nullopt},
      {"abc", false, std::nullopt},
      {"", false, std::nullopt},
      {"  ", false, std::nullopt},
      {"\n1", false, std::nullopt},
      {"1\n", false, std::nullopt},
      {"1.5x", false, std::nullopt},
      {"99", false, 10.0},
      {"-2,25", false, -2.25},
  };
  for (const Case& c : cases) {
    const auto v = typedValue(c.text, c.percent, -10, 10);
    // Stops the test on a mismatch, so the values below are read only when both exist.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    }
  }
  // 1e999 is too large for a double and parses as infinity, which the clamp turns into the upper
  // limit.
  EXPECT_EQ(typedValue("1e999", false, 0, 2), 2.0);
  EXPECT_EQ(typedValue("-inf", false, 0, 2), 0.0);
  (void)inf;
}

// The rows sit on both sides of the word limits. 0.005 is already SUBTLE although its number is
// "0", since printf rounds 0.5 to even. 1.2 shows that the number is not clamped.
TEST(Master, NumberAndWordInBothLanguages) {
  CommaLocale comma;
  struct Case {
    double value;
    const char* number;
    const char* en;
    const char* ru;
  } cases[] = {
      {0.004, "0", "SOURCE", "ИСХОДНИК"}, {0.005, "0", "SUBTLE", "ЕДВА"},
      {0.5, "50", "MODERATE", "СРЕДНЕ"},   {0.9949, "99", "STRONG", "СИЛЬНО"},
      {0.995, "100", "FULL", "ПОЛНОСТЬЮ"}, {1.0, "100", "FULL", "ПОЛНОСТЬЮ"},
      {1.2, "120", "FULL", "ПОЛНОСТЬЮ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masterNumber(c.value), c.number) << c.value;
    {
      // The inner block ends the English scope before the Russian one begins, so each restores the
      // language it found.
      LanguageScope en(Language::en);
      EXPECT_EQ(masterMeaning(c.value), c.en);
    }
    LanguageScope ru(Language::ru);
    EXPECT_EQ(masterMeaning(c.value), c.ru);
  }
}

// At width 300 a label starts 7 left of its tick, so 0.25 gives 75 - 7 = 68. The last would be 293
// and is held at 286, and the last mark moves from 300 to 299.
TEST(Master, KnobAndTickOffsets) {
  const double ticks[] = {0, 0.25, 0.5, 0.75, 1};
  const double labels[] = {0, 68, 143, 218, 286};
  const double marks[] = {0, 75, 150, 225, 299};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(tickLabelOffset(ticks[i], 300), labels[i]);
    EXPECT_DOUBLE_EQ(tickMarkOffset(ticks[i], 300), marks[i]);
  }
  EXPECT_DOUBLE_EQ(masterKnobOffset(0, 300), -1);
  EXPECT_DOUBLE_EQ(masterKnobOffset(0.5, 300), 144.5);
  // A value above 1 counts as 1: 294.5 is then limited to 300 - 10.
  EXPECT_DOUBLE_EQ(masterKnobOffset(1.7, 300), 290);
  // Narrow rows do not fail and keep the knob and labels finite.
  EXPECT_DOUBLE_EQ(masterKnobOffset(0.5, 5), -5);
  // The upper limit is 10 - 14 = -4 here, and the outer clamp lifts it to 0.
  EXPECT_DOUBLE_EQ(tickLabelOffset(1, 10), 0);
  EXPECT_TRUE(std::isfinite(masterKnobOffset(std::nan(""), 100)));
}

TEST(Segmented, WidthsGiveEveryTitleRoom) {
  struct Case {
    std::vector<double> needs;
    double available;
    std::vector<double> widths;
  };
  // In the third row the first share is 224 / 5 = 44.8, so 50 keeps its need and the other four
  // get 174 / 4 = 43.5. The sixth row is scaled: 20 * 10 / 40 = 5.
  const std::vector<Case> cases = {
      {{10, 10, 10}, 60, {20, 20, 20}},              // all fit: equal
      {{10, 40, 10}, 60, {10, 40, 10}},              // one wider than its share
      {{38, 50, 28, 34, 36}, 224, {43.5, 50, 43.5, 43.5, 43.5}},
      {{10, 30, 22}, 69, {17, 30, 22}},              // a second title outgrows the new share
      {{30, 30}, 40, {20, 20}},                      // even the needs do not fit
      {{10, 30}, 20, {5, 15}},
      {{}, 50, {}},
      {{0, 0}, 10, {5, 5}},
  };
  for (const Case& c : cases) {
    const std::vector<double> widths = segmentWidths(c.needs, c.available);
    ASSERT_EQ(widths.size(), c.widths.size());
    double sum = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << i;
      sum += widths[i];
    }
    if (!widths.empty()) {
      // Whichever branch was taken, the widths must fill the available space exactly.
      EXPECT_NEAR(sum, c.available, 1e-9);
    }
  }
}

TEST(Slider, ModifiedFractionAndDrag) {
  // The two cases lie either side of the 1e-9 tolerance.
  EXPECT_FALSE(isModified(1 + 5e-10, 1));
  EXPECT_TRUE(isModified(1 + 2e-9, 1));
  EXPECT_DOUBLE_EQ(fraction(5, 0, 10), 0.5);
  EXPECT_DOUBLE_EQ(fraction(50, 0, 10), 1);
  // An empty range gives 0 instead of dividing by zero.
  EXPECT_DOUBLE_EQ(fraction(3, 3, 3), 0);
  // Fine mode: 100 pt of 200 over 0…1 is 0.1.
  EXPECT_DOUBLE_EQ(dragValue(150, 200, 0, 1, true, 0.5, 50), 0.6);
  EXPECT_DOUBLE_EQ(dragValue(150, 200, 0, 1, false, 0.5, 50), 0.75);
  // Left of the track the value stays at the low end, here -1.
  EXPECT_DOUBLE_EQ(dragValue(-20, 200, -1, 1, false, 0, 0), -1);
  EXPECT_DOUBLE_EQ(dragValue(0.5, 0.8, 0, 10, false, 0, 0), 5);  // raw x under 1 pt
  EXPECT_DOUBLE_EQ(dragValue(0.5, 0.8, 0, 10, true, 0, 0), 1);   // divides by 1
  // With equal limits the value cannot move.
  EXPECT_DOUBLE_EQ(dragValue(100, 200, 4, 4, false, 4, 0), 4);
  EXPECT_DOUBLE_EQ(barFraction(-5, 100), 0);
  EXPECT_DOUBLE_EQ(barFraction(250, 100), 1);
}

TEST(Strip, ColumnsSampleAndClamp) {
  EXPECT_DOUBLE_EQ(columnLuminance(0), 0);
  EXPECT_DOUBLE_EQ(columnLuminance(55), 1);
  // NaN must give 0 like the negative weight, and a weight above 1 must stay at 0.55.
  const struct {
    double w, opacity;
  } cases[] = {{-1, 0}, {0, 0}, {0.5, 0.275}, {1, 0.55}, {3, 0.55}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(columnOpacity(c.w), c.opacity) << c.w;
}

// Covers known tints, the way back from gains to a point, and input that has no usable point.
TEST(Wheel, TintPointAndNeutral) {
  auto near = [](const std::vector<double>& g, double r, double gr, double b) {
    ASSERT_EQ(g.size(), 3u);
    EXPECT_NEAR(g[0], r, 1e-3);
    EXPECT_NEAR(g[1], gr, 1e-3);
    EXPECT_NEAR(g[2], b, 1e-3);
  };
  near(tintFrom(0, 0), 1, 1, 1);
  near(tintFrom(1, 0), 1.18, 0.91, 0.91);
  // Exact equality is intended: (2, 0) is scaled back to exactly (1, 0) before the gains are
  // computed.
  EXPECT_EQ(tintFrom(2, 0), tintFrom(1, 0));
  near(tintFrom(0, 1), 1, 1.156, 0.844);
  near(tintFrom(0, -1), 1, 0.844, 1.156);
  // Neutral gains have no direction and two gains are too few, so both give the centre.
  for (const auto& g : {std::vector<double>{1, 1, 1}, std::vector<double>{1.1, 1.1}}) {
    const WheelPoint p = pointFrom(g);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
  }
  // A point inside the circle must survive the trip through gains and back.
  const WheelPoint back = pointFrom(tintFrom(0.5, -0.3));
  EXPECT_NEAR(back.x, 0.5, 1e-6);
  EXPECT_NEAR(back.y, -0.3, 1e-6);
  // Red at 5 projects to about 14.8, far outside the circle, and must be drawn back to the rim.
  const WheelPoint rim = pointFrom({5, 1, 1});
  EXPECT_NEAR(std::hypot(rim.x, rim.y), 1, 1e-12);
  const WheelPoint bad = pointFrom({std::nan(""), 1e308, -1e308});
  EXPECT_EQ(bad.x, 0);
  EXPECT_EQ(bad.y, 0);
  EXPECT_TRUE(isNeutral({}));
  // Off by 0.00005, these are inside the tolerance of 0.0001; 1.0002 below is outside it.
  EXPECT_TRUE(isNeutral({1.00005, 1.00005, 1.00005}));
  EXPECT_FALSE(isNeutral({1, 1.0002, 1}));
  EXPECT_FALSE(isNeutral({1, std::nan(""), 1}));
}

TEST(Saturation, MatrixKeepsLumaAndScalesChroma) {
  // At 75 %: a quarter of the luma in every channel plus three quarters of the channel.
  const ColourMatrix expected = {{{0.80315, 0.1788, 0.01805},
                                  {0.05315, 0.9288, 0.01805},
                                  {0.05315, 0.1788, 0.76805}}};
  const ColourMatrix m = saturationMatrix(wheelSaturation);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(m[r][c], expected[r][c]) << r << c;
  // Rows that add up to 1 leave greys unchanged.
  for (const auto& row : m) EXPECT_NEAR(row[0] + row[1] + row[2], 1, 1e-15);

  // At saturation 2 pure red gives 1.7874 and twice -0.2126, which the clamp turns into 1, 0 and
  // 0. A NaN in one input reaches all three sums, so each output becomes 0.
  const struct {
    double s;
    std::array<double, 3> in, out;
  } cases[] = {
      {0.75, {1, 0, 0}, {0.80315, 0.05315, 0.05315}},
      {0.75, {0, 1, 0}, {0.1788, 0.9288, 0.1788}},
      {0.75, {0.5, 1, 0}, {0.580375, 0.955375, 0.205375}},
      {0.75, {0.55, 0.55, 0.55}, {0.55, 0.55, 0.55}},  // greys stay
      {1, {0.2, 0.4, 0.9}, {0.2, 0.4, 0.9}},
      {0, {1, 0, 0}, {0.2126, 0.2126, 0.2126}},
      {2, {1, 0, 0}, {1, 0, 0}},  // beyond the range: clamped to 0…1
      {0.75, {std::nan(""), 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto out = applyMatrix(saturationMatrix(c.s), c.in);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-12) << c.s << " " << k;
  }
  // Premultiplied: half-transparent red filters to half the opaque result.
  const auto half = applyMatrix(m, {0.5, 0, 0}, 0.5);
  // 0.5 * 0.80315 = 0.401575, which stays under the ceiling of 0.5.
  EXPECT_NEAR(half[0], 0.401575, 1e-12);
  EXPECT_NEAR(half[1], 0.026575, 1e-12);
}

// At 34 the radius is 0.24 * 34 = 8.16, and the bar is raised from 0.425 to the minimum of 1.
TEST(Mark, Geometry) {
  const MarkGeometry small = markGeometry(34, 34);
  EXPECT_DOUBLE_EQ(small.cornerRadius, 8.16);
  EXPECT_DOUBLE_EQ(small.barHeight, 1);
  EXPECT_NEAR(small.cutY[0], 15.589, 1e-9);
  EXPECT_NEAR(small.cutY[1], 19.499, 1e-9);
  EXPECT_DOUBLE_EQ(markGeometry(160, 160).barHeight, 2);
}

TEST(ClickTimer, DoubleClickByTheClock) {
  double now = 10;
  // The clock reads now by reference, so the test moves time itself and needs no waiting.
  ClickTimer timer([&] { return now; });
  EXPECT_FALSE(timer.release(1));
  now += 0.3;
  EXPECT_TRUE(timer.release(2));
  // A completed pair leaves nothing pending, so the next click starts afresh.
  EXPECT_FALSE(timer.pending());
  now += 1;
  EXPECT_FALSE(timer.release(0));
  now += 0.4;
  EXPECT_FALSE(timer.release(0));  // too late: starts a new pair
  EXPECT_TRUE(timer.pending());
  EXPECT_FALSE(timer.release(3));  // a real drag cancels
  now += 0.1;
  // Only 0.1 seconds have passed, but the drag cleared the earlier click, so this one is a first
  // click again.
  EXPECT_FALSE(timer.release(0));
}
