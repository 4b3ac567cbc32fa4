// What reading produces: defaults of absent keys, accepted value forms, null where it
// stands for "absent", array forms, and migration of version-0 documents.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

// Builds a minimal document around `extra`, which must be a bare list of members without braces,
// or empty; the comma is added only when there is something to follow it. For example, `"seed": 0`
// gives {"schemaVersion": 1, "id": "a", "name": "b", "seed": 0}. The version is already 1, so
// migration inserts no defaults and the tests see what the reader itself produces.
std::string doc(const std::string& extra) {
  return R"({"schemaVersion": 1, "id": "a", "name": "b")" +
         (extra.empty() ? std::string() : ", " + extra) + "}";
}

// Uses EXPECT rather than ASSERT because the function returns a value. After a failed read `r` is
// still the record built in code, since from_json assigns its output only on success, so the
// caller's own checks run against those defaults.
recipe::Recipe read_ok(const std::string& text) {
  recipe::Recipe r;
  recipe::RecipeError e;
  EXPECT_TRUE(recipe::Recipe::from_json(text, r, e)) << text << " -> " << e.display();
  return r;
}

// The result refers into `r`, so the caller must keep the recipe alive while using it. The static
// fallback gives an empty module list something valid to refer to after the size check has failed.
const recipe::ModuleParams& only_params(const recipe::Recipe& r) {
  static const recipe::ModuleParams kNone;
  EXPECT_EQ(r.modules.size(), 1u);
  return r.modules.empty() ? kNone : r.modules[0].params;
}

// Splices `type` in as a JSON string and `params` as raw JSON, then copies the record out before
// the local recipe goes away. If another alternative is held, P{} comes back, which would equal
// expected defaults; the null check is what reports the mismatch.
template <class P>
P params_of(const std::string& type, const std::string& params) {
  const auto r = read_ok(doc(R"("modules": [{"type": ")" + type + R"(", "params": )" + params + "}]"));
  const auto* p = std::get_if<P>(&only_params(r));
  EXPECT_NE(p, nullptr) << type;
  return p ? *p : P{};
}

TEST(RecipeValues, SmallestDocumentIsTheDefaultsWithVhsCategory) {
  const auto r = read_ok(doc(""));
  recipe::Recipe expected;
  expected.id = "a";
  expected.name = "b";
  expected.category = recipe::Category::Vhs;
  EXPECT_EQ(r, expected);
  // The record built in code differs in its category only.
  EXPECT_EQ(recipe::Recipe{}.category, recipe::Category::User);
  EXPECT_EQ(recipe::Recipe{}.id, "untitled");
  EXPECT_EQ(recipe::Recipe{}.name, "Untitled");
}

// Null is accepted here only for optional fields; a plain record takes {} or [] and a list takes
// []. The last two entries show that keys match by exact case and that a skipped key's value is
// not type-checked: "Name": 5 passes although `name` must be a string.
TEST(RecipeValues, NullEmptyAndAbsentMeanTheSameWhereAllowed) {
  const auto base = read_ok(doc(""));
  for (const char* extra :
       {R"("audio": {})", R"("audio": [])", R"("basicTone": {})", R"("fill": null)",
        R"("sourceFormat": null)", R"("timeWindow": null)", R"("stutter": null)",
        R"("events": [])", R"("modules": [])", R"("sourceAttribution": [])",
        R"("unknownKey": {"deep": [null]})", R"("Name": 5)"}) {
    EXPECT_EQ(read_ok(doc(extra)), base) << extra;
  }
}

TEST(RecipeValues, PresentEmptyRecordsTakeTheirDefaults) {
  const auto r = read_ok(doc(
      R"("timeWindow": {}, "sourceFormat": {}, "fill": {}, "stutter": {}, "sourceAttribution": [{"source": "archive", "license": "CC0"}, ["a", "b"]])"));
  // An empty object sets the optional to a record of defaults, while null would leave it unset.
  // This must be an ASSERT, because the lines below dereference all four.
  ASSERT_TRUE(r.timeWindow && r.sourceFormat && r.fill && r.stutter);
  EXPECT_EQ(*r.timeWindow, (recipe::TimeWindow{0.0f, 1.0f, 0.15f, 0.15f}));
  EXPECT_EQ(*r.sourceFormat, (recipe::SourceFormat{480, 240, 1.0f}));
  EXPECT_EQ(*r.fill, (recipe::Fill{{0.0f, 0.0f, 0.0f}, 0.0f}));
  EXPECT_EQ(*r.stutter, (recipe::Stutter{0.0f, 0.0f}));
  ASSERT_EQ(r.sourceAttribution.size(), 2u);
  EXPECT_EQ(r.sourceAttribution[0], (recipe::Attribution{"archive", "", "", "CC0", ""}));
  // The array form fills fields in declaration order, so two elements set the first two and the
  // other three stay empty.
  EXPECT_EQ(r.sourceAttribution[1], (recipe::Attribution{"a", "b", "", "", ""}));
}

// Nothing is clamped to a range on reading: a time window of 2 to 6 and a negative colour
// component arrive as written.
TEST(RecipeValues, ValueFormsAreTakenUnchanged) {
  const auto r = read_ok(doc(
      R"("seed": 0, "masterMix": 1e39, "masterBlend": {"screen": null}, "category": "film",)"
      R"( "timeWindow": [2, 6], "sourceFormat": {"amount": 2}, "fill": {"color": [2, -1, 0.5]},)"
      R"( "basicTone": [0.5, 1], "readOnly": true, "name": "c", "name": "d",)"
      R"( "n\u0061me": "e", "audio": {"macro": {"hiss": 0.25}, "advanced": {"drive": null, "humHz": 50}})"));
  ASSERT_TRUE(r.timeWindow && r.sourceFormat && r.fill);
  EXPECT_EQ(r.seed, 0u);
  EXPECT_EQ(r.masterMix, std::numeric_limits<float>::infinity());
  EXPECT_EQ(r.masterBlend, recipe::MasterBlend::Screen);
  EXPECT_EQ(r.category, recipe::Category::Film);
  // Only two of the four elements were given, so both trailing 0.15 defaults remain.
  EXPECT_EQ(*r.timeWindow, (recipe::TimeWindow{2.0f, 6.0f, 0.15f, 0.15f}));
  EXPECT_EQ(r.sourceFormat->amount, 2.0f);
  EXPECT_EQ(r.fill->color, (recipe::fields::Triple{2.0f, -1.0f, 0.5f}));
  EXPECT_EQ(r.basicTone.exposure, 0.5f);
  EXPECT_EQ(r.basicTone.contrast, 1.0f);
  EXPECT_EQ(r.basicTone.contrastPivot, 0.5f);
  EXPECT_TRUE(r.readOnly);
  EXPECT_EQ(r.name, "e");  // the escaped key spells "name"; the last occurrence wins
  EXPECT_EQ(r.audio.macro.hiss, 0.25f);
  EXPECT_EQ(r.audio.macro.bandwidth, 1.0f);
  EXPECT_FALSE(r.audio.advanced.drive.has_value());
  EXPECT_EQ(r.audio.advanced.humHz, 50.0f);
}

TEST(RecipeValues, FloatFieldsTakeAnyNumberWithInfinitiesBeyondRange) {
  struct Case {
    const char* json;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{"1", 1.0f}, Case{"-3", -3.0f}, Case{"0.1", 0.1f},
                        Case{"1e39", inf}, Case{"-1e39", -inf}, Case{"1e300", inf},
                        Case{"16777217", 16777216.0f}, Case{"18446744073709551615", 1.8446744e19f},
                        Case{"3.4028235e38", 3.4028235e38f}}) {
    const auto r = read_ok(doc(std::string(R"("masterMix": )") + c.json));
    EXPECT_EQ(r.masterMix, c.value) << c.json;
  }
  // The largest value u32 accepts; one more would be rejected rather than wrapped.
  EXPECT_EQ(read_ok(doc(R"("seed": 4294967295)")).seed, 4294967295u);
}

// The second entry puts "params" before "type" and still reads, because entry() only remembers
// both values and interprets them after its loop. Its type is written as {"film": {}}, where the
// empty object counts as unit only in module records.
TEST(RecipeValues, ModuleEntrySwitchesAndDefaults) {
  const auto r = read_ok(doc(
      R"("modules": [{"type": "grain", "params": {}}, {"params": {}, "type": {"film": {}},)"
      R"( "enabled": false, "amount": 5, "solo": true, "locked": ["a", "b"], "Enabled": true, "note": "x"}])"));
  ASSERT_EQ(r.modules.size(), 2u);
  EXPECT_EQ(r.modules[0].type(), recipe::ModuleType::Grain);
  EXPECT_TRUE(r.modules[0].enabled);
  EXPECT_EQ(r.modules[0].amount, 1.0f);
  EXPECT_FALSE(r.modules[0].solo);
  EXPECT_TRUE(r.modules[0].locked.empty());
  EXPECT_EQ(r.modules[1].type(), recipe::ModuleType::Film);
  EXPECT_FALSE(r.modules[1].enabled);
  EXPECT_EQ(r.modules[1].amount, 5.0f);
  EXPECT_TRUE(r.modules[1].solo);
  EXPECT_EQ(r.modules[1].locked, (std::vector<std::string>{"a", "b"}));
}

TEST(RecipeValues, EmptyParamsGiveEachRecordsDefaults) {
  EXPECT_EQ(params_of<vhs::VhsParams>("vhs", "{}"), vhs::VhsParams{});
  EXPECT_EQ(params_of<vhs::VhsParams>("vhs", "[]"), vhs::VhsParams{});
  EXPECT_EQ(params_of<camcorder::CamcorderParams>("camcorder", "{}"), camcorder::CamcorderParams{});
  EXPECT_EQ(params_of<film::FilmParams>("film", "{}"), film::FilmParams{});
  EXPECT_EQ(params_of<glitch::GlitchParams>("glitch", "{}"), glitch::GlitchParams{});
  EXPECT_EQ(params_of<noise::NoiseLayer>("grain", "{}"), noise::NoiseLayer{});
  EXPECT_EQ(params_of<finish::FinishParams>("finish", "{}"), finish::FinishParams{});
  EXPECT_EQ(params_of<overlay::OverlayParams>("overlay", "{}"), overlay::OverlayParams{});

  // The comparisons above hold whatever the defaults are, since both sides come from the same
  // initialisers. These literals pin the actual numbers, so changing a default fails here.
  const auto v = params_of<vhs::VhsParams>("vhs", "{}");
  EXPECT_EQ(v.macro.signalQuality, 1.0f);
  EXPECT_EQ(v.macro.noiseBalance, 0.4f);
  EXPECT_EQ(v.macro.snow, 0.5f);
  EXPECT_EQ(v.seed, 1337u);
  EXPECT_EQ(v.condition.periodSeconds, 12.0f);
  EXPECT_FALSE(v.advanced.tapeSpeed.has_value());
  EXPECT_EQ(params_of<camcorder::CamcorderParams>("camcorder", "{}").seed, 2003u);
  EXPECT_EQ(params_of<camcorder::CamcorderParams>("camcorder", "{}").macro.chromaDetail, 1.0f);
  EXPECT_EQ(params_of<film::FilmParams>("film", "{}").seed, 35u);
  EXPECT_EQ(params_of<glitch::GlitchParams>("glitch", "{}").seed, 4041u);
  const auto o = params_of<overlay::OverlayParams>("overlay", "{}");
  EXPECT_TRUE(o.burnedIn);
  EXPECT_EQ(o.recCorner, overlay::Corner::TopRight);
  EXPECT_EQ(o.datestampCorner, overlay::Corner::BottomRight);
  EXPECT_EQ(o.labelCorner, overlay::Corner::BottomLeft);
  EXPECT_EQ(o.margin, 0.045f);
  const auto g = params_of<noise::NoiseLayer>("grain", "{}");
  EXPECT_EQ(g.customSoftness, 0.25f);
  EXPECT_EQ(g.blend, noise::BlendMode::SoftLight);
  EXPECT_TRUE(g.scaleWithImage);
}

TEST(RecipeValues, ModuleParamsForms) {
  // Partial nested records keep their other keys' defaults.
  const auto v = params_of<vhs::VhsParams>(
      "vhs", R"({"macro": {"noise": 0.5}, "advanced": {"ghosting": 1, "vHold": null,)"
             R"( "tapeSpeed": "none", "standard": {"pal": {}}, "interlace": false, "noiseDetail": 3}, "seed": 99})");
  EXPECT_EQ(v.macro.noise, 0.5f);
  EXPECT_EQ(v.macro.signalQuality, 1.0f);
  EXPECT_EQ(v.advanced.ghosting, 1.0f);
  EXPECT_FALSE(v.advanced.vHold.has_value());
  EXPECT_EQ(v.advanced.tapeSpeed, vhs::TapeSpeed::None);  // set, not unset
  EXPECT_EQ(v.advanced.standard, vhs::Standard::Pal);
  // Compares the optional itself: an unset value would not equal false, so this also proves that
  // the key was read.
  EXPECT_EQ(v.advanced.interlace, false);
  EXPECT_EQ(v.advanced.noiseDetail, 3u);
  EXPECT_EQ(v.seed, 99u);

  const auto g = params_of<noise::NoiseLayer>("grain", R"([0.5, 2.0, "uniform", "needle"])");
  noise::NoiseLayer expected;
  expected.intensity = 0.5f;
  expected.scale = 2.0f;
  expected.distribution = noise::Distribution::Uniform;
  expected.shape = noise::Shape::Needle;
  EXPECT_EQ(g, expected);

  // Params of another type are read by the chosen type's keys.
  const auto f = params_of<film::FilmParams>(
      "film", R"({"macro": {"noise": 0.7}, "seed": 7, "condition": 5, "halationWarmth": 1})");
  // Only "seed" has an effect. Had film known "condition" as a record, the number 5 would have
  // failed the read instead of being skipped.
  film::FilmParams expected_film;
  expected_film.seed = 7;
  EXPECT_EQ(f, expected_film);

  const auto o = params_of<overlay::OverlayParams>(
      "overlay", R"({"date": "14 07 1994", "tint": [1, 0.8, 0.6], "Label": "x", "labelCorner": "topLeft"})");
  EXPECT_EQ(o.date, "14 07 1994");
  EXPECT_EQ(o.tint, (recipe::fields::Triple{1.0f, 0.8f, 0.6f}));
  EXPECT_EQ(o.label, "");
  EXPECT_EQ(o.labelCorner, overlay::Corner::TopLeft);
}

TEST(RecipeValues, EventsAreReadWithoutMigrationToAnyDepth) {
  const auto r = read_ok(doc(
      R"("events": [{"schemaVersion": 7, "id": "e", "name": "E", "events": [[1, "f", "F"]]}])"));
  ASSERT_EQ(r.events.size(), 1u);
  // Version 7 survives because nothing rewrites an event's version. The inner event uses the array
  // form with just the three required elements, and each level starts again from the document
  // defaults, hence the Vhs category at both depths.
  EXPECT_EQ(r.events[0].schemaVersion, 7u);
  EXPECT_EQ(r.events[0].category, recipe::Category::Vhs);
  ASSERT_EQ(r.events[0].events.size(), 1u);
  EXPECT_EQ(r.events[0].events[0].id, "f");
  EXPECT_EQ(r.events[0].events[0].name, "F");
  EXPECT_EQ(r.events[0].events[0].category, recipe::Category::Vhs);
}

TEST(RecipeMigration, VersionZeroDocuments) {
  const auto r = read_ok(
      R"({"name": "VHS Clean SP", "modules": [{"type": "vhs", "params": {}},)"
      R"( {"type": "grain", "params": {}, "enabled": false, "amount": 0.3}]})");
  EXPECT_EQ(r.schemaVersion, 1u);
  // The document has no id, so migration derives one from the name: lower case, with hyphens for
  // spaces.
  EXPECT_EQ(r.id, "vhs-clean-sp");
  EXPECT_EQ(r.seed, 1337u);
  EXPECT_EQ(r.masterMix, 1.0f);
  ASSERT_EQ(r.modules.size(), 2u);
  EXPECT_TRUE(r.modules[0].enabled);
  EXPECT_FALSE(r.modules[1].enabled);
  EXPECT_EQ(r.modules[1].amount, 0.3f);

  // Not-unsigned versions migrate; present values stay.
  for (const char* version : {R"("2")", "2.0", "-1", "null", "true", "0"}) {
    const auto m = read_ok(std::string(R"({"schemaVersion": )") + version +
                           R"(, "name": "x", "id": "", "seed": 5, "masterMix": 0})");
    // Values such as "2" or -1 would fail the u32 reader, so a successful read with version 1
    // shows that migration replaced them first.
    EXPECT_EQ(m.schemaVersion, 1u) << version;
    // An empty id counts as present and is not derived from the name "x".
    EXPECT_EQ(m.id, "") << version;
    EXPECT_EQ(m.seed, 5u) << version;
    EXPECT_EQ(m.masterMix, 0.0f) << version;
  }
  // A version-1 document gets no inserted defaults: its id is required.
  recipe::Recipe out;
  recipe::RecipeError e;
  EXPECT_FALSE(recipe::Recipe::from_json(R"({"schemaVersion": 1, "name": "x"})", out, e));
  // Migration does not reach into events.
  EXPECT_FALSE(recipe::Recipe::from_json(R"({"name": "x", "events": [{"name": "e"}]})", out, e));
  // The event lacks both version and id; from_object checks the version first, so that is the key
  // named.
  EXPECT_EQ(e.display(), "не удалось разобрать пресет: missing field `schemaVersion`");
  // A null id is kept and then fails as a text.
  EXPECT_FALSE(recipe::Recipe::from_json(R"({"name": "x", "id": null})", out, e));
  EXPECT_EQ(e.display(), "не удалось разобрать пресет: invalid type: null, expected a string");
}

}  // namespace

}  // namespace kinoro
