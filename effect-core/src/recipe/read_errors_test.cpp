// Every kind of reading failure, shown by the full text callers receive, and the order
// in which faults are reported.

#include <gtest/gtest.h>

#include <string>

#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

// Feeds small JSON documents to Recipe::from_json and compares the complete text of
// RecipeError::display(), so a reworded message has to be changed here too. doc(), with_module()
// and with_params() wrap a fragment in an otherwise valid recipe, which leaves the fragment as the
// only source of faults. error_of() turns one reading into a string, and expect_all() runs a list
// of cases and puts this prefix in front of each expected message. Schema version failures carry a
// different prefix, so they are compared directly and not through expect_all().
const std::string kParse = "не удалось разобрать пресет: ";

// A valid version-1 document with extra members appended.
std::string doc(const std::string& extra) {
  // The extra text is pasted in unchecked, so it can be any member, or several with commas between
  // them. An empty string adds no comma, since a trailing one would turn each case into a syntax
  // error. With "seed": -1 the result is {"schemaVersion": 1, "id": "a", "name": "b", "seed": -1}.
  return R"({"schemaVersion": 1, "id": "a", "name": "b")" +
         (extra.empty() ? std::string() : ", " + extra) + "}";
}
// Makes the entry the only element of the modules list. It is inserted as raw JSON, so a case can
// also pass something that is no module at all, such as 1 or [].
std::string with_module(const std::string& entry) { return doc(R"("modules": [)" + entry + "]"); }
// The type is put in quotes but the params are inserted as they stand, so they can be null, a
// number or an array. with_params("film", "null") yields the entry {"type": "film", "params":
// null}. Cases that need a malformed type go through with_module() instead.
std::string with_params(const std::string& type, const std::string& params) {
  return with_module(R"({"type": ")" + type + R"(", "params": )" + params + "}");
}

// A document that reads without error gives "<read>", which matches no expected message, so an
// input accepted by mistake fails its case visibly. The recipe itself is thrown away; only the
// error matters here.
std::string error_of(const std::string& text) {
  recipe::Recipe r;
  recipe::RecipeError e;
  if (recipe::Recipe::from_json(text, r, e)) return "<read>";
  return e.display();
}

struct Case {
  std::string text;
  std::string message;  // after the parse prefix
};

// Uses a non-fatal check so that one wrong message does not hide the rest of the list. A failure
// is reported at the line inside this loop, whichever case caused it, so the input text is printed
// to tell the cases apart.
void expect_all(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text), kParse + c.message) << c.text;
  }
}

// Covers the faults found before any recipe field is read: text that is no JSON, a document that
// is no object, and a schema version newer than 1.
TEST(RecipeRead, SyntaxAndMigrationFailures) {
  EXPECT_EQ(error_of(""), kParse + "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(error_of("[]"), kParse + "ожидался объект");
  EXPECT_EQ(error_of("null"), kParse + "ожидался объект");
  // The name is wrong as well, yet the version is what gets reported. The version therefore has to
  // be checked before the fields, because a newer schema may give them other types.
  EXPECT_EQ(error_of(R"({"schemaVersion": 2, "name": 5})"),
            "версия схемы: пресет сделан в более новой версии (2 > 1)");
  // Compared on all 64 bits: 2^32 is newer, not version 0.
  EXPECT_EQ(error_of(R"({"schemaVersion": 4294967296})"),
            "версия схемы: пресет сделан в более новой версии (4294967296 > 1)");
  // The largest unsigned 64-bit value, 2^64 - 1. Read as a signed number it would be -1, which is
  // below 1, and the document would pass as an old one.
  EXPECT_EQ(error_of(R"({"schemaVersion": 18446744073709551615})"),
            "версия схемы: пресет сделан в более новой версии (18446744073709551615 > 1)");
}

// Top-level fields of the recipe. An explicit null is not the same as a missing key: masterMix,
// modules or basicTone can be left out, but null for any of them is a type error.
TEST(RecipeRead, RecipeFieldMessages) {
  // With {} the first complaint is about name, although schemaVersion and id are tested before it;
  // once the version is written as 1, a missing id is reported. For u32 fields the spelling
  // decides the message: 480.0, 1e2 and -0 count as floating point and give "invalid type", while
  // the integers -1 and 4294967296 (2^32, one above the maximum) give "invalid value". Records may
  // also be written as arrays of their values, which is why eight values for basicTone are a
  // length error and not a type error.
  expect_all({
      {"{}", "missing field `name`"},
      {R"({"schemaVersion": 1, "name": "x"})", "missing field `id`"},
      {doc(R"("seed": 480.0)"), "invalid type: floating point `480.0`, expected u32"},
      {doc(R"("seed": -1)"), "invalid value: integer `-1`, expected u32"},
      {doc(R"("seed": 4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {doc(R"("seed": -0)"), "invalid type: floating point `-0.0`, expected u32"},
      {doc(R"("seed": 1e2)"), "invalid type: floating point `100.0`, expected u32"},
      {doc(R"("seed": "7")"), "invalid type: string \"7\", expected u32"},
      {doc(R"("masterMix": null)"), "invalid type: null, expected f32"},
      {doc(R"("description": null)"), "invalid type: null, expected a string"},
      {doc(R"("readOnly": null)"), "invalid type: null, expected a boolean"},
      {doc(R"("modules": null)"), "invalid type: null, expected a sequence"},
      {doc(R"("events": {})"), "invalid type: map, expected a sequence"},
      {doc(R"("basicTone": 5)"), "invalid type: integer `5`, expected struct BasicTone"},
      {doc(R"("basicTone": null)"), "invalid type: null, expected struct BasicTone"},
      {doc(R"("basicTone": [1, 2, 3, 4, 5, 6, 7, 8])"),
       "invalid length 8, expected fewer elements in array"},
      {doc(R"("basicTone": {"exposure": true})"),
       "invalid type: boolean `true`, expected f32"},
      {doc(R"("audio": "x")"), "invalid type: string \"x\", expected struct AudioParams"},
      {doc(R"("audio": {"macro": null})"), "invalid type: null, expected struct AudioMacros"},
      {doc(R"("audio": {"advanced": null})"),
       "invalid type: null, expected struct AudioAdvanced"},
      {doc(R"("audio": {"advanced": {"drive": "x"}})"),
       "invalid type: string \"x\", expected f32"},
      {doc(R"("audio": {"seed": 1.5})"), "invalid type: floating point `1.5`, expected u32"},
  });
}

// The smaller records and enumerations around the modules. A fault inside a record gives the same
// wording as one at the top level and does not name the field, so the expected text alone does not
// show where the fault was.
TEST(RecipeRead, EnvelopeRecordMessages) {
  // Colours have two different length messages: [1, 0.5] is too short and asks for an array of
  // length 3, while [1, 0.5, 0, 1] is too long and asks for fewer elements. In [1, "x"] the bad
  // element comes first, because reading stops there before the end of the array is reached. An
  // enumeration can be a plain name or an object with exactly one key, so both an empty object and
  // one with two keys fail.
  expect_all({
      {doc(R"("timeWindow": 3)"), "invalid type: integer `3`, expected struct TimeWindow"},
      {doc(R"("timeWindow": {"start": null})"), "invalid type: null, expected f32"},
      {doc(R"("timeWindow": [0, 1, 0.1, 0.1, 9])"),
       "invalid length 5, expected fewer elements in array"},
      {doc(R"("sourceFormat": true)"), "invalid type: boolean `true`, expected struct SourceFormat"},
      {doc(R"("sourceFormat": {"lines": 480.0})"),
       "invalid type: floating point `480.0`, expected u32"},
      {doc(R"("sourceFormat": {"lines": -1})"), "invalid value: integer `-1`, expected u32"},
      {doc(R"("sourceFormat": {"tvLines": 4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {doc(R"("fill": "red")"), "invalid type: string \"red\", expected struct Fill"},
      {doc(R"("fill": {"amount": null})"), "invalid type: null, expected f32"},
      {doc(R"("fill": {"color": [1, 0.5]})"), "invalid length 2, expected an array of length 3"},
      {doc(R"("fill": {"color": [1, 0.5, 0, 1]})"),
       "invalid length 4, expected fewer elements in array"},
      {doc(R"("fill": {"color": null})"), "invalid type: null, expected an array of length 3"},
      {doc(R"("fill": {"color": [1, "x"]})"), "invalid type: string \"x\", expected f32"},
      {doc(R"("stutter": 1.5)"), "invalid type: floating point `1.5`, expected struct Stutter"},
      {doc(R"("sourceAttribution": null)"), "invalid type: null, expected a sequence"},
      {doc(R"("sourceAttribution": [5])"), "invalid type: integer `5`, expected struct Attribution"},
      {doc(R"("sourceAttribution": [{"url": null}])"), "invalid type: null, expected a string"},
      {doc(R"("sourceAttribution": [["a", "b", "c", "d", "e", "f"]])"),
       "invalid length 6, expected fewer elements in array"},
      {doc(R"("masterBlend": {"screen": 1})"), "invalid type: integer `1`, expected unit"},
      // Unlike module names, envelope enumerations take only null inside the object.
      {doc(R"("masterBlend": {"screen": {}})"), "invalid type: map, expected unit"},
      {doc(R"("masterBlend": {})"), "invalid value: map, expected map with a single key"},
      {doc(R"("masterBlend": {"add": null, "screen": null})"),
       "invalid value: map, expected map with a single key"},
      {doc(R"("masterBlend": null)"), "invalid type: null, expected string or map"},
      {doc(R"("masterBlend": 2)"), "invalid type: integer `2`, expected string or map"},
      {doc(R"("masterBlend": "overlay")"),
       "unknown variant `overlay`, expected one of `normal`, `screen`, `add`, `multiply`, "
       "`lighten`"},
      {doc(R"("category": "Film")"),
       "unknown variant `Film`, expected one of `vhs`, `camcorder`, `broadcast`, `film`, "
       "`glitch`, `overlay`, `generator`, `user`"},
      {doc(R"("category": {"Film": 1})"),
       "unknown variant `Film`, expected one of `vhs`, `camcorder`, `broadcast`, `film`, "
       "`glitch`, `overlay`, `generator`, `user`"},
  });
}

// Checks the shell around a module's params. Unlike the records above, an entry has no array form,
// so [] is refused for its type and not for its length.
TEST(RecipeRead, ModuleEntryMessages) {
  // The common tail of the three unknown-variant messages below. The order of the names is part of
  // the compared text, so listing the module types differently in the reader would break these
  // cases.
  const std::string kTypes =
      "expected one of `camcorder`, `film`, `vhs`, `grain`, `glitch`, `finish`, `overlay`";
  // Names match by exact case: "VHS" is an unknown variant, and a key "Type" does not count as
  // type. The type is judged before params is looked for, so {"type": "tape"} complains about the
  // name, while {"type": "vhs"} gets as far as the missing params.
  expect_all({
      {doc(R"("modules": {})"), "invalid type: map, expected a sequence"},
      {with_module("1"), "invalid type: integer `1`, expected struct Module"},
      {with_module("[]"), "invalid type: sequence, expected struct Module"},
      {with_module("{}"), "missing field `type`"},
      {with_module(R"({"params": {}, "Type": "vhs"})"), "missing field `type`"},
      {with_module(R"({"type": "vhs"})"), "missing field `params`"},
      {with_module(R"({"type": "tape"})"), "unknown variant `tape`, " + kTypes},
      {with_module(R"({"type": "VHS", "params": {}})"), "unknown variant `VHS`, " + kTypes},
      {with_module(R"({"type": "", "params": {}})"), "unknown variant ``, " + kTypes},
      {with_module(R"({"type": {"film": 1}, "params": {}})"),
       "invalid type: integer `1`, expected unit"},
      {with_module(R"({"type": {}, "params": {}})"),
       "invalid value: map, expected map with a single key"},
      {with_module(R"({"type": 2, "params": {}})"),
       "invalid type: integer `2`, expected string or map"},
      {with_module(R"({"type": null, "params": {}})"),
       "invalid type: null, expected string or map"},
      {with_module(R"({"type": "vhs", "params": {}, "amount": "1"})"),
       "invalid type: string \"1\", expected f32"},
      {with_module(R"({"type": "vhs", "params": {}, "enabled": 0})"),
       "invalid type: integer `0`, expected a boolean"},
      {with_module(R"({"type": "vhs", "params": {}, "solo": "true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {with_module(R"({"type": "vhs", "params": {}, "locked": null})"),
       "invalid type: null, expected a sequence"},
      {with_module(R"({"type": "vhs", "params": {}, "locked": ["a", 1]})"),
       "invalid type: integer `1`, expected a string"},
      // The switches are checked before the type, and in byte order among themselves.
      {with_module(R"({"type": "tape", "amount": "x"})"),
       "invalid type: string \"x\", expected f32"},
      {with_module(R"({"type": "vhs", "params": {}, "solo": 1, "locked": 1})"),
       "invalid type: integer `1`, expected a sequence"},
  });
}

// Params are read according to the module type, so the message names the record for that type: a
// null under film asks for struct FilmParams, and a string under grain asks for struct NoiseLayer.
TEST(RecipeRead, ModuleParamsMessages) {
  // Arrays that are too long are worded differently here than in the envelope: four values for
  // tint give "expected 3 elements in sequence", where four for a fill colour give "expected fewer
  // elements in array". In the positional cases the leading values all have valid types, so that
  // reading reaches the surplus one: the fifth for vhs and the tenth for finish. An enumeration
  // with two names lists them with "or", as for ntsc and pal, while longer ones use "one of".
  expect_all({
      {with_params("film", "null"), "invalid type: null, expected struct FilmParams"},
      {with_params("vhs", "3"), "invalid type: integer `3`, expected struct VhsParams"},
      {with_params("grain", R"("vhs")"), "invalid type: string \"vhs\", expected struct NoiseLayer"},
      {with_params("vhs", "[{}, {}, 1, {}, 5]"),
       "invalid length 5, expected 4 elements in sequence"},
      {with_params("vhs", R"({"macro": null})"), "invalid type: null, expected struct VhsMacros"},
      {with_params("vhs", R"({"advanced": null, "macro": null})"),
       "invalid type: null, expected struct VhsAdvanced"},
      {with_params("vhs", R"({"condition": null})"),
       "invalid type: null, expected struct TapeCondition"},
      {with_params("vhs", R"({"seed": 480.0})"), "invalid type: floating point `480.0`, expected u32"},
      {with_params("vhs", R"({"seed": -1})"), "invalid value: integer `-1`, expected u32"},
      {with_params("vhs", R"({"seed": null})"), "invalid type: null, expected u32"},
      {with_params("grain", R"({"octaves": 4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_params("vhs", R"({"advanced": {"noiseDetail": 2.5}})"),
       "invalid type: floating point `2.5`, expected u32"},
      {with_params("grain", R"({"intensity": "0.5"})"), "invalid type: string \"0.5\", expected f32"},
      {with_params("finish", R"({"vignette": null})"), "invalid type: null, expected f32"},
      {with_params("vhs", R"({"advanced": {"interlace": 1}})"),
       "invalid type: integer `1`, expected a boolean"},
      {with_params("grain", R"({"scaleWithImage": null})"), "invalid type: null, expected a boolean"},
      {with_params("vhs", R"({"advanced": {"standard": "PAL"}})"),
       "unknown variant `PAL`, expected `ntsc` or `pal`"},
      {with_params("vhs", R"({"advanced": {"standard": 0}})"),
       "invalid type: integer `0`, expected string or map"},
      {with_params("vhs", R"({"advanced": {"tapeSpeed": "fast"}, "macro": {"noise": "x"}})"),
       "unknown variant `fast`, expected one of `none`, `sp`, `lp`, `ep`"},
      {with_params("camcorder", R"({"advanced": {"sensor": "ccd"}})"),
       "unknown variant `ccd`, expected one of `oneCcd`, `threeCcd`, `cmos`"},
      {with_params("camcorder", R"({"advanced": {"subsampling": "s444"}})"),
       "unknown variant `s444`, expected one of `full`, `s422`, `s420`, `s411`"},
      {with_params("grain", R"({"distribution": "normal"})"),
       "unknown variant `normal`, expected one of `gaussian`, `uniform`, `poissonLike`, "
       "`saltPepper`, `fbm`"},
      {with_params("grain", R"({"shape": "square"})"),
       "unknown variant `square`, expected one of `round`, `clumped`, `horizontalStreak`, "
       "`needle`"},
      {with_params("grain", R"({"placement": "all"})"),
       "unknown variant `all`, expected one of `everywhere`, `shadows`, `midtones`, "
       "`highlights`, `custom`"},
      {with_params("grain", R"({"blend": "screen"})"),
       "unknown variant `screen`, expected one of `softLight`, `overlay`, `add`, `multiply`"},
      {with_params("overlay", R"({"recCorner": "top"})"),
       "unknown variant `top`, expected one of `topLeft`, `topRight`, `bottomLeft`, "
       "`bottomRight`"},
      {with_params("grain", R"({"distribution": {"fbm": 1}})"),
       "invalid type: integer `1`, expected unit"},
      {with_params("grain", R"({"distribution": {}})"),
       "invalid value: map, expected map with a single key"},
      {with_params("grain", R"({"distribution": null})"),
       "invalid type: null, expected string or map"},
      {with_params("overlay", R"({"tint": [1, 0.8]})"),
       "invalid length 2, expected an array of length 3"},
      {with_params("overlay", R"({"tint": [1, 0.8, 0.6, 0.4]})"),
       "invalid length 4, expected 3 elements in sequence"},
      {with_params("overlay", R"({"tint": [1, "x", 3]})"), "invalid type: string \"x\", expected f32"},
      {with_params("finish", R"({"shadowTint": {}})"),
       "invalid type: map, expected an array of length 3"},
      {with_params("overlay", R"({"date": null})"), "invalid type: null, expected a string"},
      {with_params("overlay", R"({"date": 5})"), "invalid type: integer `5`, expected a string"},
      {with_params("finish", "[0, 0, 0, 0, 1, [1, 1, 1], [1, 1, 1], [1, 1, 1], 0, 9]"),
       "invalid length 10, expected 9 elements in sequence"},
  });
}

// Each event is read as a recipe of its own, but under stricter rules than the outer document:
// schemaVersion must be written, whereas the outer document may leave it out.
TEST(RecipeRead, EventMessages) {
  // An event may also be an array holding all 20 fields in order. Arrays of 0 and 2 elements are
  // too short and name that count. The last case has 20 acceptable values followed by a 0, so the
  // twenty-first element is the only fault; the nulls among them stand where a field accepts
  // having no value.
  expect_all({
      {doc(R"("events": [{"id": "e", "name": "E"}])"), "missing field `schemaVersion`"},
      {doc(R"("events": [5])"), "invalid type: integer `5`, expected struct Recipe"},
      {doc(R"("events": [[]])"), "invalid length 0, expected struct Recipe with 20 elements"},
      {doc(R"("events": [[1, "e"]])"), "invalid length 2, expected struct Recipe with 20 elements"},
      // An element that fails is reported before the short length.
      {doc(R"("events": [[1, 5]])"), "invalid type: integer `5`, expected a string"},
      {doc(R"("events": [[1, "e", "E", "vhs", "", "", "", [], 1, {}, null, null, [], {}, 1,)"
           R"( "normal", null, null, [], false, 0]])"),
       "invalid length 21, expected fewer elements in array"},
  });
}

// Only one fault is reported per reading, so each case here holds at least two and pins which one
// wins. Changing the order in which the reader visits its fields would change these messages even
// if each single check stayed the same.
TEST(RecipeRead, FirstFaultInByteOrderThenMissingKeys) {
  // Keys of an object are visited in sorted order, not in the order they are written: the case
  // with seed in front of audio still reports audio. Lists keep their own order, so the second
  // module is reported and the 5 after it is never reached. Missing keys come last: with name
  // absent and seed wrong, seed is reported, and with both id and name absent, id is.
  expect_all({
      // A bad value is reported before a missing required key.
      {R"({"schemaVersion": 1, "id": "a", "seed": "x"})", "invalid type: string \"x\", expected u32"},
      // "audio" sorts before "seed".
      {doc(R"("seed": "x", "audio": 1)"), "invalid type: integer `1`, expected struct AudioParams"},
      // Inside a record: "end" sorts before "start".
      {doc(R"("timeWindow": {"start": "x", "end": "y"})"),
       "invalid type: string \"y\", expected f32"},
      // The first bad element of a list ends the reading.
      {doc(R"("modules": [{"type": "grain", "params": {}}, {"type": "x"}, 5])"),
       "unknown variant `x`, expected one of `camcorder`, `film`, `vhs`, `grain`, `glitch`, "
       "`finish`, `overlay`"},
      // Missing keys are tested in the order schemaVersion, id, name.
      {R"({"schemaVersion": 1})", "missing field `id`"},
      {doc(R"("events": [{"name": "E"}])"), "missing field `schemaVersion`"},
      {doc(R"("events": [{"schemaVersion": 1}])"), "missing field `id`"},
  });
}

}  // namespace

}  // namespace kinoro
