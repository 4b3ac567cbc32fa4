/*
 * Binds the members of the recipe structs to JSON keys at compile time and compares two such
 * values by walking those bindings. Each Record specialization holds a tuple of Field entries, and
 * forEachField hands them in order to a callable. same() picks its rule from the static type and,
 * for a record, calls itself on every listed member, so comparing two recipes descends through
 * nested records to strings and numbers. The tables are constants and no state is kept between
 * calls. A member missing from its table is ignored by equality, so a new struct member needs an
 * entry here too.
 */
#pragma once
// The field tables of the recipe types: each record's JSON keys in coding order with the
// member they hold. One table drives reading, writing and equality.
//
// A field of type std::optional may be missing or null when read and is left out when
// absent. A field marked Defaulted takes the value of a default-made record when missing
// or null. Every other field is required.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "kinoro/app/recipe.h"
#include "kinoro/app/text.h"

namespace kinoro::app::fields {

// Params marks a value whose shape depends on a sibling key: in Module, "type" tells which kind of
// parameters "params" carries, so a generic walk cannot treat it like an ordinary field.
enum class Presence : std::uint8_t { Required, Defaulted, Params };

// Ties a key to a place in the struct S without holding any object. Owner and Type repeat the
// template arguments so that generic code handed an entry can name both types.
template <class S, class T>
struct Field {
  using Owner = S;
  using Type = T;
  // Only a view, so the text must outlive the table; the string literals used below do.
  std::string_view key;
  // Needs an object to yield a value: same() applies it as a.*(f.member) and b.*(f.member), which
  // reads the same member from both sides.
  T S::*member;
  // std::optional members keep Required here too; their leniency comes from their type, not from
  // this mark.
  Presence presence = Presence::Required;
};

// Deduces S and T from the member pointer, so a table row never spells out types:
// field("exposure", &BasicTone::exposure) gives a Field whose Owner is BasicTone and whose Type is
// that member's declared type.
template <class S, class T>
constexpr Field<S, T> field(std::string_view key, T S::*member,
                            Presence presence = Presence::Required) {
  // Aggregate initialisation fills the members by position, so this order must follow the
  // declaration order in Field.
  return {key, member, presence};
}

// Record<T>::name is the word used in messages; Record<T>::list the fields.
template <class T>
struct Record;

// The primary Record template is declared but never defined, so for a type without a table the
// expression is invalid and the concept is false instead of a compile error. A specialization must
// be visible before the concept is first asked about its type.
template <class T>
concept IsRecord = requires { Record<T>::list; };

// Matches the exact type only: std::optional<double> is true, while double, or a const or
// reference form of an optional, is false. same() is safe to use it because its T is deduced
// without const or reference.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

// Recognises vectors with the default allocator. std::string does not match, so text never takes
// the element-by-element path.
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
inline constexpr bool is_vector_v = is_vector<T>::value;

using P = Presence;

// The pattern that the other tables repeat. Rows have different types, since Field depends on the
// member's type, which is why the list is a tuple and not an array.
template <>
struct Record<BasicTone> {
  // Written by hand, so renaming the struct does not change it; it has no effect on keys or
  // equality.
  static constexpr std::string_view name = "struct BasicTone";
  // The order of rows is the coding order, so moving a row changes the order of keys in written
  // text, though not the result of a comparison. A static constexpr member is implicitly inline,
  // so the header can be included from several sources.
  static constexpr auto list = std::tuple{
      field("exposure", &BasicTone::exposure),
      field("contrast", &BasicTone::contrast),
      field("highlights", &BasicTone::highlights),
      field("shadows", &BasicTone::shadows),
      field("whites", &BasicTone::whites),
      field("blacks", &BasicTone::blacks),
      field("contrastPivot", &BasicTone::contrastPivot),
  };
};

template <>
struct Record<SourceFormat> {
  static constexpr std::string_view name = "struct SourceFormat";
  static constexpr auto list = std::tuple{
      field("lines", &SourceFormat::lines),
      field("tvLines", &SourceFormat::tvLines),
      field("amount", &SourceFormat::amount),
  };
};

template <>
struct Record<Fill> {
  static constexpr std::string_view name = "struct Fill";
  static constexpr auto list = std::tuple{
      field("color", &Fill::color),
      field("amount", &Fill::amount),
  };
};

template <>
struct Record<TimeWindow> {
  static constexpr std::string_view name = "struct TimeWindow";
  static constexpr auto list = std::tuple{
      field("start", &TimeWindow::start),
      field("end", &TimeWindow::end),
      field("fadeIn", &TimeWindow::fadeIn),
      field("fadeOut", &TimeWindow::fadeOut),
  };
};

template <>
struct Record<Stutter> {
  static constexpr std::string_view name = "struct Stutter";
  static constexpr auto list = std::tuple{
      field("freeze", &Stutter::freeze),
      field("jerk", &Stutter::jerk),
  };
};

template <>
struct Record<VhsMacros> {
  static constexpr std::string_view name = "struct VhsMacros";
  static constexpr auto list = std::tuple{
      field("signalQuality", &VhsMacros::signalQuality),
      field("colorBleed", &VhsMacros::colorBleed),
      field("tapeWear", &VhsMacros::tapeWear),
      field("tracking", &VhsMacros::tracking),
      field("noise", &VhsMacros::noise),
      field("jitter", &VhsMacros::jitter),
      field("dropouts", &VhsMacros::dropouts),
      field("scanlines", &VhsMacros::scanlines),
      field("noiseBalance", &VhsMacros::noiseBalance),
      field("snow", &VhsMacros::snow),
  };
};

// The alias A only shortens the rows. It is local to this specialization, and other tables reuse
// the same letter for their own struct.
template <>
struct Record<VhsAdvanced> {
  using A = VhsAdvanced;
  static constexpr std::string_view name = "struct VhsAdvanced";
  static constexpr auto list = std::tuple{
      field("tapeSpeed", &A::tapeSpeed),
      field("lumaCutHz", &A::lumaCutHz),
      field("chromaCutHz", &A::chromaCutHz),
      field("lumaSmear", &A::lumaSmear),
      field("sharpenIntensity", &A::sharpenIntensity),
      field("ringingIntensity", &A::ringingIntensity),
      field("dotCrawl", &A::dotCrawl),
      field("scanlineStrength", &A::scanlineStrength),
      field("interlace", &A::interlace),
      field("chromaDelayUs", &A::chromaDelayUs),
      field("chromaPhaseNoise", &A::chromaPhaseNoise),
      field("chromaPhaseError", &A::chromaPhaseError),
      field("saturationLoss", &A::saturationLoss),
      field("lineHueDrift", &A::lineHueDrift),
      field("headSwitchHeight", &A::headSwitchHeight),
      field("headSwitchShift", &A::headSwitchShift),
      field("trackingHeight", &A::trackingHeight),
      field("trackingWave", &A::trackingWave),
      field("trackingSnow", &A::trackingSnow),
      field("edgeWaveIntensity", &A::edgeWaveIntensity),
      field("dropoutProbability", &A::dropoutProbability),
      field("dropoutLength", &A::dropoutLength),
      field("verticalJitter", &A::verticalJitter),
      field("compositeNoise", &A::compositeNoise),
      field("lumaNoise", &A::lumaNoise),
      field("chromaNoise", &A::chromaNoise),
      field("snowIntensity", &A::snowIntensity),
      field("noiseBlacks", &A::noiseBlacks),
      field("noiseShadows", &A::noiseShadows),
      field("noiseMids", &A::noiseMids),
      field("noiseHighlights", &A::noiseHighlights),
      field("noiseWhites", &A::noiseWhites),
      field("ghosting", &A::ghosting),
      field("ghostOffset", &A::ghostOffset),
      field("vHold", &A::vHold),
      field("vHoldSpeed", &A::vHoldSpeed),
      field("vHoldBar", &A::vHoldBar),
      field("edgeWaveTop", &A::edgeWaveTop),
      field("edgeWaveMiddle", &A::edgeWaveMiddle),
      field("edgeWaveBottom", &A::edgeWaveBottom),
  };
};

template <>
struct Record<TapeCondition> {
  static constexpr std::string_view name = "struct TapeCondition";
  static constexpr auto list = std::tuple{
      field("amount", &TapeCondition::amount),
      field("periodSeconds", &TapeCondition::periodSeconds),
  };
};

template <>
struct Record<VhsParams> {
  static constexpr std::string_view name = "struct VhsParams";
  // The key is "macro" while the member is called macros. The string is the document format and
  // the member name is not, so a member can be renamed freely but a changed key no longer matches
  // existing documents. The rows for "macro" and "advanced" lead to records with tables of their
  // own.
  static constexpr auto list = std::tuple{
      field("macro", &VhsParams::macros),
      field("advanced", &VhsParams::advanced),
      field("seed", &VhsParams::seed),
      field("condition", &VhsParams::condition),
  };
};

template <>
struct Record<CamcorderMacros> {
  using M = CamcorderMacros;
  static constexpr std::string_view name = "struct CamcorderMacros";
  static constexpr auto list = std::tuple{
      field("sensorSmear", &M::sensorSmear),
      field("sharpening", &M::sharpening),
      field("chromaDetail", &M::chromaDetail),
      field("noise", &M::noise),
      field("lens", &M::lens),
      field("videoGamma", &M::videoGamma),
      field("autoExposure", &M::autoExposure),
      field("whiteBalance", &M::whiteBalance),
  };
};

template <>
struct Record<CamcorderAdvanced> {
  using A = CamcorderAdvanced;
  static constexpr std::string_view name = "struct CamcorderAdvanced";
  static constexpr auto list = std::tuple{
      field("sensor", &A::sensor),
      field("subsampling", &A::subsampling),
      field("smearStrength", &A::smearStrength),
      field("smearThreshold", &A::smearThreshold),
      field("smearDecay", &A::smearDecay),
      field("sharpenRadius", &A::sharpenRadius),
      field("sharpenAmount", &A::sharpenAmount),
      field("sharpenHalo", &A::sharpenHalo),
      field("chromaticAberration", &A::chromaticAberration),
      field("cornerSoftness", &A::cornerSoftness),
      field("kneePoint", &A::kneePoint),
      field("kneeStrength", &A::kneeStrength),
      field("blackCrush", &A::blackCrush),
      field("noiseLuma", &A::noiseLuma),
      field("noiseChroma", &A::noiseChroma),
      field("noiseShadowBias", &A::noiseShadowBias),
      field("saturation", &A::saturation),
      field("moire", &A::moire),
      field("registrationError", &A::registrationError),
      field("aeDepth", &A::aeDepth),
      field("aeSpeed", &A::aeSpeed),
      field("wbDepth", &A::wbDepth),
      field("wbSpeed", &A::wbSpeed),
  };
};

// Same "macro", "advanced" and "seed" layout as the VHS parameters, but without a "condition" row.
template <>
struct Record<CamcorderParams> {
  static constexpr std::string_view name = "struct CamcorderParams";
  static constexpr auto list = std::tuple{
      field("macro", &CamcorderParams::macros),
      field("advanced", &CamcorderParams::advanced),
      field("seed", &CamcorderParams::seed),
  };
};

template <>
struct Record<FilmMacros> {
  static constexpr std::string_view name = "struct FilmMacros";
  static constexpr auto list = std::tuple{
      field("halation", &FilmMacros::halation),
      field("bloom", &FilmMacros::bloom),
      field("dust", &FilmMacros::dust),
      field("scratches", &FilmMacros::scratches),
      field("lightLeak", &FilmMacros::lightLeak),
      field("gateWeave", &FilmMacros::gateWeave),
      field("softness", &FilmMacros::softness),
      field("flicker", &FilmMacros::flicker),
  };
};

template <>
struct Record<FilmParams> {
  static constexpr std::string_view name = "struct FilmParams";
  // There is no "advanced" row, unlike the VHS and camcorder parameters, so film settings of that
  // kind are neither held nor compared here.
  static constexpr auto list = std::tuple{
      field("macro", &FilmParams::macros),
      field("seed", &FilmParams::seed),
  };
};

template <>
struct Record<GlitchMacros> {
  using M = GlitchMacros;
  static constexpr std::string_view name = "struct GlitchMacros";
  static constexpr auto list = std::tuple{
      field("channelSplit", &M::channelSplit),
      field("sliceDisplace", &M::sliceDisplace),
      field("blockDisplace", &M::blockDisplace),
      field("tear", &M::tear),
      field("pixelSort", &M::pixelSort),
      field("posterize", &M::posterize),
      field("compression", &M::compression),
      field("echo", &M::echo),
      field("strobe", &M::strobe),
      field("seek", &M::seek),
  };
};

template <>
struct Record<GlitchAdvanced> {
  using A = GlitchAdvanced;
  static constexpr std::string_view name = "struct GlitchAdvanced";
  static constexpr auto list = std::tuple{
      field("strobeHz", &A::strobeHz),
      field("strobeRandom", &A::strobeRandom),
      field("strobeDuty", &A::strobeDuty),
      field("seekBands", &A::seekBands),
      field("seekHeight", &A::seekHeight),
      field("seekSpeed", &A::seekSpeed),
      field("seekShift", &A::seekShift),
      field("seekRainbow", &A::seekRainbow),
  };
};

// Every key of the glitch parameters may be missing: older documents carry only some.
template <>
struct Record<GlitchParams> {
  static constexpr std::string_view name = "struct GlitchParams";
  // Defaulted covers only these three outer keys. The rows of GlitchMacros and GlitchAdvanced keep
  // their own Required mark, so it is a whole missing "macro" object that is replaced by defaults,
  // not single keys inside one that is present.
  static constexpr auto list = std::tuple{
      field("macro", &GlitchParams::macros, P::Defaulted),
      field("advanced", &GlitchParams::advanced, P::Defaulted),
      field("seed", &GlitchParams::seed, P::Defaulted),
  };
};

template <>
struct Record<NoiseLayer> {
  using N = NoiseLayer;
  static constexpr std::string_view name = "struct NoiseLayer";
  // A flat record with the seed among its settings, not split into "macro" and "advanced" parts.
  static constexpr auto list = std::tuple{
      field("intensity", &N::intensity),
      field("scale", &N::scale),
      field("distribution", &N::distribution),
      field("shape", &N::shape),
      field("roughness", &N::roughness),
      field("octaves", &N::octaves),
      field("anisotropy", &N::anisotropy),
      field("angle", &N::angle),
      field("monochrome", &N::monochrome),
      field("channelCorrelation", &N::channelCorrelation),
      field("shadowAmount", &N::shadowAmount),
      field("midtoneAmount", &N::midtoneAmount),
      field("highlightAmount", &N::highlightAmount),
      field("placement", &N::placement),
      field("customLow", &N::customLow),
      field("customHigh", &N::customHigh),
      field("customSoftness", &N::customSoftness),
      field("customInvert", &N::customInvert),
      field("blend", &N::blend),
      field("seed", &N::seed),
      field("scaleWithImage", &N::scaleWithImage),
      field("holdFrames", &N::holdFrames),
      field("temporalSpeed", &N::temporalSpeed),
  };
};

// Keys are scoped to their own record, so "saturation" here does not clash with the same key in
// the camcorder or audio tables.
template <>
struct Record<FinishParams> {
  using F = FinishParams;
  static constexpr std::string_view name = "struct FinishParams";
  static constexpr auto list = std::tuple{
      field("vignette", &F::vignette),
      field("vignetteRadius", &F::vignetteRadius),
      field("vignetteSoftness", &F::vignetteSoftness),
      field("fade", &F::fade),
      field("saturation", &F::saturation),
      field("shadowTint", &F::shadowTint),
      field("midtoneTint", &F::midtoneTint),
      field("highlightTint", &F::highlightTint),
      field("tintAmount", &F::tintAmount),
  };
};

template <>
struct Record<OverlayParams> {
  using O = OverlayParams;
  static constexpr std::string_view name = "struct OverlayParams";
  static constexpr auto list = std::tuple{
      field("burnedIn", &O::burnedIn),
      field("rec", &O::rec),
      field("recBlinkHz", &O::recBlinkHz),
      field("recCorner", &O::recCorner),
      field("counter", &O::counter),
      field("counterCorner", &O::counterCorner),
      field("counterStart", &O::counterStart),
      field("counterFrames", &O::counterFrames),
      field("datestamp", &O::datestamp),
      field("datestampCorner", &O::datestampCorner),
      field("date", &O::date),
      field("time", &O::time),
      field("battery", &O::battery),
      field("batteryCorner", &O::batteryCorner),
      field("batteryLevel", &O::batteryLevel),
      field("brackets", &O::brackets),
      field("label", &O::label),
      field("labelCorner", &O::labelCorner),
      field("scale", &O::scale),
      field("opacity", &O::opacity),
      field("margin", &O::margin),
      field("tint", &O::tint),
      field("shadow", &O::shadow),
  };
};

template <>
struct Record<AudioMacros> {
  using M = AudioMacros;
  static constexpr std::string_view name = "struct AudioMacros";
  static constexpr auto list = std::tuple{
      field("bandwidth", &M::bandwidth),
      field("hiss", &M::hiss),
      field("wowFlutter", &M::wowFlutter),
      field("saturation", &M::saturation),
      field("agc", &M::agc),
      field("dropouts", &M::dropouts),
      field("hum", &M::hum),
      field("stereoWidth", &M::stereoWidth),
  };
};

template <>
struct Record<AudioAdvanced> {
  using A = AudioAdvanced;
  static constexpr std::string_view name = "struct AudioAdvanced";
  static constexpr auto list = std::tuple{
      field("lowCutHz", &A::lowCutHz),
      field("highCutHz", &A::highCutHz),
      field("hissLevel", &A::hissLevel),
      field("modulationNoise", &A::modulationNoise),
      field("wowDepth", &A::wowDepth),
      field("wowRateHz", &A::wowRateHz),
      field("flutterDepth", &A::flutterDepth),
      field("flutterRateHz", &A::flutterRateHz),
      field("drive", &A::drive),
      field("agcTarget", &A::agcTarget),
      field("agcAttackMs", &A::agcAttackMs),
      field("agcReleaseMs", &A::agcReleaseMs),
      field("dropoutRate", &A::dropoutRate),
      field("dropoutMs", &A::dropoutMs),
      field("humHz", &A::humHz),
      field("humLevel", &A::humLevel),
  };
};

template <>
struct Record<AudioParams> {
  static constexpr std::string_view name = "struct AudioParams";
  // "amount" and "enabled" are also keys of a module, but there they are Defaulted while these
  // rows are Required.
  static constexpr auto list = std::tuple{
      field("macro", &AudioParams::macros),
      field("advanced", &AudioParams::advanced),
      field("seed", &AudioParams::seed),
      field("amount", &AudioParams::amount),
      field("enabled", &AudioParams::enabled),
  };
};

// "type" is not a field: it is the tag of "params". The other four take the defaults of
// a module when missing.
template <>
struct Record<Module> {
  static constexpr std::string_view name = "struct Module";
  // Since the type tag has no row, two modules of different types are told apart by comparing
  // "params", where the variant alternatives differ.
  static constexpr auto list = std::tuple{
      field("params", &Module::params, P::Params),
      field("enabled", &Module::enabled, P::Defaulted),
      field("amount", &Module::amount, P::Defaulted),
      field("solo", &Module::solo, P::Defaulted),
      field("locked", &Module::locked, P::Defaulted),
  };
};

template <>
struct Record<Recipe> {
  using R = Recipe;
  static constexpr std::string_view name = "struct Recipe";
  // "description" and "descriptionEn" are stored in details and detailsEn. Identity and
  // bookkeeping keys such as "id", "author" and "readOnly" are rows like the rest, so two recipes
  // with identical looks but different ids compare unequal.
  static constexpr auto list = std::tuple{
      field("schemaVersion", &R::schemaVersion),
      field("id", &R::id),
      field("name", &R::name),
      field("category", &R::category),
      field("author", &R::author),
      field("seed", &R::seed),
      field("description", &R::details),
      field("descriptionEn", &R::detailsEn),
      field("basicTone", &R::basicTone),
      field("sourceFormat", &R::sourceFormat),
      field("fill", &R::fill),
      field("modules", &R::modules),
      field("audio", &R::audio),
      field("masterMix", &R::masterMix),
      field("masterBlend", &R::masterBlend),
      field("timeWindow", &R::timeWindow),
      field("stutter", &R::stutter),
      field("events", &R::events),
      field("readOnly", &R::readOnly),
  };
};

// Calls f(field) for every field of T's table, in coding order.
template <class T, class F>
constexpr void forEachField(F&& f) {
  // The comma fold calls f strictly from left to right and discards its results, so a callable
  // cannot stop the walk and must keep its own flag if it wants to skip the rest. f is not
  // forwarded because it is called once per row.
  std::apply([&](const auto&... each) { (f(each), ...); }, Record<T>::list);
}

// ---- Equality ----

template <class T>
bool same(const T& a, const T& b);

// Relies on the declaration of same() above, because the two templates call each other.
template <class... Ts>
bool sameVariant(const std::variant<Ts...>& a, const std::variant<Ts...>& b) {
  // Must come first: it makes different alternatives unequal and guarantees that the std::get
  // below finds the alternative it asks for instead of throwing.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        // Selecting by type compiles only while each alternative type occurs once in the variant.
        return same(x, std::get<X>(b));
      },
      a);
}

// The branch is chosen at compile time from T, so each instantiation contains only its own rule.
// Equality is not always reflexive: a NaN in any double makes the enclosing record, and whatever
// contains it, differ from itself.
template <class T>
bool same(const T& a, const T& b) {
  // Text goes through sameText, so two names that differ in bytes but are canonically equivalent
  // do not make recipes unequal.
  if constexpr (std::is_same_v<T, std::string>) {
    return sameText(a, b);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return a == b;  // IEEE for doubles: NaN differs from itself, -0 equals +0
  } else if constexpr (is_optional_v<T>) {
    // An absent value equals only another absent value; it differs from a present one even if that
    // holds a default. Past this line either both sides hold a value or neither does, so testing a
    // alone is enough before dereferencing both.
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || same(*a, *b);
  } else if constexpr (is_vector_v<T>) {
    // Equal sizes keep b[i] in range in the loop below. Position counts, so the same modules in
    // another order are unequal, while two empty vectors are equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (std::is_same_v<T, ModuleParams>) {
    return sameVariant(a, b);
  } else {
    // Depends on T, so it fires only when an unsupported type is instantiated. An enum is not
    // arithmetic and has no table, so a field of enum type stops the build here until same() gets
    // a rule for it.
    static_assert(IsRecord<T>, "a type without equality");
    bool equal = true;
    forEachField<T>([&](const auto& f) {
      // After the first difference the remaining rows are still visited but no longer compared. If
      // two BasicTone values differ in exposure, the other six rows only test the flag; without
      // that test a later equal member would overwrite false with true.
      if (equal) equal = same(a.*(f.member), b.*(f.member));
    });
    return equal;
  }
}

}  // namespace kinoro::app::fields
