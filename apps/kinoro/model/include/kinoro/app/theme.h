#pragma once
// The two visual themes: the user's choice (ThemeStyle), the two fixed colour sets
// (Palette::modern(), Palette::classic()) and the one palette every view draws with
// (Theme::current()).

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kinoro::app {

enum class ThemeStyle : std::uint8_t { modern, classic };

// Every style in the order the settings sheet lists them.
inline constexpr std::array<ThemeStyle, 2> allThemeStyles = {ThemeStyle::modern,
                                                             ThemeStyle::classic};

// Raw values "modern" and "classic"; the raw value is also what the setting stores.
std::string_view rawValue(ThemeStyle style);
// The style whose raw value is exactly `raw`, or nothing.
std::optional<ThemeStyle> themeStyleFromRaw(std::string_view raw);
// The style a stored setting selects: exactly "modern" is modern; any other text, and no
// setting at all, read as classic.
ThemeStyle themeStyleFromSetting(std::optional<std::string_view> stored);

// The settings sheet's title and one-line description, in the current language.
QString title(ThemeStyle style);
QString note(ThemeStyle style);

// A colour set. Colours are sRGB, components n/255, opaque unless an opacity is given.
struct Palette {
  QColor background;
  QColor panel;
  QColor cardFill;
  QColor cardInset;
  QColor stroke;
  QColor strokeSoft;
  QColor textPrimary;
  QColor textSecondary;
  QColor textTertiary;
  QColor accent;
  QColor accentSoft;
  QColor data;
  QColor dataSoft;
  QColor plate;
  QColor onFill;
  QColor green;
  QColor greenSoft;
  QColor mark;
  QColor alert;
  QColor trackEmpty;
  QColor trackFill;
  QColor knob;
  // Whether bevels are drawn and corners are square.
  bool bevelled = false;
  QColor bevelLight;
  QColor bevelDark;

  // The flat dark palette and the bevelled light-grey one; built once, never changed.
  static const Palette& modern();
  static const Palette& classic();
  // The palette of a style.
  static const Palette& of(ThemeStyle style);

  friend bool operator==(const Palette&, const Palette&) = default;
};

namespace Theme {
// The palette every view draws with; starts as the classic palette. Main thread only.
const Palette& current();
// Replaces the current palette whole. Only the application model calls this.
void setCurrent(const Palette& palette);
// The fill behind the bar's toggle-like buttons; `active` wins over `hovering`.
QColor buttonFill(bool active, bool hovering);
}  // namespace Theme

}  // namespace kinoro::app
