/*
 * Checks both directions of the recipe's JSON coding. One recipe that fills every optional block
 * is written, read back and compared, and exact texts pin down key names, order, defaults and
 * layout. For reading, helpers parse the text of a good recipe, change one place in the tree and
 * write it out again, so each case differs from valid input in a single point. Error cases compare
 * kind, path and description and require that the target stays as it was. The remaining tests
 * cover defaults, absent values, unknown keys and lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kinoro/app/recipe.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/value.h"
#include "kinoro/json/write.h"

namespace kinoro::app {
namespace {

using Kind = CodingError::Kind;

// Accepts any parameter set, since each converts to the variant, and leaves the module's switches
// at their defaults.
Module moduleOf(ModuleParams params) {
  Module m;
  m.params = std::move(params);
  return m;
}

// A recipe with every optional block present, every module kind, texts in two scripts
// and counts and seeds at the edges of their ranges.
Recipe fullRecipe() {
  Recipe r;
  r.schemaVersion = 1;
  r.id = "user-ночь";
  // Quotes, a line break, a tab and a backslash must be escaped in JSON, and the Cyrillic letters
  // have to pass through unharmed.
  r.name = "Ночь \"в\" кадре\n\t\\";
  // The category is free text to the reader: a name it does not know is read back without
  // complaint.
  r.category = "no such category";
  r.details = "Описание";
  r.detailsEn = "Description";
  r.author = "me";
  // 2^32 - 1, the largest seed the reader accepts.
  r.seed = 4294967295u;
  r.basicTone.exposure = -1.25;
  // 0.1 has no exact binary form, so the equality after reading holds only if enough digits are
  // written.
  r.basicTone.contrastPivot = 0.1;
  // A negative count takes the reader's path for negative integers, and the second number is the
  // largest signed 64-bit value.
  r.sourceFormat = SourceFormat{-480, 9223372036854775807, 0.75};
  r.fill = Fill{{0.1, 0.2, 0.3, 0.4}, 0.5};
  VhsParams vhs;
  vhs.macros.tapeWear = 0.6;
  vhs.advanced.tapeSpeed = "lp";
  vhs.advanced.interlace = false;
  vhs.advanced.lumaCutHz = 3.0e6;
  // Far too small for plain decimal notation to be practical, so this tries the exponent form in
  // both directions.
  vhs.advanced.edgeWaveBottom = 1e-300;
  vhs.condition.amount = 0.3;
  CamcorderParams cam;
  cam.advanced.sensor = "auto";
  // Negative zero compares equal to zero, so comparing recipes would miss a sign lost in reading;
  // comparing the two texts can show it.
  cam.advanced.wbSpeed = -0.0;
  FilmParams film;
  film.macros.flicker = 0.33;
  GlitchParams glitch;
  glitch.advanced.strobeHz = 1000.0 / 33.0;
  NoiseLayer grain;
  grain.octaves = -3;
  // The lowest signed 64-bit value, whose magnitude is one more than that of the largest positive
  // one.
  grain.holdFrames = std::numeric_limits<std::int64_t>::min();
  grain.placement = "custom";
  FinishParams finish;
  finish.midtoneTint = std::vector<double>{1, 0.5, 0.25};
  // Zero but present: it has to be written and read back as a value, not treated as absent.
  finish.tintAmount = 0.0;
  OverlayParams overlay;
  overlay.label = "REC ▶";
  overlay.tint = {};
  // Later tests address modules by these positions: 0 vhs, 1 camcorder, 2 film, 3 glitch, 4 grain,
  // 5 finish, 6 overlay.
  r.modules = {moduleOf(vhs), moduleOf(cam), moduleOf(film), moduleOf(glitch),
               moduleOf(grain), moduleOf(finish), moduleOf(overlay)};
  r.modules[2].enabled = false;
  r.modules[3].amount = 1.7;
  r.modules[4].solo = true;
  r.modules[5].locked = {"vignette", "fade"};
  r.audio.macros.hiss = 0.2;
  r.audio.advanced.humHz = 60;
  r.audio.enabled = false;
  r.masterMix = 0.8;
  r.masterBlend = "screen";
  r.timeWindow = TimeWindow{1, 2, 0.1, 0.2};
  r.stutter = Stutter{0.3, 0.4};
  Recipe event;
  event.id = "event";
  // A recipe within a recipe, with a present but empty list of its own, so the coding has to
  // recurse and keep empty apart from absent.
  event.events = std::vector<Recipe>{};
  r.events = std::vector<Recipe>{event};
  r.readOnly = true;
  return r;
}

TEST(RecipeJson, ReadsBackWhatItWrites) {
  const Recipe r = fullRecipe();
  const std::string text = r.json();
  // A refusal to write would give "{}", and the checks below would then fail for a less obvious
  // reason.
  ASSERT_NE(text, "{}");
  Recipe back;
  CodingError error;
  ASSERT_TRUE(Recipe::fromJson(text, back, error)) << error.message();
  EXPECT_TRUE(back == r);
  EXPECT_EQ(back.json(), text);  // the text depends only on the value

  const Recipe plain;
  // The target still holds the full recipe from above, so equality with the plain one also shows
  // that reading replaces old values instead of merging into them.
  ASSERT_TRUE(Recipe::fromJson(plain.json(), back, error)) << error.message();
  EXPECT_TRUE(back == plain);
}

// The whole text of a default recipe: keys sorted in every object, absent blocks left
// out, empty texts and lists written, override blocks as objects.
TEST(RecipeJson, WritesSortedPrettyText) {
  Recipe r;
  Module grain;
  grain.params = NoiseLayer{};
  r.modules = {grain};
  r.masterMix = 0.5;
  // Compared character by character, so a new field, a changed default or another indentation has
  // to be entered here too. The keys are not always the member names: details is written as
  // "description" and macros as "macro".
  const char* expected = R"({
  "audio": {
    "advanced": {},
    "amount": 1.0,
    "enabled": true,
    "macro": {
      "agc": 0.0,
      "bandwidth": 1.0,
      "dropouts": 0.0,
      "hiss": 0.0,
      "hum": 0.0,
      "saturation": 0.0,
      "stereoWidth": 1.0,
      "wowFlutter": 0.0
    },
    "seed": 1337
  },
  "author": "",
  "basicTone": {
    "blacks": 0.0,
    "contrast": 0.0,
    "contrastPivot": 0.5,
    "exposure": 0.0,
    "highlights": 0.0,
    "shadows": 0.0,
    "whites": 0.0
  },
  "category": "user",
  "description": "",
  "descriptionEn": "",
  "id": "untitled",
  "masterMix": 0.5,
  "modules": [
    {
      "amount": 1.0,
      "enabled": true,
      "locked": [],
      "params": {
        "angle": 0.0,
        "anisotropy": 0.0,
        "blend": "softLight",
        "channelCorrelation": 0.0,
        "customHigh": 1.0,
        "customInvert": false,
        "customLow": 0.0,
        "customSoftness": 0.25,
        "distribution": "gaussian",
        "highlightAmount": 1.0,
        "holdFrames": 1,
        "intensity": 0.0,
        "midtoneAmount": 1.0,
        "monochrome": 1.0,
        "octaves": 1,
        "placement": "everywhere",
        "roughness": 0.5,
        "scale": 1.0,
        "scaleWithImage": true,
        "seed": 1337,
        "shadowAmount": 1.0,
        "shape": "round",
        "temporalSpeed": 1.0
      },
      "solo": false,
      "type": "grain"
    }
  ],
  "name": "Untitled",
  "readOnly": false,
  "schemaVersion": 1,
  "seed": 1337
})";
  // Whole doubles keep their ".0", as in 1.0, while integers such as octaves and seeds have none;
  // the reader depends on this, because it refuses 1.0 for an integer.
  EXPECT_EQ(r.json(), expected);
}

// Keys that every parameter block with overrides writes, in the written order.
TEST(RecipeJson, OverrideBlocksAreObjectsOfTheirPresentValues) {
  Recipe r;
  VhsParams vhs;
  // A single override is set and the others stay absent, so exactly one key may appear in the
  // block.
  vhs.advanced.lumaCutHz = 2.5;
  CamcorderParams cam;
  GlitchParams glitch;
  FinishParams finish;
  r.modules = {moduleOf(vhs), moduleOf(cam), moduleOf(glitch), moduleOf(finish)};
  const std::string text = r.json();
  // Parsing the text and printing parts of it compactly lets the checks compare one block at a
  // time without the layout around it.
  json::Value doc;
  std::string error;
  ASSERT_TRUE(json::parse(text, doc, error)) << error;
  const auto& modules = doc.find("modules")->as_array();
  EXPECT_EQ(json::to_compact_text(*modules[0].find("params")->find("advanced")),
            R"({"lumaCutHz":2.5})");
  // With no override set the block is still written, as an empty object; the block is a plain
  // field and only its members are optional.
  EXPECT_EQ(json::to_compact_text(*modules[1].find("params")->find("advanced")), "{}");
  EXPECT_EQ(json::to_compact_text(*modules[2].find("params")),
            R"({"advanced":{},"macro":{"blockDisplace":0.0,"channelSplit":0.0,)"
            R"("compression":0.0,"echo":0.0,"pixelSort":0.0,"posterize":0.0,)"
            R"("seek":0.0,"sliceDisplace":0.0,"strobe":0.0,"tear":0.0},"seed":4041})");
  // Absent tints and tint amount are left out, not written as null.
  EXPECT_EQ(json::to_compact_text(*modules[3].find("params")),
            R"({"fade":0.0,"saturation":1.0,"vignette":0.0,"vignetteRadius":0.65,)"
            R"("vignetteSoftness":0.55})");
  // Sorted text: "advanced" before "macro" before "seed"; "audio" before "author".
  EXPECT_LT(text.find("\"advanced\""), text.find("\"macro\""));
  EXPECT_LT(text.find("\"audio\""), text.find("\"author\""));
}

TEST(RecipeJson, OptionalTopLevelKeysFollowPresence) {
  // The six top-level keys whose members are optional; other top-level keys are written whatever
  // their value.
  const char* optional[] = {"sourceFormat", "fill", "masterBlend", "timeWindow", "stutter",
                            "events"};
  const Recipe absent;
  // The blocks hold plain defaults on purpose: being present is what brings a key into the text,
  // not having an unusual value.
  Recipe present;
  present.sourceFormat = SourceFormat{};
  present.fill = Fill{};
  present.masterBlend = "normal";
  present.timeWindow = TimeWindow{};
  present.stutter = Stutter{};
  present.events = std::vector<Recipe>{};
  for (const char* key : optional) {
    // The quotes make the search match a whole key or string and not part of a longer word.
    const std::string quoted = std::string("\"") + key + "\"";
    EXPECT_EQ(absent.json().find(quoted), std::string::npos) << key;
    EXPECT_NE(present.json().find(quoted), std::string::npos) << key;
  }
  // An empty list is a value, so the key is written with an empty array.
  EXPECT_NE(present.json().find("\"events\": []"), std::string::npos);
}

TEST(RecipeJson, UnwritableRecipesGiveAnEmptyObject) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The bad number sits at different depths: in the recipe, a module, a list, an override and a
  // nested event. The failure has to travel up through each kind of container. The name passes the
  // tree building and is caught by the check of the finished text: 0xC3 opens a two-byte sequence,
  // and 0x28 cannot continue it.
  const std::vector<std::pair<const char*, std::function<void(Recipe&)>>> cases = {
      {"NaN master mix", [&](Recipe& r) { r.masterMix = nan; }},
      {"infinite module amount", [&](Recipe& r) { r.modules[0].amount = inf; }},
      {"NaN in a fill colour", [&](Recipe& r) { r.fill = Fill{{0, nan, 0}, 1}; }},
      {"infinite audio override", [&](Recipe& r) { r.audio.advanced.drive = -inf; }},
      {"NaN in an event",
       [&](Recipe& r) {
         Recipe event;
         event.basicTone.whites = nan;
         r.events = std::vector<Recipe>{event};
       }},
      {"name not UTF-8", [&](Recipe& r) { r.name = "\xC3\x28"; }},
  };
  for (const auto& [what, change] : cases) {
    // A new full recipe for every case, so only one fault is present at a time and modules[0]
    // exists for the change.
    Recipe r = fullRecipe();
    change(r);
    EXPECT_EQ(r.json(), "{}") << what;
  }
}

// ---- Reading ----

// The text of `r` after `edit` has changed its parsed document.
std::string editedText(const Recipe& r, const std::function<void(json::Value&)>& edit) {
  // Editing the parsed tree rather than the text keeps the document well formed, so the reader
  // under test meets the intended change and no accidental syntax error.
  json::Value doc;
  std::string error;
  EXPECT_TRUE(json::parse(r.json(), doc, error)) << error;
  edit(doc);
  // The compact form differs from the written one in layout only, which does not matter to the
  // reader.
  return json::to_compact_text(doc);
}

// Follows a path through the tree: a step that starts with a digit is a list position, any other
// step is a key. The path has to exist in the document, since the result of each lookup is used
// directly.
json::Value& at(json::Value& doc, std::initializer_list<std::string_view> path) {
  json::Value* v = &doc;
  for (std::string_view step : path) {
    if (!step.empty() && step[0] >= '0' && step[0] <= '9') {
      v = &v->as_array()[std::stoul(std::string(step))];
    } else {
      v = v->find(step);
    }
  }
  return *v;
}

// One reading fault and its exact report. The text is a function of the base recipe, so the table
// can be laid out before that recipe is built.
struct ErrorCase {
  const char* what;
  std::function<std::string(const Recipe&)> text;
  Kind kind;
  const char* path;
  const char* description;
};

// Makes a function that puts a value at a path, replacing what is there or adding the key. The
// last step has to be a key, because it is looked up in an object: a list item is changed by
// setting the whole list.
std::function<std::string(const Recipe&)> setting(std::initializer_list<std::string_view> path,
                                                  json::Value value) {
  // The storage behind an initializer list ends with the call, while the returned function runs
  // later, so the steps are copied. The texts they view are string literals at the call sites and
  // outlive it.
  std::vector<std::string_view> steps(path);
  return [steps, value](const Recipe& r) {
    return editedText(r, [&](json::Value& doc) {
      json::Value* v = &doc;
      // Stops one step early, at the object that holds the last key: for "modules", "0", "type" it
      // ends at the first module.
      for (std::size_t i = 0; i + 1 < steps.size(); ++i) v = &at(*v, {steps[i]});
      v->as_object()[std::string(steps.back())] = value;
    });
  };
}

// Takes the same walk as setting(), then erases the last key, which makes the missing-field cases.
std::function<std::string(const Recipe&)> removing(std::initializer_list<std::string_view> path) {
  std::vector<std::string_view> steps(path);
  return [steps](const Recipe& r) {
    return editedText(r, [&](json::Value& doc) {
      json::Value* v = &doc;
      for (std::size_t i = 0; i + 1 < steps.size(); ++i) v = &at(*v, {steps[i]});
      v->as_object().erase(std::string(steps.back()));
    });
  };
}

// Ignores the recipe, for texts that are broken below the level of a tree and so cannot come from
// editing one.
std::function<std::string(const Recipe&)> literal(std::string text) {
  return [text](const Recipe&) { return text; };
}

TEST(RecipeJson, ReadingErrorsNameTheKeyPath) {
  using V = json::Value;
  // A missing key is reported at the object that lacks it, a bad value at its own path; encoding
  // and syntax faults have no path. Null where a value is required is valueNotFound, other wrong
  // forms are typeMismatch, and integers out of range are dataCorrupted. Columns count from 1: in
  // {"id": } the closing brace is character 8, and in {} {} the second object opens at character
  // 4.
  const std::vector<ErrorCase> cases = {
      {"missing readOnly", removing({"readOnly"}), Kind::keyNotFound, "",
       "missing field `readOnly`"},
      {"missing description", removing({"description"}), Kind::keyNotFound, "",
       "missing field `description`"},
      {"vhs without condition", removing({"modules", "0", "params", "condition"}),
       Kind::keyNotFound, "modules[0].params", "missing field `condition`"},
      {"vhs macro without snow", removing({"modules", "0", "params", "macro", "snow"}),
       Kind::keyNotFound, "modules[0].params.macro", "missing field `snow`"},
      {"module without type", removing({"modules", "1", "type"}), Kind::keyNotFound,
       "modules[1]", "missing field `type`"},
      {"upper-case module type", setting({"modules", "0", "type"}, V::string("VHS")),
       Kind::dataCorrupted, "modules[0].type", "неизвестный модуль «VHS»"},
      {"module type a number", setting({"modules", "0", "type"}, V::uint(3)),
       Kind::typeMismatch, "modules[0].type", "invalid type: integer `3`, expected a string"},
      {"seed -1", setting({"seed"}, V::negint(-1)), Kind::dataCorrupted, "seed",
       "invalid value: integer `-1`, expected u32"},
      {"seed 2^32", setting({"seed"}, V::uint(4294967296u)), Kind::dataCorrupted, "seed",
       "invalid value: integer `4294967296`, expected u32"},
      {"seed as text", setting({"audio", "seed"}, V::string("1")), Kind::typeMismatch,
       "audio.seed", "invalid type: string \"1\", expected u32"},
      {"seed with a fraction", setting({"modules", "1", "params", "seed"}, V::number(2003.0)),
       Kind::typeMismatch, "modules[1].params.seed",
       "invalid type: floating point `2003.0`, expected u32"},
      {"readOnly as a number", setting({"readOnly"}, V::uint(1)), Kind::typeMismatch,
       "readOnly", "invalid type: integer `1`, expected a boolean"},
      {"null master mix", setting({"masterMix"}, V::null()), Kind::valueNotFound,
       "masterMix", "invalid type: null, expected f64"},
      {"null required block", setting({"basicTone"}, V::null()), Kind::valueNotFound,
       "basicTone", "invalid type: null, expected struct BasicTone"},
      {"lines as a fraction", setting({"sourceFormat", "lines"}, V::number(1.5)),
       Kind::typeMismatch, "sourceFormat.lines",
       "invalid type: floating point `1.5`, expected i64"},
      {"lines beyond i64", setting({"sourceFormat", "lines"}, V::uint(9223372036854775808u)),
       Kind::dataCorrupted, "sourceFormat.lines",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"text in a number list",
       setting({"fill", "color"}, V::array({V::number(0), V::string("a"), V::number(0)})),
       Kind::typeMismatch, "fill.color[1]", "invalid type: string \"a\", expected f64"},
      {"null in the locked list", setting({"modules", "5", "locked"}, V::array({V::null()})),
       Kind::valueNotFound, "modules[5].locked[0]", "invalid type: null, expected a string"},
      {"event without id", removing({"events", "0", "id"}), Kind::keyNotFound, "events[0]",
       "missing field `id`"},
      {"grain octaves as text", setting({"modules", "4", "params", "octaves"}, V::string("2")),
       Kind::typeMismatch, "modules[4].params.octaves",
       "invalid type: string \"2\", expected i64"},
      {"interlace as a number",
       setting({"modules", "0", "params", "advanced", "interlace"}, V::uint(1)),
       Kind::typeMismatch, "modules[0].params.advanced.interlace",
       "invalid type: integer `1`, expected a boolean"},
      {"glitch macro incomplete",
       setting({"modules", "3", "params", "macro"}, V::object({{"tear", V::number(1)}})),
       Kind::keyNotFound, "modules[3].params.macro", "missing field `channelSplit`"},
      {"an array", literal("[]"), Kind::typeMismatch, "",
       "invalid type: sequence, expected struct Recipe"},
      {"not JSON", literal("{\"id\": }"), Kind::syntax, "", "expected value at line 1 column 8"},
      {"a number beyond double", literal("{\"masterMix\": 1e400}"), Kind::syntax, "",
       "number out of range at line 1 column 19"},
      {"two values", literal("{} {}"), Kind::syntax, "",
       "trailing characters at line 1 column 4"},
      {"not UTF-8", literal("{\"name\": \"\xC3\x28\"}"), Kind::notUtf8, "",
       "пресет не в UTF-8"},
  };
  const Recipe base = fullRecipe();
  for (const ErrorCase& c : cases) {
    Recipe out = base;
    // The base recipe has another name, so even a reader that filled the target with the base's
    // own values would be noticed.
    out.name = "unchanged";
    const Recipe before = out;
    CodingError error;
    // Has to stop the test on success, since the error would then say nothing and the checks below
    // would mislead.
    ASSERT_FALSE(Recipe::fromJson(c.text(base), out, error)) << c.what;
    EXPECT_EQ(error.kind, c.kind) << c.what;
    EXPECT_EQ(error.path, c.path) << c.what;
    EXPECT_EQ(error.description, c.description) << c.what;
    EXPECT_TRUE(out == before) << c.what << ": nothing is read partly";
  }
}

TEST(RecipeJson, ErrorMessagePutsThePathFirst) {
  const CodingError located{Kind::dataCorrupted, "modules[0].type", "неизвестный модуль «X»"};
  EXPECT_EQ(located.message(), "modules[0].type: неизвестный модуль «X»");
  // With an empty path the message is the description alone, with no leading colon.
  const CodingError top{Kind::notUtf8, "", "пресет не в UTF-8"};
  EXPECT_EQ(top.message(), "пресет не в UTF-8");
  EXPECT_EQ(CodingError::kDomain, "Kinoro");
}

// Reports a failed read together with the text that caused it, then returns a default recipe; the
// failure is not fatal, so callers that index into modules check the size first or rely on the
// read.
Recipe readOrFail(const std::string& text) {
  Recipe r;
  CodingError error;
  EXPECT_TRUE(Recipe::fromJson(text, r, error)) << error.message() << "\n" << text;
  return r;
}

TEST(RecipeJson, ModuleKeysTakeTheirDefaults) {
  Recipe base;
  // A placeholder: its only purpose is to give the edited document a first list entry that each
  // case can overwrite.
  base.modules = {moduleOf(FilmParams{})};
  struct Case {
    const char* module;
    ModuleParams params;
  };
  // The cases cover "params" missing, null and empty, and keys that are null inside it and beside
  // it; all have to end in the same defaults.
  const std::vector<Case> cases = {
      {R"({"type":"glitch"})", GlitchParams{}},
      {R"({"type":"glitch","params":{}})", GlitchParams{}},
      {R"({"type":"glitch","params":{"macro":null,"advanced":null,"seed":null}})",
       GlitchParams{}},
      {R"({"type":"film","params":null})", FilmParams{}},
      {R"({"type":"camcorder"})", CamcorderParams{}},
      {R"({"type":"vhs"})", VhsParams{}},
      {R"({"type":"grain"})", NoiseLayer{}},
      {R"({"type":"finish"})", FinishParams{}},
      {R"({"type":"overlay","enabled":null,"amount":null,"solo":null,"locked":null})",
       OverlayParams{}},
  };
  for (const Case& c : cases) {
    const std::string text = editedText(base, [&](json::Value& doc) {
      json::Value module;
      std::string error;
      // A fatal check fits here because the lambda returns nothing; on failure it leaves the
      // lambda only, and the placeholder film module stays in the document.
      ASSERT_TRUE(json::parse(c.module, module, error)) << error;
      doc.find("modules")->as_array()[0] = module;
    });
    const Recipe r = readOrFail(text);
    // Needed before modules[0] is used, since a failed read would have returned a recipe without
    // modules.
    ASSERT_EQ(r.modules.size(), 1u);
    const Module& m = r.modules[0];
    EXPECT_TRUE(m.params == c.params) << c.module;
    EXPECT_TRUE(m.enabled) << c.module;
    EXPECT_EQ(m.amount, 1.0) << c.module;
    EXPECT_FALSE(m.solo) << c.module;
    EXPECT_TRUE(m.locked.empty()) << c.module;
  }
  // The defaults carry each kind's own seed and macros.
  const Recipe glitch = readOrFail(editedText(base, [](json::Value& doc) {
    doc.find("modules")->as_array()[0] = json::Value::object({{"type", json::Value::string("glitch")}});
  }));
  // 4041 and not the recipe's 1337: reading fills a missing seed from the kind's defaults, unlike
  // the update operations, which hand on the recipe's seed.
  EXPECT_EQ(glitch.glitch()->seed, 4041u);
  EXPECT_EQ(readOrFail(base.json()).film()->seed, 35u);
}

TEST(RecipeJson, NullAndMissingOptionalsReadAsAbsent) {
  Recipe base = fullRecipe();
  // Some keys are set to null and others erased, because both have to read as absent even though
  // the base recipe held values for them.
  const std::string text = editedText(base, [](json::Value& doc) {
    doc.as_object()["masterBlend"] = json::Value::null();
    doc.as_object().erase("sourceFormat");
    doc.as_object()["fill"] = json::Value::null();
    doc.as_object().erase("events");
    auto& vhs = *doc.find("modules")->as_array()[0].find("params");
    // Replaces the whole override block, so the tape speed and the other overrides of the base
    // vanish too, and the result has to equal an untouched block.
    vhs.as_object()["advanced"] = json::Value::object({{"lumaCutHz", json::Value::null()}});
    auto& finish = *doc.find("modules")->as_array()[5].find("params");
    finish.as_object()["tintAmount"] = json::Value::null();
    finish.as_object().erase("midtoneTint");
  });
  const Recipe r = readOrFail(text);
  EXPECT_FALSE(r.masterBlend.has_value());
  EXPECT_FALSE(r.sourceFormat.has_value());
  EXPECT_FALSE(r.fill.has_value());
  EXPECT_FALSE(r.events.has_value());
  EXPECT_TRUE(r.vhs()->advanced == VhsAdvanced{});
  EXPECT_FALSE(r.finish()->tintAmount.has_value());
  EXPECT_FALSE(r.finish()->midtoneTint.has_value());
  // A null override goes back as an empty override block.
  json::Value doc;
  std::string error;
  ASSERT_TRUE(json::parse(r.json(), doc, error));
  EXPECT_EQ(json::to_compact_text(*doc.find("modules")->as_array()[0].find("params")->find("advanced")),
            "{}");
}

TEST(RecipeJson, KeysItDoesNotHoldAreDroppedOnWriting) {
  Recipe base;
  // Parameters stay at their defaults, so equality with this recipe later proves that the added
  // keys influenced nothing.
  base.modules = {moduleOf(FilmParams{}), moduleOf(GlitchParams{}), moduleOf(NoiseLayer{}),
                  moduleOf(VhsParams{})};
  const std::string text = editedText(base, [](json::Value& doc) {
    using V = json::Value;
    // Unknown keys are added at every level: the recipe, a module, a parameter set and an override
    // block. Reading looks up only the keys it holds, so none of them is an error.
    doc.as_object()["sourceAttribution"] = V::array({V::object({{"source", V::string("x")}})});
    auto& modules = doc.find("modules")->as_array();
    modules[0].find("params")->as_object()["advanced"] =
        V::object({{"halationRadius", V::number(3)}});
    modules[1].find("params")->find("advanced")->as_object()["sliceCount"] = V::uint(4);
    modules[2].find("params")->as_object()["perChannelIntensity"] =
        V::array({V::number(1), V::number(1), V::number(1)});
    modules[3].find("params")->find("advanced")->as_object()["standard"] = V::string("pal");
    modules[3].as_object()["comment"] = V::string("kept nowhere");
  });
  const Recipe r = readOrFail(text);
  // The extra keys leave no trace in the value, so writing it again cannot bring them back.
  EXPECT_TRUE(r == base);
  const std::string written = r.json();
  for (const char* key : {"sourceAttribution", "halationRadius", "sliceCount",
                          "perChannelIntensity", "standard", "comment"}) {
    // The search is for the bare name anywhere in the text, which also rules out a key that moved
    // to another level.
    EXPECT_EQ(written.find(key), std::string::npos) << key;
  }
}

TEST(RecipeJson, SeedRangeIsUnsigned32Bit) {
  Recipe base;
  const std::string text = editedText(base, [](json::Value& doc) {
    // The top of the range, 2^32 - 1; one more is refused among the error cases above.
    doc.as_object()["seed"] = json::Value::uint(4294967295u);
  });
  EXPECT_EQ(readOrFail(text).seed, 4294967295u);
}

TEST(RecipeJson, ListOfRecipesFailsAsAWhole) {
  Recipe a, b;
  a.id = "a";
  b.id = "b";
  std::vector<Recipe> out;
  CodingError error;
  // The list is put together by hand from single texts, as there is no list writer among the
  // functions used here.
  const std::string list = "[" + a.json() + "," + b.json() + "]";
  ASSERT_TRUE(Recipe::listFromJson(list, out, error)) << error.message();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].id, "b");

  std::string broken = b.json();
  // The quoted key is ten characters, eight letters and two quotes. Lowering one letter makes it
  // an unknown key, which is ignored, and leaves the required one missing, so this also shows that
  // keys are case-sensitive.
  broken.replace(broken.find("\"readOnly\""), 10, "\"readonly\"");
  // Starts with one recipe, so a target that was cleared before the fault was found would show a
  // size of 0.
  std::vector<Recipe> kept = {a};
  ASSERT_FALSE(Recipe::listFromJson("[" + a.json() + "," + broken + "]", kept, error));
  // The index counts from 0 and points at the second recipe; the missing key itself appears in the
  // description, not in the path.
  EXPECT_EQ(error.path, "[1]");
  EXPECT_EQ(error.description, "missing field `readOnly`");
  EXPECT_EQ(kept.size(), 1u);
}

}  // namespace
}  // namespace kinoro::app
