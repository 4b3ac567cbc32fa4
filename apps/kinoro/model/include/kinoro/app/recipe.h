#pragma once
// The application's typed recipe: a tree of plain values that mirrors the recipe JSON
// document the engine reads and writes. The application never interprets a parameter;
// it carries the values, lets the user edit them, compares recipes and turns them into
// JSON text (recipe_json.h).
//
// Numbers the engine keeps as 32-bit floats are doubles here, seeds are uint32, counts
// are int64. Named choices (category, blend modes, tape speed, ...) are free text, stored
// and passed on unchecked. No value is clamped. An std::optional field may be absent.
//
// Equality: floats compare by IEEE equality (NaN is unequal to itself, +0 equals -0),
// texts by canonical equivalence, lists element by element, optional fields equal when
// both are absent or both hold equal values.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kinoro::app {

struct BasicTone {
  double exposure = 0.0;
  double contrast = 0.0;
  double highlights = 0.0;
  double shadows = 0.0;
  double whites = 0.0;
  double blacks = 0.0;
  double contrastPivot = 0.5;
  friend bool operator==(const BasicTone&, const BasicTone&);
};

struct SourceFormat {
  std::int64_t lines = 0;
  std::int64_t tvLines = 0;
  double amount = 0.0;
  friend bool operator==(const SourceFormat&, const SourceFormat&);
};

struct Fill {
  std::vector<double> color = {0.0, 0.0, 0.0};  // three components expected, not enforced
  double amount = 0.0;
  friend bool operator==(const Fill&, const Fill&);
};

// Seconds of media time.
struct TimeWindow {
  double start = 0.0;
  double end = 0.0;
  double fadeIn = 0.0;
  double fadeOut = 0.0;
  friend bool operator==(const TimeWindow&, const TimeWindow&);
};

// Applied by the application's stutter clock, never by the engine.
struct Stutter {
  double freeze = 0.0;
  double jerk = 0.0;
  friend bool operator==(const Stutter&, const Stutter&);
};

// ---- VHS ----

struct VhsMacros {
  double signalQuality = 1.0;
  double colorBleed = 0.0;
  double tapeWear = 0.0;
  double tracking = 0.0;
  double noise = 0.0;
  double jitter = 0.0;
  double dropouts = 0.0;
  double scanlines = 0.0;
  double noiseBalance = 0.22;  // the engine's own default is 0.4
  double snow = 0.5;
  friend bool operator==(const VhsMacros&, const VhsMacros&);
};

// Explicit values that win over what the engine derives from the macros; absent = auto.
struct VhsAdvanced {
  std::optional<std::string> tapeSpeed;
  std::optional<double> lumaCutHz;
  std::optional<double> chromaCutHz;
  std::optional<double> lumaSmear;
  std::optional<double> sharpenIntensity;
  std::optional<double> ringingIntensity;
  std::optional<double> dotCrawl;
  std::optional<double> scanlineStrength;
  std::optional<bool> interlace;
  std::optional<double> chromaDelayUs;
  std::optional<double> chromaPhaseNoise;
  std::optional<double> chromaPhaseError;
  std::optional<double> saturationLoss;
  std::optional<double> lineHueDrift;
  std::optional<double> headSwitchHeight;
  std::optional<double> headSwitchShift;
  std::optional<double> trackingHeight;
  std::optional<double> trackingWave;
  std::optional<double> trackingSnow;
  std::optional<double> edgeWaveIntensity;
  std::optional<double> dropoutProbability;
  std::optional<double> dropoutLength;
  std::optional<double> verticalJitter;
  std::optional<double> compositeNoise;
  std::optional<double> lumaNoise;
  std::optional<double> chromaNoise;
  std::optional<double> snowIntensity;
  std::optional<double> noiseBlacks;
  std::optional<double> noiseShadows;
  std::optional<double> noiseMids;
  std::optional<double> noiseHighlights;
  std::optional<double> noiseWhites;
  std::optional<double> ghosting;
  std::optional<double> ghostOffset;
  std::optional<double> vHold;
  std::optional<double> vHoldSpeed;
  std::optional<double> vHoldBar;
  std::optional<double> edgeWaveTop;
  std::optional<double> edgeWaveMiddle;
  std::optional<double> edgeWaveBottom;
  friend bool operator==(const VhsAdvanced&, const VhsAdvanced&);
};

struct TapeCondition {
  double amount = 0.0;
  double periodSeconds = 12.0;
  friend bool operator==(const TapeCondition&, const TapeCondition&);
};

struct VhsParams {
  VhsMacros macros;
  VhsAdvanced advanced;
  std::uint32_t seed = 1337;
  TapeCondition condition;
  friend bool operator==(const VhsParams&, const VhsParams&);
};

// ---- Camcorder ----

struct CamcorderMacros {
  double sensorSmear = 0.0;
  double sharpening = 0.0;
  double chromaDetail = 1.0;
  double noise = 0.0;
  double lens = 0.0;
  double videoGamma = 0.0;
  double autoExposure = 0.0;
  double whiteBalance = 0.0;
  friend bool operator==(const CamcorderMacros&, const CamcorderMacros&);
};

struct CamcorderAdvanced {
  std::optional<std::string> sensor;
  std::optional<std::string> subsampling;
  std::optional<double> smearStrength;
  std::optional<double> smearThreshold;
  std::optional<double> smearDecay;
  std::optional<double> sharpenRadius;
  std::optional<double> sharpenAmount;
  std::optional<double> sharpenHalo;
  std::optional<double> chromaticAberration;
  std::optional<double> cornerSoftness;
  std::optional<double> kneePoint;
  std::optional<double> kneeStrength;
  std::optional<double> blackCrush;
  std::optional<double> noiseLuma;
  std::optional<double> noiseChroma;
  std::optional<double> noiseShadowBias;
  std::optional<double> saturation;
  std::optional<double> moire;
  std::optional<double> registrationError;
  std::optional<double> aeDepth;
  std::optional<double> aeSpeed;
  std::optional<double> wbDepth;
  std::optional<double> wbSpeed;
  friend bool operator==(const CamcorderAdvanced&, const CamcorderAdvanced&);
};

struct CamcorderParams {
  CamcorderMacros macros;
  CamcorderAdvanced advanced;
  std::uint32_t seed = 2003;
  friend bool operator==(const CamcorderParams&, const CamcorderParams&);
};

// ---- Film ----

struct FilmMacros {
  double halation = 0.0;
  double bloom = 0.0;
  double dust = 0.0;
  double scratches = 0.0;
  double lightLeak = 0.0;
  double gateWeave = 0.0;
  double softness = 0.0;
  double flicker = 0.0;
  friend bool operator==(const FilmMacros&, const FilmMacros&);
};

// Film has no block of overrides.
struct FilmParams {
  FilmMacros macros;
  std::uint32_t seed = 35;
  friend bool operator==(const FilmParams&, const FilmParams&);
};

// ---- Glitch ----

struct GlitchMacros {
  double channelSplit = 0.0;
  double sliceDisplace = 0.0;
  double blockDisplace = 0.0;
  double tear = 0.0;
  double pixelSort = 0.0;
  double posterize = 0.0;
  double compression = 0.0;
  double echo = 0.0;
  double strobe = 0.0;
  double seek = 0.0;
  friend bool operator==(const GlitchMacros&, const GlitchMacros&);
};

struct GlitchAdvanced {
  std::optional<double> strobeHz;
  std::optional<double> strobeRandom;
  std::optional<double> strobeDuty;
  std::optional<double> seekBands;
  std::optional<double> seekHeight;
  std::optional<double> seekSpeed;
  std::optional<double> seekShift;
  std::optional<double> seekRainbow;
  friend bool operator==(const GlitchAdvanced&, const GlitchAdvanced&);
};

struct GlitchParams {
  GlitchMacros macros;
  GlitchAdvanced advanced;
  std::uint32_t seed = 4041;
  friend bool operator==(const GlitchParams&, const GlitchParams&);
};

// ---- Grain: a flat parameter set ----

struct NoiseLayer {
  double intensity = 0.0;
  double scale = 1.0;
  std::string distribution = "gaussian";
  std::string shape = "round";
  double roughness = 0.5;
  std::int64_t octaves = 1;
  double anisotropy = 0.0;
  double angle = 0.0;
  double monochrome = 1.0;
  double channelCorrelation = 0.0;
  double shadowAmount = 1.0;
  double midtoneAmount = 1.0;
  double highlightAmount = 1.0;
  std::string placement = "everywhere";
  double customLow = 0.0;
  double customHigh = 1.0;
  double customSoftness = 0.25;
  bool customInvert = false;
  std::string blend = "softLight";
  std::uint32_t seed = 1337;
  bool scaleWithImage = true;
  std::int64_t holdFrames = 1;
  double temporalSpeed = 1.0;
  friend bool operator==(const NoiseLayer&, const NoiseLayer&);
};

// ---- Finish ----

struct FinishParams {
  double vignette = 0.0;
  double vignetteRadius = 0.65;
  double vignetteSoftness = 0.55;
  double fade = 0.0;
  double saturation = 1.0;
  std::optional<std::vector<double>> shadowTint;  // three components expected
  std::optional<std::vector<double>> midtoneTint;
  std::optional<std::vector<double>> highlightTint;
  std::optional<double> tintAmount;
  friend bool operator==(const FinishParams&, const FinishParams&);
};

// ---- Overlay: the camcorder on-screen display ----

struct OverlayParams {
  bool burnedIn = true;
  double rec = 0.0;
  double recBlinkHz = 1.0;
  std::string recCorner = "topRight";
  double counter = 0.0;
  std::string counterCorner = "topLeft";
  double counterStart = 0.0;
  bool counterFrames = false;
  double datestamp = 0.0;
  std::string datestampCorner = "bottomRight";
  std::string date;
  std::string time;
  double battery = 0.0;
  std::string batteryCorner = "topLeft";
  double batteryLevel = 0.6;
  double brackets = 0.0;
  std::string label;
  std::string labelCorner = "bottomLeft";
  double scale = 0.03;
  double opacity = 1.0;
  double margin = 0.045;
  std::vector<double> tint = {1.0, 1.0, 1.0};
  double shadow = 0.55;
  friend bool operator==(const OverlayParams&, const OverlayParams&);
};

// ---- Audio ----

struct AudioMacros {
  double bandwidth = 1.0;
  double hiss = 0.0;
  double wowFlutter = 0.0;
  double saturation = 0.0;
  double agc = 0.0;
  double dropouts = 0.0;
  double hum = 0.0;
  double stereoWidth = 1.0;
  friend bool operator==(const AudioMacros&, const AudioMacros&);
};

struct AudioAdvanced {
  std::optional<double> lowCutHz;
  std::optional<double> highCutHz;
  std::optional<double> hissLevel;
  std::optional<double> modulationNoise;
  std::optional<double> wowDepth;
  std::optional<double> wowRateHz;
  std::optional<double> flutterDepth;
  std::optional<double> flutterRateHz;
  std::optional<double> drive;
  std::optional<double> agcTarget;
  std::optional<double> agcAttackMs;
  std::optional<double> agcReleaseMs;
  std::optional<double> dropoutRate;
  std::optional<double> dropoutMs;
  std::optional<double> humHz;
  std::optional<double> humLevel;
  friend bool operator==(const AudioAdvanced&, const AudioAdvanced&);
};

struct AudioParams {
  AudioMacros macros;
  AudioAdvanced advanced;
  std::uint32_t seed = 1337;
  double amount = 1.0;
  bool enabled = true;

  // Whether the treatment leaves the sound unchanged: disabled, an amount at or below 0
  // (NaN is not), or every macro at rest. Overrides and its seed are not consulted.
  bool isNeutral() const;

  friend bool operator==(const AudioParams&, const AudioParams&);
};

// ---- Modules ----

// The kinds of module, in the order of ModuleParams' alternatives.
enum class ModuleKind : std::uint8_t { overlay, camcorder, film, vhs, glitch, grain, finish };
inline constexpr std::size_t kModuleKindCount = 7;

// "overlay", "camcorder", "film", "vhs", "glitch", "grain", "finish": the module's JSON
// "type" and the name the editing operations look modules up by.
std::string_view typeName(ModuleKind kind);
// The kind whose type name is exactly `name` (case-sensitive), or nothing.
std::optional<ModuleKind> moduleKindNamed(std::string_view name);

// Exactly one parameter set; the active alternative's index is its ModuleKind.
using ModuleParams = std::variant<OverlayParams, CamcorderParams, FilmParams, VhsParams,
                                  GlitchParams, NoiseLayer, FinishParams>;

inline ModuleKind kindOf(const ModuleParams& params) {
  return static_cast<ModuleKind>(params.index());
}

struct Module {
  ModuleParams params;  // always given where a module is made
  bool enabled = true;
  double amount = 1.0;
  bool solo = false;
  std::vector<std::string> locked;  // carried, compared and written back unchanged

  ModuleKind kind() const { return kindOf(params); }
  // The module's identity: its type name. Two modules of one kind share it.
  std::string_view id() const { return typeName(kind()); }

  friend bool operator==(const Module&, const Module&);
};

// ---- Recipe ----

// Why a recipe text did not read: what went wrong, where, and the description shown.
struct CodingError {
  enum class Kind : std::uint8_t {
    notUtf8,        // the text is not UTF-8 (domain "Kinoro", code 1)
    syntax,         // not one JSON value
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value of the wrong form
    dataCorrupted,  // the right form but an unusable value (range, module type)
  };
  static constexpr std::string_view kDomain = "Kinoro";

  Kind kind = Kind::syntax;
  // The key path of the failing value: "modules[1].params.macro.tapeWear"; empty for
  // the document itself.
  std::string path;
  std::string description;

  // The description, after its key path when there is one.
  std::string message() const;
};

struct Recipe {
  std::int64_t schemaVersion = 1;
  std::string id = "untitled";
  std::string name = "Untitled";
  std::string category = "user";
  std::string details;    // JSON "description"
  std::string detailsEn;  // JSON "descriptionEn"
  std::string author;
  std::uint32_t seed = 1337;
  BasicTone basicTone;
  std::optional<SourceFormat> sourceFormat;
  std::optional<Fill> fill;
  std::vector<Module> modules;
  AudioParams audio;
  double masterMix = 1.0;
  std::optional<std::string> masterBlend;
  std::optional<TimeWindow> timeWindow;
  std::optional<Stutter> stutter;
  std::optional<std::vector<Recipe>> events;  // absent and empty are different values
  bool readOnly = false;

  // The recipe that does nothing ("original", read-only, no modules). Made once, on
  // first use; its description is in the interface language of that moment.
  static const Recipe& neutral();

  // ---- JSON coding ----

  // Pretty-printed JSON with the keys of every object sorted; absent values are left
  // out. "{}" when the recipe cannot be written (a NaN or infinite number, a text that
  // is not UTF-8).
  std::string json() const;
  // Reads one recipe object. Strict: every key but the optional ones must be present.
  // On failure `out` is unchanged and `error` says why.
  static bool fromJson(std::string_view text, Recipe& out, CodingError& error);
  // Reads a JSON array of recipe objects; one failing element fails the whole list.
  static bool listFromJson(std::string_view text, std::vector<Recipe>& out,
                           CodingError& error);

  // ---- Editing operations ----

  // A copy of the first module whose type name equals `typeName` exactly, or nothing.
  std::optional<Module> module(std::string_view typeName) const;

  // The parameters of the first module of a kind, or nothing.
  std::optional<VhsParams> vhs() const { return first<VhsParams>(); }
  std::optional<CamcorderParams> camcorder() const { return first<CamcorderParams>(); }
  std::optional<FilmParams> film() const { return first<FilmParams>(); }
  std::optional<GlitchParams> glitch() const { return first<GlitchParams>(); }
  std::optional<NoiseLayer> grain() const { return first<NoiseLayer>(); }
  std::optional<FinishParams> finish() const { return first<FinishParams>(); }

  // Apply `mutate` (void(P&)) exactly once to the parameters of the first module of the
  // kind. Without such a module one is made first: default parameters carrying this
  // recipe's seed (finish has none), enabled, amount 1, inserted at the kind's place:
  // vhs and camcorder at the front, grain before the first finish module, the others
  // at the end.
  template <class F> void updateVhs(F&& mutate) { update<VhsParams>(mutate); }
  template <class F> void updateCamcorder(F&& mutate) { update<CamcorderParams>(mutate); }
  template <class F> void updateFilm(F&& mutate) { update<FilmParams>(mutate); }
  template <class F> void updateGlitch(F&& mutate) { update<GlitchParams>(mutate); }
  template <class F> void updateGrain(F&& mutate) { update<NoiseLayer>(mutate); }
  template <class F> void updateFinish(F&& mutate) { update<FinishParams>(mutate); }

  // Sets `enabled` of the first module with that type name; no such module, no change.
  void setModuleEnabled(std::string_view typeName, bool enabled);

  // Gives the recipe, its audio and every vhs, camcorder, film, glitch and grain module
  // (not only the first of each) seed `s`; events are left alone.
  void applySeed(std::uint32_t s);

  // The copy saved as a user preset: id "user-" + slug(name), the name unchanged,
  // category "user", no author, not read-only; everything else kept.
  Recipe asUserCopy(std::string_view name) const;

  friend bool operator==(const Recipe&, const Recipe&);

 private:
  template <class P>
  std::optional<P> first() const {
    for (const Module& m : modules) {
      if (const P* p = std::get_if<P>(&m.params)) return *p;
    }
    return std::nullopt;
  }

  // Where a newly made module of this kind goes.
  std::size_t insertionIndex(ModuleKind kind) const;

  template <class P, class F>
  void update(F& mutate) {
    for (Module& m : modules) {
      if (P* p = std::get_if<P>(&m.params)) {
        P copy = *p;
        mutate(copy);
        *p = std::move(copy);
        return;
      }
    }
    P params{};
    if constexpr (requires(P& q) { q.seed; }) params.seed = seed;
    mutate(params);
    Module made;
    made.params = std::move(params);
    const auto at = static_cast<std::ptrdiff_t>(insertionIndex(made.kind()));
    modules.insert(modules.begin() + at, std::move(made));
  }
};

}  // namespace kinoro::app
