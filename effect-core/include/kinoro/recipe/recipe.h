#pragma once
// The engine's typed recipe: one complete look with its envelope records, its ordered
// image modules, basic tone, audio treatment and timed event recipes.
//
// Every record here carries its field description (see fields.h). Text enters only
// through Recipe::from_json.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kinoro/audio/audio_params.h"
#include "kinoro/camcorder/camcorder_params.h"
#include "kinoro/film/film_params.h"
#include "kinoro/finish/finish_params.h"
#include "kinoro/glitch/glitch_params.h"
#include "kinoro/json/value.h"
#include "kinoro/noise/noise_layer.h"
#include "kinoro/overlay/overlay_params.h"
#include "kinoro/recipe/fields.h"
#include "kinoro/tone/basic_tone.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::recipe {

// How the finished image is blended over the source frame.
enum class MasterBlend : std::uint8_t { Normal, Screen, Add, Multiply, Lighten };
inline constexpr std::array<std::string_view, 5> kMasterBlendNames = {
    "normal", "screen", "add", "multiply", "lighten"};
inline std::span<const std::string_view> enum_names(MasterBlend) { return kMasterBlendNames; }

// The group a recipe belongs to; the name is also the text printed for it.
enum class Category : std::uint8_t {
  Vhs, Camcorder, Broadcast, Film, Glitch, Overlay, Generator, User
};
inline constexpr std::array<std::string_view, 8> kCategoryNames = {
    "vhs", "camcorder", "broadcast", "film", "glitch", "overlay", "generator", "user"};
inline std::span<const std::string_view> enum_names(Category) { return kCategoryNames; }

// The module types, in engine tag order (the index of ModuleParams' alternatives).
enum class ModuleType : std::uint8_t { Camcorder, Film, Vhs, Grain, Glitch, Finish, Overlay };

// Span of media time (seconds) in which the look acts, with smoothstep fades.
struct TimeWindow {
  static constexpr std::string_view kStructName = "TimeWindow";
  static constexpr fields::Form kForm = fields::Form::Envelope;

  float start = 0.0f;
  float end = 1.0f;
  float fadeIn = 0.15f;
  float fadeOut = 0.15f;

  // Strength of the recipe at time t, 0..1. Never NaN: where the arithmetic would give
  // NaN (infinite or NaN bounds and fades) the result is 0.
  float envelope(float t) const;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("start", r.start);
    f("end", r.end);
    f("fadeIn", r.fadeIn);
    f("fadeOut", r.fadeOut);
  }

  bool operator==(const TimeWindow&) const = default;
};

// A simulated low-definition source: the frame is resampled through a coarse grid.
struct SourceFormat {
  static constexpr std::string_view kStructName = "SourceFormat";
  static constexpr fields::Form kForm = fields::Form::Envelope;

  std::uint32_t lines = 480;
  std::uint32_t tvLines = 240;
  float amount = 1.0f;

  // The resampling grid (width, height), each at least 16; width is 4/3 of tvLines.
  std::pair<std::size_t, std::size_t> grid() const;
  // True when the step does nothing: amount at most 1e-4, or a line count of 0.
  bool is_neutral() const;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("lines", r.lines);
    f("tvLines", r.tvLines);
    f("amount", r.amount);
  }

  bool operator==(const SourceFormat&) const = default;
};

// A flat colour (encoded space, not clamped) laid over the frame.
struct Fill {
  static constexpr std::string_view kStructName = "Fill";
  static constexpr fields::Form kForm = fields::Form::Envelope;

  fields::Triple color = {0.0f, 0.0f, 0.0f};
  float amount = 0.0f;

  // True when the fill does nothing: amount not above 1e-6 (the colour is not examined).
  bool is_neutral() const;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("color", r.color);
    f("amount", r.amount);
  }

  bool operator==(const Fill&) const = default;
};

// Stutter strengths for the application's stutter clock; the engine only carries them.
struct Stutter {
  static constexpr std::string_view kStructName = "Stutter";
  static constexpr fields::Form kForm = fields::Form::Envelope;

  float freeze = 0.0f;
  float jerk = 0.0f;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("freeze", r.freeze);
    f("jerk", r.jerk);
  }

  bool operator==(const Stutter&) const = default;
};

// One credit of a look's sources; carried only.
struct Attribution {
  static constexpr std::string_view kStructName = "Attribution";
  static constexpr fields::Form kForm = fields::Form::Envelope;

  std::string source;
  std::string url;
  std::string accessed;
  std::string license;
  std::string note;

  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("source", r.source);
    f("url", r.url);
    f("accessed", r.accessed);
    f("license", r.license);
    f("note", r.note);
  }

  bool operator==(const Attribution&) const = default;
};

// A module's parameters, tagged by its type; the alternative's index is its ModuleType.
using ModuleParams =
    std::variant<camcorder::CamcorderParams, film::FilmParams, vhs::VhsParams,
                 noise::NoiseLayer, glitch::GlitchParams, finish::FinishParams,
                 overlay::OverlayParams>;

inline ModuleType module_type(const ModuleParams& p) {
  return static_cast<ModuleType>(p.index());
}

// What the engine knows of one module type.
struct ModuleInfo {
  std::string_view type_name;    // its "type" in JSON
  std::string_view struct_name;  // its parameter record's name, as messages give it
  int stage;                     // when it runs; a burned-in overlay runs at 1 instead
};

// Every module type's entry, indexed by ModuleType.
inline constexpr std::array<ModuleInfo, std::variant_size_v<ModuleParams>> kModuleTable = {{
    {"camcorder", camcorder::CamcorderParams::kStructName, 0},
    {"film", film::FilmParams::kStructName, 1},
    {"vhs", vhs::VhsParams::kStructName, 2},
    {"grain", noise::NoiseLayer::kStructName, 3},
    {"glitch", glitch::GlitchParams::kStructName, 4},
    {"finish", finish::FinishParams::kStructName, 5},
    {"overlay", overlay::OverlayParams::kStructName, 6},
}};

namespace detail {
template <std::size_t... I>
constexpr bool table_follows_params(std::index_sequence<I...>) {
  return ((kModuleTable[I].struct_name ==
           std::variant_alternative_t<I, ModuleParams>::kStructName) &&
          ...);
}
}  // namespace detail
static_assert(detail::table_follows_params(
                  std::make_index_sequence<std::variant_size_v<ModuleParams>>{}),
              "kModuleTable lists the module types in ModuleParams' order");

constexpr const ModuleInfo& module_info(ModuleType type) {
  return kModuleTable[static_cast<std::size_t>(type)];
}

inline constexpr auto kModuleTypeNames = [] {
  std::array<std::string_view, kModuleTable.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kModuleTable[i].type_name;
  return names;
}();
inline std::span<const std::string_view> enum_names(ModuleType) { return kModuleTypeNames; }

// One entry of a recipe's module list. In JSON: "type" (the module's name) and "params"
// (its parameter record) side by side, then "enabled", "amount", "solo", "locked".
// Not described by fields.h because of that pairing.
struct Module {
  ModuleParams params;
  bool enabled = true;
  float amount = 1.0f;  // as stored; see effective_amount
  bool solo = false;
  std::vector<std::string> locked;  // carried unchanged; nothing interprets it

  ModuleType type() const { return module_type(params); }
  // The strength in use: 0 when disabled, else amount clamped to 0..2 (NaN passes).
  float effective_amount() const;

  bool operator==(const Module&) const = default;
};

// The failure of reading recipe text.
struct RecipeError {
  enum Kind : std::uint8_t { Parse, SchemaVersion };

  Kind kind = Parse;
  std::string message;

  // "не удалось разобрать пресет: {message}" or "версия схемы: {message}".
  std::string display() const;

  bool operator==(const RecipeError&) const = default;
};

struct Recipe {
  static constexpr std::string_view kStructName = "Recipe";
  static constexpr fields::Form kForm = fields::Form::Envelope;

  // The version this engine reads and writes.
  static constexpr std::uint32_t kSchemaVersion = 1;

  std::uint32_t schemaVersion = kSchemaVersion;
  std::string id = "untitled";
  std::string name = "Untitled";
  Category category = Category::User;  // a document without "category" reads as Vhs
  std::string description;
  std::string descriptionEn;
  std::string author;
  std::vector<Attribution> sourceAttribution;
  std::uint32_t seed = 1337;
  tone::BasicTone basicTone;
  std::optional<SourceFormat> sourceFormat;
  std::optional<Fill> fill;
  std::vector<Module> modules;
  audio::AudioParams audio;
  float masterMix = 1.0f;
  MasterBlend masterBlend = MasterBlend::Normal;
  std::optional<TimeWindow> timeWindow;
  std::optional<Stutter> stutter;
  std::vector<Recipe> events;
  bool readOnly = false;

  // Fields in declaration order. "sourceAttribution" is a vector of records, "modules" a
  // vector of Module (written as described at Module), "events" a vector of Recipe;
  // the four optional records are std::optional of a record.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("schemaVersion", r.schemaVersion);
    f("id", r.id);
    f("name", r.name);
    f("category", r.category);
    f("description", r.description);
    f("descriptionEn", r.descriptionEn);
    f("author", r.author);
    f("sourceAttribution", r.sourceAttribution);
    f("seed", r.seed);
    f("basicTone", r.basicTone);
    f("sourceFormat", r.sourceFormat);
    f("fill", r.fill);
    f("modules", r.modules);
    f("audio", r.audio);
    f("masterMix", r.masterMix);
    f("masterBlend", r.masterBlend);
    f("timeWindow", r.timeWindow);
    f("stutter", r.stutter);
    f("events", r.events);
    f("readOnly", r.readOnly);
  }

  // Reads recipe text: parse, migrate an older document, read the record. On failure
  // `out` is left unchanged and `error` says why.
  static bool from_json(std::string_view text, Recipe& out, RecipeError& error);
  // Reads a recipe from a parsed value without migration (event recipes, and the top
  // level after migration). On failure `error` holds the typed-reading message.
  static bool deserialize(const json::Value& value, Recipe& out, std::string& error);

  // The canonical pretty text: every key in declaration order, unset values as null.
  std::string to_json() const;
  // The same key tree as an in-memory value (u32 as unsigned integers, f32 as the exact
  // double), for merging edits before reading it back.
  json::Value to_value() const;
  // True when rendering this recipe alone (without its events) leaves a picture unchanged.
  bool is_base_neutral() const;
  // True when this recipe and each of its direct events are base-neutral.
  bool is_neutral() const;

  Recipe clone() const { return *this; }
  // True when at least one module is both enabled and solo.
  bool has_solo() const;
  // The parameters of the first module of that type, or nullptr. Valid until the
  // module list changes.
  vhs::VhsParams* vhs_mut();
  camcorder::CamcorderParams* camcorder_mut();
  noise::NoiseLayer* grain_mut();

  bool operator==(const Recipe&) const = default;
};

}  // namespace kinoro::recipe
