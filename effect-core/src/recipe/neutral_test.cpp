// Neutrality tests of recipes and module parameters: thresholds, signed versus
// magnitude comparisons, solo ignored, events.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "kinoro/audio/audio_params.h"
#include "kinoro/recipe/fields.h"
#include "kinoro/recipe/neutral.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

using recipe::Recipe;

Recipe read(std::string_view text) {
  Recipe r;
  recipe::RecipeError error;
  EXPECT_TRUE(Recipe::from_json(text, r, error)) << error.display() << "\n" << text;
  return r;
}

// A recipe document around the given top-level members.
Recipe with(std::string_view members) {
  return read(R"({"schemaVersion":1,"id":"t","name":"T")" +
              (members.empty() ? std::string() : "," + std::string(members)) + "}");
}

TEST(RecipeNeutrality, BaseNeutralCases) {
  struct Case {
    std::string_view members;
    bool neutral;
  };
  const Case cases[] = {
      {"", true},
      // The master mix decides alone at or below 1e-6, negative included.
      {R"("masterMix":0,"fill":{"amount":1},"modules":[{"type":"grain","params":{"intensity":1}}])", true},
      {R"("masterMix":-1,"sourceFormat":{},"basicTone":{"exposure":1})", true},
      {R"("masterMix":0.000001,"fill":{"amount":1})", true},
      {R"("masterMix":0.0000011,"fill":{"amount":1})", false},
      // Fill: amount at most 1e-6 does nothing; the colour is not examined.
      {R"("fill":{"color":[1,0,0],"amount":0.5})", false},
      {R"("fill":{"color":[1,0,0],"amount":0})", true},
      {R"("fill":{"color":[1,0,0],"amount":-1})", true},
      // Source format: active above 1e-4 with both line counts non-zero.
      {R"("sourceFormat":{"lines":0,"amount":1})", true},
      {R"("sourceFormat":{"tvLines":0,"amount":1})", true},
      {R"("sourceFormat":{"amount":0.0001})", true},
      {R"("sourceFormat":{"lines":480,"tvLines":240,"amount":0.01})", false},
      // Basic tone: magnitude below 1e-6; the pivot is not examined.
      {R"("basicTone":{"contrastPivot":0.7})", true},
      {R"("basicTone":{"exposure":-0.12})", false},
      {R"("basicTone":{"blacks":0.000001})", false},
      {R"("basicTone":{"whites":-0.0000009})", true},
      // Modules: disabled or amount at most 1e-6 (negative counts as 0) are skipped; no
      // upper bound on the amount.
      {R"("modules":[{"type":"film","params":{"macro":{"bloom":1}},"enabled":false}])", true},
      {R"("modules":[{"type":"film","params":{"macro":{"bloom":1}},"amount":0}])", true},
      {R"("modules":[{"type":"film","params":{"macro":{"bloom":1}},"amount":-0.5}])", true},
      {R"("modules":[{"type":"film","params":{"macro":{"bloom":1}},"amount":2.5}])", false},
      // Solo flags play no part.
      {R"("modules":[{"type":"grain","params":{"intensity":0},"solo":true},)"
       R"({"type":"grain","params":{"intensity":0.5}}])", false},
      // The audio, the time window, the stutter and the blend are not examined.
      {R"("audio":{"macro":{"hiss":1}},"timeWindow":{},"stutter":{"freeze":1},)"
       R"("masterBlend":"screen")", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with(c.members).is_base_neutral(), c.neutral) << c.members;
  }
}

TEST(RecipeNeutrality, EventsCountOnlyAtTheFirstLevel) {
  const std::string active_event =
      R"({"schemaVersion":1,"id":"e","name":"E","modules":[{"type":"grain","params":{"intensity":1}}]})";
  const Recipe with_active = with(R"("events":[)" + active_event + "]");
  EXPECT_TRUE(with_active.is_base_neutral());
  EXPECT_FALSE(with_active.is_neutral());

  // An event's own events are not examined.
  const Recipe nested =
      with(R"("events":[{"schemaVersion":1,"id":"e","name":"E","events":[)" + active_event + "]}]");
  EXPECT_TRUE(nested.is_neutral());

  const Recipe active_top = with(R"("basicTone":{"shadows":3})");
  EXPECT_FALSE(active_top.is_neutral());
  EXPECT_TRUE(presets::neutral().is_neutral());
  EXPECT_TRUE(Recipe{}.is_base_neutral());
}

// One module's parameters, read from a recipe with that single module.
recipe::ModuleParams params(std::string_view type, std::string_view body) {
  const Recipe r = with(R"("modules":[{"type":")" + std::string(type) + R"(","params":)" +
                        std::string(body) + "}]");
  EXPECT_EQ(r.modules.size(), 1u);
  return r.modules.empty() ? recipe::ModuleParams{} : r.modules[0].params;
}

TEST(ModuleNeutrality, ByType) {
  struct Case {
    std::string_view type;
    std::string_view params;
    bool neutral;
  };
  const Case cases[] = {
      // VHS: signal quality at least 0.999, seven macros at most 1e-6, nothing advanced.
      {"vhs", "{}", true},
      {"vhs", R"({"macro":{"signalQuality":0.999}})", true},
      {"vhs", R"({"macro":{"signalQuality":0.998}})", false},
      {"vhs", R"({"macro":{"tapeWear":-1,"noiseBalance":0.9,"snow":1},"seed":5,)"
              R"("condition":{"amount":1}})", true},
      {"vhs", R"({"macro":{"scanlines":0.0000011}})", false},
      {"vhs", R"({"advanced":{"tapeSpeed":"none"}})", false},
      {"vhs", R"({"advanced":{"interlace":false}})", false},
      {"vhs", R"({"advanced":{"noiseDetail":0}})", false},
      // Camcorder: chroma detail at least 0.999, seven macros, nothing advanced.
      {"camcorder", "{}", true},
      {"camcorder", R"({"macro":{"chromaDetail":0.5}})", false},
      {"camcorder", R"({"macro":{"whiteBalance":0.01}})", false},
      {"camcorder", R"({"advanced":{"sensor":"cmos"}})", false},
      {"camcorder", R"({"macro":{"lens":-0.3},"seed":1})", true},
      // Film: eight macros at most 1e-6 (negatives at rest), nothing advanced.
      {"film", R"({"macro":{"halation":-1,"bloom":-1,"dust":-1,"scratches":-1,"lightLeak":-1,)"
               R"("gateWeave":-1,"softness":-1,"flicker":-1}})", true},
      {"film", R"({"advanced":{"dustSize":0}})", false},
      {"film", R"({"macro":{"flicker":0.1}})", false},
      // Grain: only the intensity counts.
      {"grain", R"({"intensity":0,"scale":3,"blend":"add"})", true},
      {"grain", R"({"intensity":0.019})", false},
      {"grain", R"({"intensity":-0.5})", true},
      // Glitch: ten macros, nothing advanced.
      {"glitch", "{}", true},
      {"glitch", R"({"macro":{"seek":0.2}})", false},
      {"glitch", R"({"advanced":{"strobeHz":8}})", false},
      // Finish: magnitudes of vignette, fade, tint amount and saturation − 1.
      {"finish", R"({"saturation":1,"shadowTint":[0,0,0],"vignetteRadius":0.1})", true},
      {"finish", R"({"saturation":0})", false},
      {"finish", R"({"vignette":-0.2})", false},
      {"finish", R"({"tintAmount":-0.000001})", false},
      {"finish", R"({"fade":0.0000005})", true},
      // Overlay: opacity at most 1e-4, or every element off and a blank label.
      {"overlay", R"({"opacity":1,"label":"   "})", true},
      {"overlay", R"({"opacity":1,"label":"PLAY"})", false},
      {"overlay", R"({"rec":1,"opacity":0.00005})", true},
      {"overlay", R"({"rec":1,"opacity":0.0001})", true},
      {"overlay", R"({"rec":0.0001,"counter":0.0001,"datestamp":-1,"battery":0,"brackets":0,)"
                  R"("date":"1991","time":"23:03","burnedIn":false})", true},
      {"overlay", R"({"brackets":0.00011})", false},
      {"overlay", R"({"label":"\t\n\u00a0\u2003\u3000\u2029"})", true},
      {"overlay", R"({"label":"\u200b"})", false},
      {"overlay", R"({"label":" . "})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recipe::is_neutral(params(c.type, c.params)), c.neutral)
        << c.type << " " << c.params;
  }
}

TEST(ModuleNeutrality, FactoryPresetsAreNotNeutral) {
  for (const Recipe& r : presets::factory_presets()) {
    EXPECT_FALSE(r.is_base_neutral()) << r.id;
    EXPECT_FALSE(r.is_neutral()) << r.id;
  }
}

// Calls f(key, field) for every optional field of the record and of the records it holds.
template <class Rec, class F>
void each_optional(Rec& r, F& f) {
  Rec::fields(r, [&](std::string_view key, auto& v) {
    using T = std::remove_cvref_t<decltype(v)>;
    if constexpr (recipe::fields::is_optional_v<T>) {
      f(key, v);
    } else if constexpr (recipe::fields::Record<T>) {
      each_optional(v, f);
    }
  });
}

// Sets each optional field of a neutral P in turn (to its type's zero, the first name of
// an enumeration, false) and expects the record to be no longer neutral. Returns how
// many fields were tried.
template <class P>
std::size_t every_set_override_counts() {
  std::size_t count = 0;
  auto counter = [&](std::string_view, auto&) { ++count; };
  P probe{};
  each_optional(probe, counter);
  for (std::size_t k = 0; k < count; ++k) {
    P p{};
    EXPECT_TRUE(p.is_neutral()) << P::kStructName;
    std::size_t i = 0;
    std::string_view name;
    auto set_kth = [&](std::string_view key, auto& v) {
      if (i++ == k) {
        v.emplace();
        name = key;
      }
    };
    each_optional(p, set_kth);
    EXPECT_FALSE(p.is_neutral()) << P::kStructName << " with " << name << " set";
  }
  return count;
}

TEST(Neutrality, EverySetOverrideCounts) {
  EXPECT_EQ(every_set_override_counts<vhs::VhsParams>(), 56u);
  EXPECT_EQ(every_set_override_counts<camcorder::CamcorderParams>(), 23u);
  EXPECT_EQ(every_set_override_counts<film::FilmParams>(), 16u);
  EXPECT_EQ(every_set_override_counts<glitch::GlitchParams>(), 25u);
  EXPECT_EQ(every_set_override_counts<audio::AudioParams>(), 16u);
}

}  // namespace

}  // namespace kinoro
