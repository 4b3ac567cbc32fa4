/*
 * Provides two colour palettes, a dark flat one and a light bevelled one, and keeps a copy of one
 * of them as the current palette that drawing code reads. Styles are converted to and from stored
 * names and given titles and notes in the current language. Choosing a style does not switch
 * colours by itself: the caller looks up its palette and passes it to setCurrent, and until then
 * the classic palette applies.
 */
#include "kinoro/app/theme.h"

#include "kinoro/app/language.h"

namespace kinoro::app {

namespace {

QColor rgb(int r, int g, int b, double opacity = 1.0) {
  QColor colour(r, g, b);
  if (opacity != 1.0) colour.setAlphaF(static_cast<float>(opacity));
  return colour;
}

// Fully transparent, used where nothing should be painted.
const QColor kClear(0, 0, 0, 0);

Palette makeModern() {
  Palette p;
  p.background = rgb(10, 10, 11);
  p.panel = rgb(19, 19, 21);
  p.cardFill = rgb(23, 23, 26);
  p.cardInset = rgb(16, 16, 18);
  p.stroke = rgb(39, 39, 41);
  p.strokeSoft = rgb(30, 30, 33);
  p.textPrimary = rgb(234, 234, 230);
  p.textSecondary = rgb(140, 140, 138);
  p.textTertiary = rgb(91, 91, 90);
  p.accent = rgb(92, 130, 255);
  p.accentSoft = rgb(43, 76, 224, 0.22);
  p.data = rgb(43, 76, 224);
  p.dataSoft = rgb(11, 55, 239, 0.24);
  p.plate = rgb(233, 223, 203);
  p.onFill = rgb(11, 20, 22);
  p.green = rgb(63, 196, 107);
  p.greenSoft = rgb(63, 196, 107, 0.16);
  p.mark = rgb(185, 174, 151);
  p.alert = rgb(224, 75, 60);
  p.trackEmpty = rgb(36, 36, 42);
  p.trackFill = rgb(42, 70, 184);
  p.knob = rgb(214, 214, 206);
  // With bevels off the two bevel colours are transparent, so painting with them by mistake would
  // leave no visible edge.
  p.bevelled = false;
  p.bevelLight = kClear;
  p.bevelDark = kClear;
  return p;
}

Palette makeClassic() {
  Palette p;
  p.background = rgb(158, 158, 150);
  p.panel = rgb(212, 208, 200);
  p.cardFill = rgb(212, 208, 200);
  p.cardInset = rgb(192, 188, 180);
  p.stroke = rgb(128, 128, 128);
  p.strokeSoft = rgb(168, 164, 156);
  p.textPrimary = rgb(0, 0, 0);
  p.textSecondary = rgb(58, 58, 56);
  p.textTertiary = rgb(106, 106, 102);
  p.accent = rgb(10, 36, 106);
  p.accentSoft = rgb(10, 36, 106, 0.16);
  p.data = rgb(10, 36, 106);
  p.dataSoft = rgb(58, 110, 165, 0.3);
  p.plate = rgb(10, 36, 106);
  p.onFill = rgb(255, 255, 255);
  p.green = rgb(0, 128, 0);
  p.greenSoft = rgb(0, 128, 0, 0.18);
  p.mark = rgb(0, 0, 128);
  p.alert = rgb(128, 0, 0);
  p.trackEmpty = rgb(168, 164, 156);
  p.trackFill = rgb(58, 110, 165);
  p.knob = rgb(212, 208, 200);
  p.bevelled = true;
  p.bevelLight = rgb(255, 255, 255);
  p.bevelDark = rgb(128, 128, 128);
  return p;
}

// The copy is made on the first call, so the palette is ready whenever it is first needed. It is a
// separate object, and replacing it leaves the built-in palettes untouched.
Palette& currentPalette() {
  static Palette current = Palette::classic();
  return current;
}

}  // namespace

std::string_view rawValue(ThemeStyle style) {
  return style == ThemeStyle::modern ? "modern" : "classic";
}

std::optional<ThemeStyle> themeStyleFromRaw(std::string_view raw) {
  if (raw == "modern") return ThemeStyle::modern;
  if (raw == "classic") return ThemeStyle::classic;
  return std::nullopt;
}

// Unlike themeStyleFromRaw, this always yields a style: a missing setting, an unknown name or
// "Modern" with a capital all fall back to classic.
ThemeStyle themeStyleFromSetting(std::optional<std::string_view> stored) {
  return stored && *stored == "modern" ? ThemeStyle::modern : ThemeStyle::classic;
}

// The language is read on each call, so a title fetched earlier does not follow a later language
// change; "Classic" is the same in both languages.
QString title(ThemeStyle style) {
  if (style == ThemeStyle::classic) return QStringLiteral("Classic");
  return QString::fromUtf8(L::text("Тёмная", "Dark"));
}

QString note(ThemeStyle style) {
  if (style == ThemeStyle::modern) return QString::fromUtf8(L::text("Как сейчас.", "As it is now."));
  return QString::fromUtf8(L::text("Windows 2000 и ранний Vegas: фаски, плотная сетка.",
                                   "Windows 2000 and early Vegas: bevels, dense grid."));
}

// Built once on first use, so the returned reference stays valid and later calls cost no
// rebuilding.
const Palette& Palette::modern() {
  static const Palette palette = makeModern();
  return palette;
}

const Palette& Palette::classic() {
  static const Palette palette = makeClassic();
  return palette;
}

const Palette& Palette::of(ThemeStyle style) {
  return style == ThemeStyle::modern ? modern() : classic();
}

namespace Theme {

const Palette& current() { return currentPalette(); }

// Overwrites the shared palette in place: a reference obtained earlier from current() shows the
// new colours, while a copied QColor keeps the old one. There is no lock here, so calls must not
// overlap with reads on other threads.
void setCurrent(const Palette& palette) { currentPalette() = palette; }

// Active wins over hovering in both looks. A bevelled button gets an opaque fill in each state,
// while a flat one gets a translucent tint, or no fill at all when idle.
QColor buttonFill(bool active, bool hovering) {
  const Palette& p = current();
  if (p.bevelled) {
    if (active) return p.cardInset;
    return hovering ? p.panel : p.cardFill;
  }
  if (active) return p.accentSoft;
  if (hovering) {
    QColor white(255, 255, 255);
    // At 6 percent opacity the white only lightens what lies beneath it.
    white.setAlphaF(0.06f);
    return white;
  }
  return kClear;
}

}  // namespace Theme

}  // namespace kinoro::app
