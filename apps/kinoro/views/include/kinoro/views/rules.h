#pragma once
// Rules the controls follow, free of Qt Widgets so they are tested without a display:
// value texts and typed entry under the C locale, control geometry, the click timer.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinoro::views {

// ---- Numbers under the C locale -------------------------------------------------------
// printf's "%.<decimals>f" of `value`, written under the C locale whatever the process
// locale is (printf rounds exact halves to even: 0.5 gives "0").
std::string formatFixed(double value, int decimals);
// A double rounded to the nearest integer, halves away from zero, as decimal text. Values
// beyond the integer range are written whole ("1e+300" never becomes a wrapped integer).
std::string roundedText(double value);
// strtod under the C locale, whole text; empty text, a leading line break or trailing
// characters fail.
std::optional<double> parseNumber(std::string_view text);

// ---- Parameter slider -----------------------------------------------------------------
struct SliderFormat {
  int decimals = 2;
  std::string unit;
  bool percent = false;
  bool isSigned = false;
};
// The row's value text: "13%", "+1.50 EV", "0.00 µs".
std::string displayText(double value, const SliderFormat& format);
// The text the typed-entry field opens with: the plain number, no sign, "%" or unit.
std::string editingText(double value, const SliderFormat& format);
// The value typed text writes, or nothing when it does not parse. "," reads as ".", "%"
// is dropped, spaces and tabs are trimmed; not-a-number is refused; the result is clamped.
std::optional<double> typedValue(std::string_view text, bool percent, double lo, double hi);
// Whether a value differs from its default.
bool isModified(double value, double defaultValue);
// Where the knob stands, 0…1.
double fraction(double value, double lo, double hi);
// The value a drag writes. `fine` measures from the start of the drag.
double dragValue(double x, double width, double lo, double hi, bool fine, double startValue,
                 double startX);
// x / width for width > 1, else x, clamped to 0…1 (master slider, strip).
double barFraction(double x, double width);

// ---- Segmented picker -----------------------------------------------------------------
// The widths of segments sharing `available` points whose titles need `needs` points each:
// equal shares while every title fits in one; otherwise each title that needs more than a
// share gets what it needs and the others share the rest equally; where even the needs do
// not fit, shares in proportion to them.
std::vector<double> segmentWidths(const std::vector<double>& needs, double available);

// ---- Master slider --------------------------------------------------------------------
// The readout's number: value × 100 with "%.0f".
std::string masterNumber(double value);
// The strength word in the current language.
std::string masterMeaning(double value);
// Knob offset of a bar `width` wide, value clamped to 0…1; never fails on narrow bars.
double masterKnobOffset(double value, double width);
double tickMarkOffset(double tick, double width);
double tickLabelOffset(double tick, double width);

// ---- Luminance strip ------------------------------------------------------------------
inline constexpr int stripColumns = 56;
// Opacity of column i for weight w: 0 when w ≤ 0 (and for not-a-number), else 0.55 × min(w, 1).
double columnOpacity(double weight);
// The luminance column i samples: i / 55.
double columnLuminance(int column);

// ---- Colour wheel ---------------------------------------------------------------------
struct WheelPoint {
  double x = 0;
  double y = 0;
};
inline constexpr double wheelPhase[3] = {0, 2.0943951, -2.0943951};
std::vector<double> tintFrom(double x, double y);
// The handle's position for gains; a non-finite result is the centre.
WheelPoint pointFrom(const std::vector<double>& gains);
bool isNeutral(const std::vector<double>& gains);
// The wheel's background (hue ring, grey centre, border) is shown at this saturation.
inline constexpr double wheelSaturation = 0.75;

// ---- Saturation -----------------------------------------------------------------------
// A 3×3 matrix on gamma-encoded RGB, rows give red, green and blue out.
using ColourMatrix = std::array<std::array<double, 3>, 3>;
// Rec. 709 luma weights of red, green and blue.
inline constexpr double lumaWeights[3] = {0.2126, 0.7152, 0.0722};
// The matrix that scales colour saturation by `s` and keeps luma: s × identity plus
// (1 − s) × the luma of the colour in every channel. 1 changes nothing, 0 gives grey.
ColourMatrix saturationMatrix(double s);
// `m` applied to one colour, each component clamped to 0…1. Also right for premultiplied
// colours when every coefficient is non-negative (0 ≤ s ≤ 1), with the clamp at alpha.
std::array<double, 3> applyMatrix(const ColourMatrix& m, const std::array<double, 3>& rgb,
                                  double ceiling = 1);

// ---- Mark -----------------------------------------------------------------------------
inline constexpr double markCuts[2] = {0.4585, 0.5735};
struct MarkGeometry {
  double cornerRadius = 0;  // 0.24 × size
  double barHeight = 0;     // 0.0125 × side, at least 1 pt
  double cutY[2] = {0, 0};  // top edges of the two dark cut bars
};
MarkGeometry markGeometry(double width, double height);

// ---- Texts ----------------------------------------------------------------------------
// The English text when the interface is English, the Russian one otherwise.
std::string tr2(const char* ru, const char* en);

// ---- Click timing ---------------------------------------------------------------------
// Recognises a double click from releases that moved less than 3 pt: a second click less
// than 0.35 s after the first. The clock is injectable so tests set the time.
class ClickTimer {
 public:
  using Clock = std::function<double()>;  // seconds
  explicit ClickTimer(Clock clock = {});
  // Reports a gesture's end; true when it completes a double click.
  bool release(double moved);
  void clear() { last_.reset(); }
  bool pending() const { return last_.has_value(); }

 private:
  Clock clock_;
  std::optional<double> last_;
};
double monotonicSeconds();

}  // namespace kinoro::views
