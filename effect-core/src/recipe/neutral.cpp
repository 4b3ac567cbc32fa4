// Neutrality tests: whether a recipe or a module's parameters would leave a picture
// unchanged, so the renderer can skip all work. All comparisons are in 32-bit floats.
// Macros, amounts and the master mix count as at rest when at most the threshold (so
// negative values do nothing); the basic tone and the finish values are active whenever
// their magnitude reaches it.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "kinoro/recipe/neutral.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {
namespace {

constexpr float kTiny = 1e-6f;
constexpr float kSmall = 1e-4f;

template <class Rec>
bool macros_at_rest(const Rec& macros) {
  bool rest = true;
  Rec::fields(macros, [&](std::string_view, const float& v) { rest = rest && v <= kTiny; });
  return rest;
}

// True when no value of an "advanced" record is set.
template <class Rec>
bool nothing_set(const Rec& advanced) {
  bool none = true;
  Rec::fields(advanced, [&](std::string_view, const auto& v) { none = none && !v.has_value(); });
  return none;
}

bool film_neutral(const film::FilmParams& p) {
  return macros_at_rest(p.macro) && nothing_set(p.advanced);
}

bool finish_neutral(const finish::FinishParams& p) {
  return std::fabs(p.vignette) < kTiny && std::fabs(p.fade) < kTiny &&
         std::fabs(p.tintAmount) < kTiny && std::fabs(p.saturation - 1.0f) < kTiny;
}

// Unicode White_Space code points.
bool is_space(std::uint32_t cp) {
  return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// True when the text is empty or consists only of white space. Decodes UTF-8 in place;
// every white-space character lies below U+10000, so a longer or malformed sequence is
// text.
bool is_blank(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int {
      if (i + k >= s.size()) return -1;
      const auto b = static_cast<unsigned char>(s[i + k]);
      return (b & 0xC0u) == 0x80u ? static_cast<int>(b & 0x3Fu) : -1;
    };
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if ((b0 & 0xE0u) == 0xC0u) {
      const int c1 = cont(1);
      if (c1 < 0) return false;
      cp = ((b0 & 0x1Fu) << 6) | static_cast<std::uint32_t>(c1);
      if (cp < 0x80) return false;  // overlong
      len = 2;
    } else if ((b0 & 0xF0u) == 0xE0u) {
      const int c1 = cont(1);
      const int c2 = cont(2);
      if (c1 < 0 || c2 < 0) return false;
      cp = ((b0 & 0x0Fu) << 12) | (static_cast<std::uint32_t>(c1) << 6) |
           static_cast<std::uint32_t>(c2);
      if (cp < 0x800) return false;  // overlong
      len = 3;
    } else {
      return false;
    }
    if (!is_space(cp)) return false;
    i += len;
  }
  return true;
}

bool overlay_neutral(const overlay::OverlayParams& p) {
  if (p.opacity <= kSmall) return true;
  return p.rec <= kSmall && p.counter <= kSmall && p.datestamp <= kSmall &&
         p.battery <= kSmall && p.brackets <= kSmall && is_blank(p.label);
}

bool source_format_active(const SourceFormat& sf) {
  return sf.amount > kSmall && sf.lines != 0 && sf.tvLines != 0;
}

bool tone_at_rest(const tone::BasicTone& t) {
  return std::fabs(t.exposure) < kTiny && std::fabs(t.contrast) < kTiny &&
         std::fabs(t.highlights) < kTiny && std::fabs(t.shadows) < kTiny &&
         std::fabs(t.whites) < kTiny && std::fabs(t.blacks) < kTiny;
}

}  // namespace

bool is_neutral(const ModuleParams& params) {
  return std::visit(
      [](const auto& p) -> bool {
        using P = std::remove_cvref_t<decltype(p)>;
        if constexpr (std::is_same_v<P, film::FilmParams>) {
          return film_neutral(p);
        } else if constexpr (std::is_same_v<P, noise::NoiseLayer>) {
          return p.intensity <= kTiny;
        } else if constexpr (std::is_same_v<P, finish::FinishParams>) {
          return finish_neutral(p);
        } else if constexpr (std::is_same_v<P, overlay::OverlayParams>) {
          return overlay_neutral(p);
        } else {
          return p.is_neutral();  // vhs, camcorder, glitch
        }
      },
      params);
}

bool Recipe::is_base_neutral() const {
  if (masterMix <= kTiny) return true;
  if (fill.has_value() && !(fill->amount <= kTiny)) return false;
  if (sourceFormat.has_value() && source_format_active(*sourceFormat)) return false;
  if (!tone_at_rest(basicTone)) return false;
  for (const Module& m : modules) {
    if (!m.enabled) continue;
    // A negative amount counts as 0; there is no upper bound here.
    if (!(m.amount > kTiny)) continue;
    if (!recipe::is_neutral(m.params)) return false;
  }
  return true;
}

bool Recipe::is_neutral() const {
  if (!is_base_neutral()) return false;
  for (const Recipe& e : events) {
    if (!e.is_base_neutral()) return false;
  }
  return true;
}

}  // namespace kinoro::recipe

namespace kinoro::vhs {

bool VhsParams::is_neutral() const {
  const VhsMacros& m = macro;
  if (!(m.signalQuality >= 0.999f)) return false;
  if (!(m.colorBleed <= 1e-6f && m.tapeWear <= 1e-6f && m.tracking <= 1e-6f &&
        m.noise <= 1e-6f && m.jitter <= 1e-6f && m.dropouts <= 1e-6f &&
        m.scanlines <= 1e-6f)) {
    return false;
  }
  bool none = true;
  VhsAdvanced::fields(advanced,
                      [&](std::string_view, const auto& v) { none = none && !v.has_value(); });
  return none;
}

}  // namespace kinoro::vhs

namespace kinoro::camcorder {

bool CamcorderParams::is_neutral() const {
  const CamcorderMacros& m = macro;
  if (!(m.chromaDetail >= 0.999f)) return false;
  if (!(m.sensorSmear <= 1e-6f && m.sharpening <= 1e-6f && m.noise <= 1e-6f &&
        m.lens <= 1e-6f && m.videoGamma <= 1e-6f && m.autoExposure <= 1e-6f &&
        m.whiteBalance <= 1e-6f)) {
    return false;
  }
  bool none = true;
  CamcorderAdvanced::fields(
      advanced, [&](std::string_view, const auto& v) { none = none && !v.has_value(); });
  return none;
}

}  // namespace kinoro::camcorder

namespace kinoro::glitch {

bool GlitchParams::is_neutral() const {
  bool rest = true;
  GlitchMacros::fields(macro, [&](std::string_view, const float& v) { rest = rest && v <= 1e-6f; });
  if (!rest) return false;
  bool none = true;
  GlitchAdvanced::fields(advanced,
                         [&](std::string_view, const auto& v) { none = none && !v.has_value(); });
  return none;
}

}  // namespace kinoro::glitch
