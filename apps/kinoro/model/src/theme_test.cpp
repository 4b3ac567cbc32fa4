/*
 * Checks the colours, names and stored settings of the two themes, and how language choice changes
 * their texts. A table gives the expected colour of each palette field, and one helper compares
 * both palettes against it. The current palette and the current language are process-wide, and two
 * tests begin by expecting classic and Russian. A test that changes either must therefore put it
 * back before it ends.
 */
#include "kinoro/app/theme.h"

#include "kinoro/app/language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kinoro::app {
namespace {

// Channels run from 0 to 255 and opacity from 0 to 1; the default lets opaque rows leave the
// opacity out.
struct Rgba {
  int r, g, b;
  double opacity = 1.0;
};

// Zero opacity makes expectColour skip the channels, so such a field need only be valid, RGB and
// fully transparent.
constexpr Rgba kClear{0, 0, 0, 0.0};

struct FieldCase {
  const char* name;
  // A pointer to member, so one row reads the same field from either palette.
  QColor Palette::*field;
  Rgba modern;
  Rgba classic;
};

// A colour field added to Palette needs its own row here, and the row count asserted in the first
// test must rise with it.
const std::vector<FieldCase> kFields = {
    {"background", &Palette::background, {10, 10, 11}, {158, 158, 150}},
    {"panel", &Palette::panel, {19, 19, 21}, {212, 208, 200}},
    {"cardFill", &Palette::cardFill, {23, 23, 26}, {212, 208, 200}},
    {"cardInset", &Palette::cardInset, {16, 16, 18}, {192, 188, 180}},
    {"stroke", &Palette::stroke, {39, 39, 41}, {128, 128, 128}},
    {"strokeSoft", &Palette::strokeSoft, {30, 30, 33}, {168, 164, 156}},
    {"textPrimary", &Palette::textPrimary, {234, 234, 230}, {0, 0, 0}},
    {"textSecondary", &Palette::textSecondary, {140, 140, 138}, {58, 58, 56}},
    {"textTertiary", &Palette::textTertiary, {91, 91, 90}, {106, 106, 102}},
    {"accent", &Palette::accent, {92, 130, 255}, {10, 36, 106}},
    {"accentSoft", &Palette::accentSoft, {43, 76, 224, 0.22}, {10, 36, 106, 0.16}},
    {"data", &Palette::data, {43, 76, 224}, {10, 36, 106}},
    {"dataSoft", &Palette::dataSoft, {11, 55, 239, 0.24}, {58, 110, 165, 0.3}},
    {"plate", &Palette::plate, {233, 223, 203}, {10, 36, 106}},
    {"onFill", &Palette::onFill, {11, 20, 22}, {255, 255, 255}},
    {"green", &Palette::green, {63, 196, 107}, {0, 128, 0}},
    {"greenSoft", &Palette::greenSoft, {63, 196, 107, 0.16}, {0, 128, 0, 0.18}},
    {"mark", &Palette::mark, {185, 174, 151}, {0, 0, 128}},
    {"alert", &Palette::alert, {224, 75, 60}, {128, 0, 0}},
    {"trackEmpty", &Palette::trackEmpty, {36, 36, 42}, {168, 164, 156}},
    {"trackFill", &Palette::trackFill, {42, 70, 184}, {58, 110, 165}},
    {"knob", &Palette::knob, {214, 214, 206}, {212, 208, 200}},
    {"bevelLight", &Palette::bevelLight, kClear, {255, 255, 255}},
    {"bevelDark", &Palette::bevelDark, kClear, {128, 128, 128}},
};

void expectColour(const QColor& actual, const Rgba& expected, const std::string& where) {
  // An unset QColor also reads as opaque black, which would otherwise match classic textPrimary.
  EXPECT_TRUE(actual.isValid()) << where;
  // QColor equality compares the colour model too, so a colour held as HSV would differ from its
  // RGB conversion.
  EXPECT_EQ(actual.toRgb(), actual) << where;  // held as plain RGB
  if (expected.opacity > 0) {
    // Exactly n/255: the 16-bit component is n * 257 out of 65535.
    const QRgba64 c = actual.rgba64();
    // For example, 92 must be stored as 92 * 257 = 23644; a neighbouring 16-bit value fails.
    EXPECT_EQ(c.red(), expected.r * 257) << where;
    EXPECT_EQ(c.green(), expected.g * 257) << where;
    EXPECT_EQ(c.blue(), expected.b * 257) << where;
  }
  // The tolerance is one 16-bit step: 0.22 falls between steps 14417 and 14418, so either passes,
  // while an alpha rounded to 8 bits (56/255 = 0.2196) does not.
  EXPECT_NEAR(actual.alphaF(), expected.opacity, 1.0 / 65535) << where;
}

TEST(Palette, EveryFieldOfBothPalettes) {
  ASSERT_EQ(kFields.size(), 24u);  // plus the bevelled flag: 25 fields
  for (const FieldCase& c : kFields) {
    expectColour(Palette::modern().*c.field, c.modern, std::string("modern.") + c.name);
    expectColour(Palette::classic().*c.field, c.classic, std::string("classic.") + c.name);
  }
  EXPECT_FALSE(Palette::modern().bevelled);
  EXPECT_TRUE(Palette::classic().bevelled);
  // Comparing addresses requires of() to return the shared palette itself, not an equal copy.
  EXPECT_EQ(&Palette::of(ThemeStyle::modern), &Palette::modern());
  EXPECT_EQ(&Palette::of(ThemeStyle::classic), &Palette::classic());
  EXPECT_FALSE(Palette::modern() == Palette::classic());
}

// Parsing is exact: case and trailing spaces count. themeStyleFromRaw reports unknown text as
// nothing, whereas themeStyleFromSetting turns it, or a missing setting, into classic.
TEST(ThemeStyle, RawValuesAndStoredSetting) {
  EXPECT_EQ(rawValue(ThemeStyle::modern), "modern");
  EXPECT_EQ(rawValue(ThemeStyle::classic), "classic");
  struct Case {
    std::optional<std::string_view> stored;
    std::optional<ThemeStyle> fromRaw;
    ThemeStyle fromSetting;
  };
  const std::vector<Case> cases = {
      {"modern", ThemeStyle::modern, ThemeStyle::modern},
      {"classic", ThemeStyle::classic, ThemeStyle::classic},
      {"Modern", std::nullopt, ThemeStyle::classic},
      {"MODERN", std::nullopt, ThemeStyle::classic},
      {"modern ", std::nullopt, ThemeStyle::classic},
      {"dark", std::nullopt, ThemeStyle::classic},
      {"", std::nullopt, ThemeStyle::classic},
      {std::nullopt, std::nullopt, ThemeStyle::classic},
  };
  for (const Case& c : cases) {
    const std::string label(c.stored.value_or("<none>"));
    // The raw parser takes plain text, so the row with nothing stored is checked only through the
    // setting.
    if (c.stored) {
      EXPECT_EQ(themeStyleFromRaw(*c.stored), c.fromRaw) << label;
    }
    EXPECT_EQ(themeStyleFromSetting(c.stored), c.fromSetting) << label;
  }
}

// The same calls are made under both languages, so a text fixed at its first use would fail the
// second half.
TEST(ThemeStyle, TextsFollowTheLanguageWhenRead) {
  L::setCurrent(Language::ru);
  EXPECT_EQ(title(ThemeStyle::modern), QString::fromUtf8("Тёмная"));
  EXPECT_EQ(title(ThemeStyle::classic), QStringLiteral("Classic"));
  EXPECT_EQ(note(ThemeStyle::modern), QString::fromUtf8("Как сейчас."));
  EXPECT_EQ(note(ThemeStyle::classic),
            QString::fromUtf8("Windows 2000 и ранний Vegas: фаски, плотная сетка."));
  L::setCurrent(Language::en);
  EXPECT_EQ(title(ThemeStyle::modern), QStringLiteral("Dark"));
  EXPECT_EQ(title(ThemeStyle::classic), QStringLiteral("Classic"));
  EXPECT_EQ(note(ThemeStyle::modern), QStringLiteral("As it is now."));
  EXPECT_EQ(note(ThemeStyle::classic),
            QStringLiteral("Windows 2000 and early Vegas: bevels, dense grid."));
  // The Language test expects Russian at its start.
  L::setCurrent(Language::ru);
}

// The process-wide palette starts classic and is replaced whole; the button fill follows it.
TEST(Theme, CurrentPaletteAndButtonFill) {
  EXPECT_EQ(Theme::current(), Palette::classic());
  struct Case {
    bool active, hovering;
    QColor classic, modern;
  };
  // The comparison below is exact, so this must round to the same stored alpha as the theme's own
  // faint white.
  QColor faintWhite(255, 255, 255);
  faintWhite.setAlphaF(0.06f);
  const Palette& c = Palette::classic();
  const Palette& m = Palette::modern();
  // Active wins over hovering: both active rows expect the same fill. An idle button is opaque
  // cardFill in classic but fully transparent in modern.
  const std::vector<Case> cases = {
      {true, true, c.cardInset, m.accentSoft},
      {true, false, c.cardInset, m.accentSoft},
      {false, true, c.panel, faintWhite},
      {false, false, c.cardFill, QColor(0, 0, 0, 0)},
  };
  for (const Case& k : cases) {
    // Switching palettes inside the loop shows that each call reads the palette in force, not one
    // remembered earlier.
    Theme::setCurrent(Palette::classic());
    EXPECT_EQ(Theme::buttonFill(k.active, k.hovering), k.classic) << k.active << k.hovering;
    Theme::setCurrent(Palette::modern());
    EXPECT_EQ(Theme::buttonFill(k.active, k.hovering), k.modern) << k.active << k.hovering;
  }
  // Relies on the loop having left the modern palette set.
  EXPECT_EQ(Theme::buttonFill(false, false).alpha(), 0);
  EXPECT_FALSE(Theme::current().bevelled);
  Theme::setCurrent(Palette::classic());
  EXPECT_TRUE(Theme::current().bevelled);
}

TEST(Language, AllCasesHashAndTextChoice) {
  ASSERT_EQ(allLanguages.size(), 2u);
  EXPECT_EQ(allLanguages[0], Language::ru);
  EXPECT_EQ(allLanguages[1], Language::en);
  // Ties the hash to the raw text, so hashing the enum's number instead would fail.
  EXPECT_EQ(std::hash<Language>{}(Language::en), std::hash<std::string_view>{}("en"));
  EXPECT_EQ(L::current(), Language::ru);
  // STREQ compares the characters; the plain C strings would otherwise be compared by address.
  EXPECT_STREQ(L::text("да", "yes"), "да");
  L::setCurrent(Language::en);
  EXPECT_STREQ(L::text("да", "yes"), "yes");
  EXPECT_EQ(L::text(QStringLiteral("нет"), QStringLiteral("no")), QStringLiteral("no"));
  L::setCurrent(Language::ru);
  // Only the exact code is accepted; a locale name with a region is not cut down to its language.
  EXPECT_FALSE(languageFromRaw("en-US").has_value());
}

}  // namespace
}  // namespace kinoro::app
