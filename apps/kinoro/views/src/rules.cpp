/*
 * Holds the arithmetic and text rules behind the controls as functions that need no widget, so
 * they can be tested alone. Text goes through the C locale in both directions: displayText() and
 * editingText() format a value, and typedValue() parses, scales and clamps what comes back.
 * Further groups turn pointer positions into values and values into offsets, share out segment
 * widths, and convert between wheel points and channel gains. Except for ClickTimer, which
 * remembers the last click, results depend on the arguments and, for words, on the current
 * language.
 */
#include "kinoro/views/rules.h"

#include "kinoro/app/language.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace kinoro::views {
namespace {

locale_t cLocale() {
  // Created on first use and kept for the life of the process; C++ makes this initialisation
  // thread-safe.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// printf under the C locale for this thread only, restored afterwards.
template <class... Args>
std::string printC(const char* format, Args... args) {
  const locale_t previous = uselocale(cLocale());
  char small[64];
  // snprintf returns the length it needed, not what it wrote. Up to 63 characters fit beside the
  // terminator; a longer text is formatted again at its exact size.
  int n = std::snprintf(small, sizeof small, format, args...);
  std::string out;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<size_t>(n));
  }
  uselocale(previous);
  return out;
}

}  // namespace

std::string formatFixed(double value, int decimals) {
  // A precision beyond what a double carries only adds zeros; keep the text bounded.
  const int digits = decimals < 0 ? 0 : (decimals > 40 ? 40 : decimals);
  return printC("%.*f", digits, value);
}

std::string roundedText(double value) {
  // std::round keeps halves away from zero; "%.0f" of an integral double is exact and
  // never goes through an integer type that could overflow.
  const double r = std::round(value);
  if (r == 0) return "0";  // -0.4 rounds to -0, shown as 0
  return printC("%.0f", r);
}

std::optional<double> parseNumber(std::string_view text) {
  // strtod skips leading white space, so "\n1" would otherwise be read as 1.
  if (text.empty() || text.front() == '\n' || text.front() == '\r') return std::nullopt;
  const std::string owned(text);
  // A NUL inside the text would end strtod early and hide whatever follows it; differing lengths
  // reveal one.
  if (owned.size() != std::char_traits<char>::length(owned.c_str())) return std::nullopt;
  char* end = nullptr;
  const double n = strtod_l(owned.c_str(), &end, cLocale());
  if (end == owned.c_str() || *end != '\0') return std::nullopt;
  return n;
}

std::string displayText(double value, const SliderFormat& format) {
  // Percent ignores unit, decimals and sign flag: 0.125 becomes 12.5 and shows as "13%".
  if (format.percent) return roundedText(value * 100) + "%";
  std::string text = formatFixed(value, format.decimals);
  if (format.isSigned && value > 0) text.insert(0, "+");
  return text + format.unit;
}

std::string editingText(double value, const SliderFormat& format) {
  return format.percent ? roundedText(value * 100) : formatFixed(value, format.decimals);
}

// Accepts a comma as decimal separator and drops percent signs wherever they stand. "45,5%"
// becomes 45.5 and, with percent set, 0.455 before the clamp. Infinity parses and ends up at lo or
// hi.
std::optional<double> typedValue(std::string_view text, bool percent, double lo, double hi) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == ',') s.push_back('.');
    else if (c != '%') s.push_back(c);
  }
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  const std::optional<double> n = parseNumber(std::string_view(s).substr(b, e - b));
  // Not-a-number would pass the clamp below unchanged; it is refused like bad text.
  if (!n || std::isnan(*n)) return std::nullopt;
  const double v = percent ? *n / 100 : *n;
  return std::min(std::max(v, lo), hi);
}

bool isModified(double value, double defaultValue) {
  return std::abs(value - defaultValue) > 1e-9;
}

double fraction(double value, double lo, double hi) {
  // Written as a negation so that an equal, reversed or NaN range gives 0 before the division.
  if (!(hi - lo > 0)) return 0;
  const double f = (value - lo) / (hi - lo);
  if (std::isnan(f)) return 0;
  return std::min(std::max(f, 0.0), 1.0);
}

// Normal mode maps the position straight to the range; fine mode adds a fifth of the movement to
// the starting value. With range 0 to 10, width 200, start value 4 at x 60 and pointer at 100,
// normal gives 5 and fine gives 4.4.
double dragValue(double x, double width, double lo, double hi, bool fine, double startValue,
                 double startX) {
  double v;
  if (fine) {
    const double d = width <= 1 ? 1 : width;
    v = startValue + (hi - lo) * ((x - startX) / d) * 0.2;
  } else {
    // At width 1 or less x is used undivided, which rules out a division by zero.
    const double t = width > 1 ? x / width : x;
    v = lo + (hi - lo) * std::min(std::max(t, 0.0), 1.0);
  }
  return std::min(std::max(v, lo), hi);
}

double barFraction(double x, double width) {
  const double t = width > 1 ? x / width : x;
  return std::min(std::max(t, 0.0), 1.0);
}

// Needs 10, 30, 22 in 69 start with a share of 23, so 30 keeps its need. The other two then share
// 39, and 22 exceeds 19.5, so it keeps its need too. The first gets the remaining 17.
std::vector<double> segmentWidths(const std::vector<double>& needs, double available) {
  const std::size_t n = needs.size();
  if (n == 0) return {};
  double total = 0;
  for (double need : needs) total += need;
  if (total >= available) {
    std::vector<double> widths(n, available / static_cast<double>(n));
    // The equal split stays when the needs add up to 0, where scaling by need would divide by
    // zero.
    if (total > 0) {
      for (std::size_t i = 0; i < n; ++i) widths[i] = available * needs[i] / total;
    }
    return widths;
  }
  // Titles wider than a share keep their need; the share of the others is computed again
  // without them until none is wider.
  std::vector<bool> own(n, false);
  double share = available / static_cast<double>(n);
  while (true) {
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!own[i] && needs[i] > share) own[i] = changed = true;
    }
    if (!changed) break;
    double rest = available;
    std::size_t shared = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (own[i]) rest -= needs[i];
      else ++shared;
    }
    // shared cannot reach 0: the needs add up to less than available, so at least one open need is
    // no wider than the current share.
    share = rest / static_cast<double>(shared);
  }
  std::vector<double> widths(n);
  for (std::size_t i = 0; i < n; ++i) widths[i] = own[i] ? needs[i] : share;
  return widths;
}

// Unlike roundedText(), printf sends an exact half to the even digit: 0.125 gives "12" here and
// "13%" in displayText().
std::string masterNumber(double value) { return printC("%.0f", value * 100); }

std::string masterMeaning(double v) {
  if (v < 0.005) return tr2("ИСХОДНИК", "SOURCE");
  if (v < 0.35) return tr2("ЕДВА", "SUBTLE");
  if (v < 0.75) return tr2("СРЕДНЕ", "MODERATE");
  if (v < 0.995) return tr2("СИЛЬНО", "STRONG");
  return tr2("ПОЛНОСТЬЮ", "FULL");
}

// The 5.5 is half the 11 wide knob. The limits let it overhang the bar by 1 at either end: on a
// width of 300 the offset runs from -1 to 290.
double masterKnobOffset(double value, double width) {
  double c = std::min(std::max(value, 0.0), 1.0);
  if (std::isnan(c)) c = 0;
  // min(max()) as written: on a bar narrower than 9 pt the upper end wins.
  return std::min(width - 10, std::max(-1.0, width * c - 5.5));
}

double tickMarkOffset(double tick, double width) { return std::min(width - 1, tick * width); }

double tickLabelOffset(double tick, double width) {
  // Clamped to 0…W − 14; a row narrower than 14 pt puts the label at 0.
  return std::max(0.0, std::min(tick * width - 7, width - 14));
}

double columnOpacity(double w) {
  if (!(w > 0)) return 0;
  return 0.55 * std::min(w, 1.0);
}

double columnLuminance(int column) { return static_cast<double>(column) / 55.0; }

// Direction picks the hue and distance the strength, capped at the unit circle. At (1, 0) the
// strength is 0.18 and the gains are about 1.18, 0.91 and 0.91.
std::vector<double> tintFrom(double x, double y) {
  double r = std::sqrt(x * x + y * y);
  double m = r;
  if (r > 1) {
    x /= r;
    y /= r;
    m = 1;
  }
  const double theta = std::atan2(y, x);
  const double s = 0.18 * std::pow(m, 1.5);
  std::vector<double> g(3);
  for (int k = 0; k < 3; ++k) g[k] = 1 + s * std::cos(theta - wheelPhase[k]);
  return g;
}

// Undoes tintFrom(). For evenly spaced phases the projection yields 1.5 times the strength, so the
// factor is 1 / (1.5 * 0.18), and the power 2/3 reverses the 1.5. Fewer than three gains give the
// centre.
WheelPoint pointFrom(const std::vector<double>& g) {
  if (g.size() < 3) return {};
  double X = 0, Y = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = g[k] - 1;
    X += d * std::cos(wheelPhase[k]);
    Y += d * std::sin(wheelPhase[k]);
  }
  X *= 3.7037037037037037;
  Y *= 3.7037037037037037;
  const double m = std::sqrt(X * X + Y * Y);
  if (!(m > 1e-6) || !std::isfinite(m)) return {};  // includes not-a-number: the centre
  const double k = std::pow(std::min(m, 1.0), 0.6666666666666666);
  return {X / m * k, Y / m * k};
}

// An empty list counts as neutral, while a NaN gain does not, because the negated comparison fails
// for it.
bool isNeutral(const std::vector<double>& gains) {
  for (double g : gains)
    if (!(std::abs(g - 1) < 1e-4)) return false;
  return true;
}

// Blends each channel with the luma: s = 1 gives the identity and s = 0 puts the luma in all three
// channels.
ColourMatrix saturationMatrix(double s) {
  ColourMatrix m{};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      m[row][col] = (1 - s) * lumaWeights[col] + (row == col ? s : 0);
  return m;
}

// The ceiling is the largest result allowed; for premultiplied colour, pass the pixel's alpha.
std::array<double, 3> applyMatrix(const ColourMatrix& m, const std::array<double, 3>& rgb,
                                  double ceiling) {
  std::array<double, 3> out{};
  for (int row = 0; row < 3; ++row) {
    const double v = m[row][0] * rgb[0] + m[row][1] * rgb[1] + m[row][2] * rgb[2];
    out[row] = std::isnan(v) ? 0 : std::min(std::max(v, 0.0), ceiling);
  }
  return out;
}

MarkGeometry markGeometry(double width, double height) {
  MarkGeometry m;
  const double s = std::min(width, height);
  m.cornerRadius = 0.24 * width;
  // Bars never get thinner than 1: side 34 would give 0.425, side 160 gives 2.
  m.barHeight = std::max(0.0125 * s, 1.0);
  for (int i = 0; i < 2; ++i) m.cutY[i] = markCuts[i] * s;
  return m;
}

std::string tr2(const char* ru, const char* en) { return app::L::text(ru, en); }

// The steady clock does not jump when the system time is changed. Its origin is arbitrary, so only
// differences mean something.
double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ClickTimer::ClickTimer(Clock clock) : clock_(clock ? std::move(clock) : Clock(monotonicSeconds)) {}

// Call once per release. Clicks at 10.0 and 10.3 make a pair and clear the memory, so a third at
// 10.5 starts a new pair. A movement of 3 or more also clears it.
bool ClickTimer::release(double moved) {
  if (moved >= 3) {
    last_.reset();
    return false;
  }
  const double now = clock_();
  if (last_ && now - *last_ < 0.35) {
    last_.reset();
    return true;
  }
  last_ = now;
  return false;
}

}  // namespace kinoro::views
