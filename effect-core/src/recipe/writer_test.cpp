// The canonical pretty text of Recipe::to_json.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

// A module entry at its defaults around the given parameters.
recipe::Module entry(recipe::ModuleParams params) {
  // No type name is set: the written "type" follows from the alternative that params holds, such
  // as "finish" for FinishParams.
  recipe::Module m;
  m.params = std::move(params);
  return m;
}

using recipe::Recipe;

// A failed read is reported with the reader's message but does not end the test; the recipe is
// returned in whatever state the reader left it.
Recipe read(std::string_view text) {
  Recipe r;
  recipe::RecipeError error;
  EXPECT_TRUE(Recipe::from_json(text, r, error)) << error.display();
  return r;
}

// The default recipe: every always-written key, no optional record, sixteen null audio
// overrides.
constexpr std::string_view kDefaultText = R"({
  "schemaVersion": 1,
  "id": "untitled",
  "name": "Untitled",
  "category": "user",
  "description": "",
  "descriptionEn": "",
  "author": "",
  "sourceAttribution": [],
  "seed": 1337,
  "basicTone": {
    "exposure": 0.0,
    "contrast": 0.0,
    "highlights": 0.0,
    "shadows": 0.0,
    "whites": 0.0,
    "blacks": 0.0,
    "contrastPivot": 0.5
  },
  "modules": [],
  "audio": {
    "macro": {
      "bandwidth": 1.0,
      "hiss": 0.0,
      "wowFlutter": 0.0,
      "saturation": 0.0,
      "agc": 0.0,
      "dropouts": 0.0,
      "hum": 0.0,
      "stereoWidth": 1.0
    },
    "advanced": {
      "lowCutHz": null,
      "highCutHz": null,
      "hissLevel": null,
      "modulationNoise": null,
      "wowDepth": null,
      "wowRateHz": null,
      "flutterDepth": null,
      "flutterRateHz": null,
      "drive": null,
      "agcTarget": null,
      "agcAttackMs": null,
      "agcReleaseMs": null,
      "dropoutRate": null,
      "dropoutMs": null,
      "humHz": null,
      "humLevel": null
    },
    "seed": 1337,
    "amount": 1.0,
    "enabled": true
  },
  "masterMix": 1.0,
  "masterBlend": "normal",
  "readOnly": false
})";

// Replaces the first match only, in its own copy of the text. A pattern that is not found fails
// the test and leaves the text as it was, as std::string::replace would throw on npos.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(RecipeToJson, DefaultRecipeIsWrittenWhole) {
  // Comparing the whole text fixes key order, indentation and the absence of a line feed after the
  // last brace.
  EXPECT_EQ(Recipe{}.to_json(), kDefaultText);
}

TEST(RecipeToJson, NeutralRecipeDiffersFromDefaultInFourValues) {
  std::string expected(kDefaultText);
  expected = replace(expected, R"("id": "untitled")", R"("id": "original")");
  expected = replace(expected, R"("name": "Untitled")", R"("name": "Original")");
  // The closing quote of the key keeps this pattern from matching "descriptionEn".
  expected = replace(expected, R"("description": "")", R"("description": "Без обработки")");
  expected = replace(expected, R"("readOnly": false)", R"("readOnly": true)");
  EXPECT_EQ(presets::neutral().to_json(), expected);
}

TEST(RecipeToJson, FinishModuleEntryLayout) {
  Recipe r;
  finish::FinishParams f;
  // Two values leave their defaults and the others stay, so the entry shows that both kinds are
  // written.
  f.vignette = 0.08f;
  f.saturation = 0.98f;
  r.modules.push_back(entry(f));
  // Runs from the line feed before "modules" to the start of "audio", so it also fixes what
  // follows the list and that nothing else stands between. Each tint component takes its own line.
  const std::string expected = R"(
  "modules": [
    {
      "type": "finish",
      "params": {
        "vignette": 0.08,
        "vignetteRadius": 0.65,
        "vignetteSoftness": 0.55,
        "fade": 0.0,
        "saturation": 0.98,
        "shadowTint": [
          1.0,
          1.0,
          1.0
        ],
        "midtoneTint": [
          1.0,
          1.0,
          1.0
        ],
        "highlightTint": [
          1.0,
          1.0,
          1.0
        ],
        "tintAmount": 0.0
      },
      "enabled": true,
      "amount": 1.0,
      "solo": false,
      "locked": []
    }
  ],
  "audio": {)";
  EXPECT_NE(r.to_json().find(expected), std::string::npos) << r.to_json();
}

TEST(RecipeToJson, NumberForms) {
  struct Case {
    float value;
    std::string_view text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Digits are the fewest that read back to the same float: 4294967296 needs only eight, so the
  // rest is filled with zeros to 4294967300.0, and the smallest denormal, about 1.4e-45, is just
  // 1e-45. Plain notation still holds at 1e12 and 1e-6, while 1e13 and 9.999999e-7 use an
  // exponent. Plain whole numbers keep a ".0", which marks them as floats.
  const Case cases[] = {
      {1.0f, "1.0"},
      {100.0f, "100.0"},
      {0.08f, "0.08"},
      {12.5f, "12.5"},
      {-2.5f, "-2.5"},
      {0.1f, "0.1"},
      {4294967296.0f, "4294967300.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {2.5e13f, "2.5e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {1e-6f, "0.000001"},
      {0.0000015f, "0.0000015"},
      {1e-7f, "1e-7"},
      {9.999999e-7f, "9.999999e-7"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      // Infinities are written so that they read back as the same infinity.
      {inf, "1e+39"},
      {-inf, "-1e+39"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.masterMix = c.value;
    // The two-space indent ties the match to the top-level key, and the comma ends the number;
    // without it, "0.1" would also match 0.12.
    const std::string line = "\n  \"masterMix\": " + std::string(c.text) + ",\n";
    EXPECT_NE(r.to_json().find(line), std::string::npos) << c.text;
  }
}

TEST(RecipeToJson, InfinitiesReadBackAndNanStaysNull) {
  Recipe r;
  r.masterMix = -std::numeric_limits<float>::infinity();
  // A reference into r, so the later change to adv shows up in the next r.to_json().
  audio::AudioAdvanced& adv = r.audio.advanced;
  adv.humHz = std::numeric_limits<float>::infinity();
  const Recipe back = read(r.to_json());
  EXPECT_EQ(back.masterMix, -std::numeric_limits<float>::infinity());
  // Stops the test here if the value is unset, because the next line dereferences it.
  ASSERT_TRUE(back.audio.advanced.humHz.has_value());
  EXPECT_EQ(*back.audio.advanced.humHz, std::numeric_limits<float>::infinity());

  // NaN cannot come from text; an unset-looking null in an advanced slot reads as unset.
  adv.humHz = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(read(r.to_json()).audio.advanced.humHz.has_value());
}

TEST(RecipeToJson, OptionalAdvancedValuesNullOrTheirForm) {
  vhs::VhsParams v;
  v.advanced.tapeSpeed = vhs::TapeSpeed::None;  // set: written "none", not null
  v.advanced.edgeWaveDetail = 7u;
  // A set false must be written as false and not be taken for an unset value.
  v.advanced.interlace = false;
  v.advanced.lumaCutHz = 3000000.0f;
  Recipe r;
  r.modules.push_back(entry(v));
  const std::string text = r.to_json();
  // The last pattern has no comma, so it matches whether or not another key follows.
  for (std::string_view line : {R"("standard": null,)", R"("tapeSpeed": "none",)",
                                R"("edgeWaveDetail": 7,)", R"("interlace": false,)",
                                R"("lumaCutHz": 3000000.0,)", R"("chromaCutHz": null,)",
                                R"("noiseDetail": null,)", R"("chromaVerticalBlend": null,)",
                                R"("noiseWhites": null)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(RecipeToJson, StringEscapes) {
  Recipe r;
  using namespace std::string_literals;
  // The s suffix makes a std::string with its full length; a plain literal would end at the
  // embedded zero byte, and the tail would go untested.
  r.description = "q\" b\\ t\t n\n r\r f\f b\b x\x01 v\x0b z\0 del\x7f / Ёж"s;
  const std::string text = r.to_json();
  EXPECT_NE(text.find(R"("description": "q\" b\\ t\t n\n r\r f\f b\b x\u0001 v\u000b z\u0000 )"
                      "del\x7f / Ёж\",\n"),
            std::string::npos)
      << text;
  // The zero byte appears only as an escape, so the text can be handled as a C string without
  // being cut short.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(read(text).description, r.description);
}

TEST(RecipeToJson, OptionalRecordsEventsAndLockedNames) {
  Recipe inner;
  inner.id = "inner";
  Recipe event;
  event.id = "flash";
  // push_back copies inner, so its id has to be set first; the same holds for event and m below.
  event.events.push_back(inner);
  Recipe r;
  r.sourceFormat = recipe::SourceFormat{};
  r.stutter = recipe::Stutter{0.25f, 0.1f};
  recipe::Module m = entry(noise::NoiseLayer{});
  m.locked = {"intensity", "scale"};
  r.modules.push_back(m);
  r.events.push_back(event);
  const std::string text = r.to_json();

  // The source format stands between the basic tone and the modules.
  EXPECT_NE(text.find("  },\n  \"sourceFormat\": {\n    \"lines\": 480,\n    \"tvLines\": 240,\n"
                      "    \"amount\": 1.0\n  },\n  \"modules\": ["),
            std::string::npos);
  // Unset records leave no key at all, unlike the null of an unset advanced override.
  EXPECT_EQ(text.find("\"fill\""), std::string::npos);
  EXPECT_EQ(text.find("\"timeWindow\""), std::string::npos);
  EXPECT_NE(text.find("\"stutter\": {\n    \"freeze\": 0.25,\n    \"jerk\": 0.1\n  },\n"),
            std::string::npos);
  // Locked names keep their stored order.
  EXPECT_NE(text.find("      \"locked\": [\n        \"intensity\",\n        \"scale\"\n      ]\n"),
            std::string::npos);
  // The event is a whole recipe one level deeper, with its own event one level deeper still;
  // the innermost recipe has no "events" key.
  EXPECT_NE(text.find("  \"events\": [\n    {\n      \"schemaVersion\": 1,\n      \"id\": \"flash\","),
            std::string::npos);
  // Each level of events adds four spaces, two for the array and two for the object: keys stand at
  // 2 in the outer recipe, 6 in the event and 10 in the innermost one.
  EXPECT_NE(text.find("      \"events\": [\n        {\n          \"schemaVersion\": 1,\n"
                      "          \"id\": \"inner\","),
            std::string::npos);
  // "readOnly" follows "events" and closes each recipe, so the three endings nest here.
  EXPECT_NE(text.find("          \"readOnly\": false\n        }\n      ],\n"
                      "      \"readOnly\": false\n    }\n  ],\n  \"readOnly\": false\n}"),
            std::string::npos);
  EXPECT_EQ(read(text), r);
}

TEST(RecipeToJson, WrittenAsStoredWithoutClamping) {
  Recipe r;
  recipe::Module m = entry(film::FilmParams{});
  // Above the 2.0 at which effective_amount() caps it: the limit applies when the amount is used,
  // and the text keeps the stored 3.5.
  m.amount = 3.5f;
  r.modules.push_back(m);
  r.masterMix = -0.5f;
  const std::string text = r.to_json();
  EXPECT_NE(text.find("\"amount\": 3.5,"), std::string::npos);
  EXPECT_NE(text.find("\"masterMix\": -0.5,"), std::string::npos);
}

TEST(RecipeToJson, KeyOrderSpacingDefaultsAndUnknownKeysDoNotMatter) {
  // "category" is left out here and given as "vhs" below, so equal output means that a missing
  // category reads as "vhs", although a default-built Recipe writes "user".
  const Recipe a = read(R"({"schemaVersion":1,"id":"a","name":"A",
      "modules":[{"type":"grain","params":{"intensity":0.2}}]})");
  // Spells out values that the first text leaves to defaults, with scale as the integer 1, and
  // adds unknown keys inside params and at the top level.
  const Recipe b = read(R"({ "modules" : [ { "params" : { "scale": 1, "intensity" : 0.2,
      "unknown": [1, 2] }, "type" : "grain", "amount": 1.0 } ], "name":"A", "mystery": null,
      "id":"a", "category": "vhs", "schemaVersion":1 })");
  EXPECT_EQ(a.to_json(), b.to_json());
}

TEST(RecipeToJson, ReadWriteReadWriteIsStable) {
  // The input leaves out many keys, which the first read fills in. Stability is therefore judged
  // against the first written text and not against this input.
  const Recipe r = read(R"({"schemaVersion":1,"id":"x","name":"X","category":"glitch",
      "fill":{"color":[0.1,0.2,0.3],"amount":0.5},"timeWindow":{"start":2,"end":4},
      "modules":[{"type":"overlay","params":{"recCorner":"bottomLeft","label":"A\"B"}},
                 {"type":"camcorder","params":{"advanced":{"sensor":"cmos"}},"solo":true}],
      "events":[{"schemaVersion":7,"id":"e","name":"E","masterMix":0.25}],
      "masterBlend":"screen","audio":{"advanced":{"drive":0.3}}})");
  const std::string once = r.to_json();
  const Recipe back = read(once);
  EXPECT_EQ(back, r);
  EXPECT_EQ(back.to_json(), once);
  // The version check applies to the outer recipe; an event with version 7 is accepted and keeps
  // it.
  EXPECT_EQ(back.events.at(0).schemaVersion, 7u);
}

}  // namespace

}  // namespace kinoro
