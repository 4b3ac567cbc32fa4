// The factory preset table: every text reads, matches its table entry and follows the
// rules the preset texts are written by; lookup by id and the neutral recipe.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "kinoro/json/parse.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

using recipe::Category;
using recipe::ModuleType;
using recipe::Recipe;

// Checks the built-in presets against expectations written out by hand, where a row's position is
// the preset's index in the generated table. Parsed recipes come from presets::factory_presets()
// and raw texts from presets::table(); the raw side is needed because a parsed recipe cannot tell
// an omitted key from one written with its default value. The Block flags say which optional parts
// a text carries and drive both kinds of check. Later tests name presets by number, so adding or
// moving one means updating rows(), the index lists and the counts together.
enum Block : unsigned { kTone = 1, kAudio = 2, kStutter = 4, kFill = 8, kAttribution = 16 };

// One expected preset. The seed serves twice: as the recipe's own seed and, where kAudio is set,
// as the seed inside the audio block. An empty sourceFormat means that the key is absent from the
// text and that the parsed optional is empty.
struct Row {
  std::string_view id;
  std::string_view name;
  Category category;
  std::string_view author;
  std::uint32_t seed;
  // Compared as a whole vector, so order and repeats count: {Cam, Vhs, Grain, Finish} does not
  // match the same four types in another order.
  std::vector<ModuleType> modules;
  std::optional<recipe::SourceFormat> sourceFormat;
  // Block flags joined with OR, for example kAudio | kStutter = 2 + 4 = 6. A clear bit is a claim
  // as well: the key must then be missing from the text, and the recipe must hold no value, or the
  // default one, for that part.
  unsigned blocks;
};

constexpr auto Vhs = ModuleType::Vhs;
constexpr auto Cam = ModuleType::Camcorder;
constexpr auto Film = ModuleType::Film;
constexpr auto Grain = ModuleType::Grain;
constexpr auto Glitch = ModuleType::Glitch;
constexpr auto Finish = ModuleType::Finish;
constexpr auto Overlay = ModuleType::Overlay;

recipe::SourceFormat sf(std::uint32_t lines, std::uint32_t tv, float amount) {
  return recipe::SourceFormat{lines, tv, amount};
}

// The table is built on the first call and then kept, so the loops can call rows() on each pass
// and hold references into it. Seeds may repeat (5150 belongs to both tape-drifting and
// data-break), so they do not identify a preset. The category cannot be derived from the modules
// either: security-camera-1996 is in Camcorder but has no Cam module.
const std::vector<Row>& rows() {
  static const std::vector<Row> kRows = {
      {"vhs-clean-sp", "VHS Clean SP", Category::Vhs, "factory", 1337, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kAudio},
      {"camcorder-1998", "Camcorder 1998", Category::Camcorder, "factory", 4211, {Cam, Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"rental-tape-1993", "Rental Tape 1993", Category::Vhs, "factory", 9931, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"six-hour-tape-ep", "Six-Hour Tape EP", Category::Vhs, "factory", 6006, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"bad-tracking", "Bad Tracking", Category::Vhs, "factory", 3141, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kAudio},
      {"cable-tv-1987", "Cable TV 1987", Category::Broadcast, "factory", 1987, {Vhs, Grain, Finish}, sf(480, 330, 1.0f), kAudio},
      {"u-matic-1978", "U-Matic 1978", Category::Broadcast, "factory", 1978, {Vhs, Grain, Finish}, sf(480, 330, 1.0f), kAudio},
      {"early-color-tv", "Early Color TV", Category::Broadcast, "factory", 1953, {Vhs, Grain, Finish}, sf(480, 330, 1.0f), kTone | kAudio},
      {"bw-broadcast", "B&W Broadcast", Category::Broadcast, "factory", 1949, {Vhs, Grain, Finish}, sf(480, 330, 1.0f), kTone | kAudio},
      {"music-video-vhs", "Music Video VHS", Category::Vhs, "factory", 8080, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"overdub-generation-3", "Overdub Generation 3", Category::Vhs, "factory", 3003, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"tape-drifting", "Tape Drifting", Category::Vhs, "factory", 5150, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kAudio | kStutter},
      {"clogged-head", "Clogged Head", Category::Vhs, "factory", 4460, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"snow-storm", "Snow Storm", Category::Vhs, "factory", 9090, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kAudio},
      {"chroma-storm", "Colour Noise", Category::Vhs, "factory", 1515, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kAudio},
      {"destroyed-tape", "Destroyed Tape", Category::Vhs, "factory", 6666, {Vhs, Grain, Finish}, sf(480, 240, 1.0f), kTone | kAudio},
      {"video8-home-1989", "Video8 Home 1989", Category::Camcorder, "factory", 1989, {Cam, Vhs, Grain, Finish}, std::nullopt, kTone | kAudio},
      {"hi8-camcorder-1994", "Hi8 Camcorder 1994", Category::Camcorder, "factory", 1994, {Cam, Vhs, Grain, Finish}, sf(480, 400, 1.0f), kTone | kAudio},
      {"digital8-2001", "Digital8 2001", Category::Camcorder, "factory", 2001, {Cam, Vhs, Finish}, std::nullopt, kTone | kAudio},
      {"minidv-2003", "MiniDV 2003", Category::Camcorder, "factory", 2003, {Cam, Finish}, sf(480, 500, 1.0f), kTone | kAudio},
      {"three-ccd-2005", "3CCD Broadcast 2005", Category::Camcorder, "factory", 2005, {Cam, Finish}, std::nullopt, kTone | kAudio},
      {"dvd-camcorder-2006", "DVD Camcorder 2006", Category::Camcorder, "factory", 2006, {Cam, Grain, Finish}, std::nullopt, kTone | kAudio},
      {"hdv-2007", "Consumer HDV 2007", Category::Camcorder, "factory", 2007, {Cam, Finish}, sf(1080, 800, 1.0f), kTone | kAudio},
      {"night-ccd", "Night CCD", Category::Camcorder, "factory", 2300, {Cam, Grain, Finish}, std::nullopt, kTone | kAudio},
      {"35mm-fine", "35mm Fine", Category::Film, "factory", 3500, {Film, Grain, Finish}, std::nullopt, kTone | kAudio},
      {"16mm-night", "16mm Night", Category::Film, "factory", 1600, {Film, Grain, Finish}, std::nullopt, kTone | kAudio},
      {"nocteva-1985", "Nocteva 1985", Category::Film, "Corvane", 1985, {Film, Grain, Finish}, sf(1080, 900, 0.55f), kTone | kAttribution},
      {"security-camera-1996", "Security Camera 1996", Category::Camcorder, "Corvane", 1996, {Vhs, Grain, Finish}, sf(480, 260, 1.0f), kTone | kAttribution},
      {"super-8-home-movie", "Super 8 Home Movie", Category::Film, "factory", 800, {Film, Grain, Finish}, std::nullopt, kTone | kAudio},
      {"rgb-tear", "RGB Tear", Category::Glitch, "factory", 4041, {Glitch, Finish}, std::nullopt, kTone | kAudio},
      {"data-break", "Data Break", Category::Glitch, "factory", 5150, {Glitch, Finish}, std::nullopt, kTone | kAudio | kStutter},
      {"pixel-sort", "Pixel Sort", Category::Glitch, "factory", 7788, {Glitch, Finish}, std::nullopt, kTone | kAudio},
      {"vhs-rewind", "VHS Rewind", Category::Glitch, "Corvane", 2605, {Vhs, Glitch}, sf(480, 240, 1.0f), 0},
      {"strobe-cut", "Strobe Cut", Category::Glitch, "Corvane", 2606, {Vhs, Glitch}, std::nullopt, 0},
      {"velvet-banquet", "Velvet Banquet", Category::Film, "Corvane", 2604, {Film, Grain, Finish}, std::nullopt, kTone | kAttribution},
      {"gen-blue-screen", "Blue Screen", Category::Generator, "Corvane", 2601, {Vhs}, sf(480, 300, 0.6f), kFill},
      {"gen-no-signal", "No Signal", Category::Generator, "Corvane", 2602, {Vhs, Grain}, sf(480, 240, 1.0f), kFill},
      {"gen-rewind-noise", "Rewind Noise", Category::Generator, "Corvane", 2603, {Vhs, Glitch}, sf(480, 240, 1.0f), kFill},
      {"osd-camette-1987", "Camette 1987", Category::Overlay, "factory", 1987, {Overlay}, std::nullopt, 0},
      {"osd-datestamp-1991", "Date Stamp 1991", Category::Overlay, "factory", 1991, {Overlay}, std::nullopt, 0},
      {"osd-camcorder-1994", "Camcorder 1994", Category::Overlay, "factory", 1994, {Overlay}, std::nullopt, 0},
      {"osd-nightmode-1999", "Night Mode 1999", Category::Overlay, "factory", 1999, {Overlay}, std::nullopt, 0},
      {"osd-minidv-2003", "MiniDV OSD 2003", Category::Overlay, "factory", 2003, {Overlay}, std::nullopt, 0},
      {"osd-vcr-playback", "VCR Playback", Category::Overlay, "factory", 1985, {Overlay}, std::nullopt, 0},
      {"osd-security-1998", "Security 1998", Category::Overlay, "factory", 1998, {Overlay}, std::nullopt, 0},
      {"osd-vertical-2005", "Vertical Cam 2005", Category::Overlay, "factory", 2005, {Overlay}, std::nullopt, 0},
  };
  return kRows;
}

// Uses EXPECT and not ASSERT because a fatal gtest assertion returns without a value, which a
// function with a result cannot do. A failed parse is therefore recorded with its error text, and
// the caller carries on with whatever v holds.
json::Value parse(std::string_view text) {
  json::Value v;
  std::string error;
  EXPECT_TRUE(json::parse(text, v, error)) << error;
  return v;
}

// Compares the parsed recipes with rows() field by field. factory_presets() aborts the process on
// a text that does not read, so a broken preset ends the whole test run with a message on stderr
// instead of failing an expectation here.
TEST(FactoryPresets, EveryRecipeMatchesItsTableEntry) {
  const auto table = presets::table();
  const std::vector<Recipe> list = presets::factory_presets();
  // Both sizes are fatal checks because the loop uses one index for the list, the table and
  // rows(). With a different count, the entries would no longer line up.
  ASSERT_EQ(table.size(), 46u);
  ASSERT_EQ(list.size(), 46u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Row& row = rows()[i];
    const Recipe& r = list[i];
    // Adds the preset's id to each failure inside this pass, since the expectations below print
    // only the two values and not which of the 46 presets they belong to.
    SCOPED_TRACE(row.id);
    // The id exists twice, in the table entry and inside the JSON text. find() selects by the
    // first and returns a recipe carrying the second, so if they differed, a lookup would hand
    // back a recipe with another id than the one asked for.
    EXPECT_EQ(table[i].id, row.id);
    EXPECT_EQ(r.id, row.id);
    EXPECT_EQ(r.name, row.name);
    EXPECT_EQ(r.category, row.category);
    EXPECT_EQ(r.author, row.author);
    EXPECT_EQ(r.seed, row.seed);
    EXPECT_EQ(r.schemaVersion, 1u);
    EXPECT_EQ(r.masterMix, 1.0f);
    EXPECT_TRUE(r.readOnly);
    EXPECT_EQ(r.masterBlend, recipe::MasterBlend::Normal);
    EXPECT_FALSE(r.timeWindow.has_value());
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.sourceFormat, row.sourceFormat);
    // The mask gives a number, not a bool, so it is compared with 0 before it meets has_value().
    // For tape-drifting, blocks is 6 and 6 & 4 = 4, so a stutter is expected; for vhs-clean-sp, 2
    // & 4 = 0, so none is.
    EXPECT_EQ(r.stutter.has_value(), (row.blocks & kStutter) != 0);
    EXPECT_EQ(r.fill.has_value(), (row.blocks & kFill) != 0);
    EXPECT_EQ(r.sourceAttribution.size(), (row.blocks & kAttribution) ? 1u : 0u);
    // Audio is not optional in the recipe, so a missing block shows up as a default AudioParams.
    // Only this direction is tested here, because a block that is present could also hold default
    // values; its presence is checked on the raw text in TextsFollowTheWritingRules.
    if (!(row.blocks & kAudio)) {
      EXPECT_EQ(r.audio, audio::AudioParams{});
    }
    // The same reasoning as for audio: without a basicTone key the recipe must hold the default
    // tone, and the flag's other direction is checked on the raw text.
    if (!(row.blocks & kTone)) {
      EXPECT_EQ(r.basicTone, tone::BasicTone{});
    }
    std::vector<ModuleType> types;
    for (const recipe::Module& m : r.modules) {
      types.push_back(m.type());
      // The stored texts give each module only a type and params, so these four expectations pin
      // the values the reader fills in: enabled, full amount, not solo and nothing locked.
      EXPECT_TRUE(m.enabled);
      EXPECT_EQ(m.amount, 1.0f);
      EXPECT_FALSE(m.solo);
      EXPECT_TRUE(m.locked.empty());
    }
    EXPECT_EQ(types, row.modules);
    // The counterpart of the NeutralRecipe test, which expects true for the same call. It also
    // covers the presets whose single module is an overlay.
    EXPECT_FALSE(r.is_base_neutral());
  }
}

// Counts the parsed categories. operator[] starts an unseen category at 0, so only categories that
// occur get a key.
TEST(FactoryPresets, CountsByCategory) {
  std::map<Category, int> counts;
  for (const Recipe& r : presets::factory_presets()) ++counts[r.category];
  // The numbers add up to the whole table: 11 + 10 + 4 + 5 + 5 + 3 + 8 = 46. Because whole maps
  // are compared, a preset that landed in Category::User would add an eighth key and fail, even if
  // the other counts were right.
  const std::map<Category, int> expected = {
      {Category::Vhs, 11},   {Category::Camcorder, 10}, {Category::Broadcast, 4},
      {Category::Film, 5},   {Category::Glitch, 5},     {Category::Generator, 3},
      {Category::Overlay, 8}};
  EXPECT_EQ(counts, expected);
}

// The rules the stored texts are written by, checked on the texts themselves.
TEST(FactoryPresets, TextsFollowTheWritingRules) {
  // Keys that each text writes out even where the reader would supply the same value. The optional
  // keys are added per row further down.
  const std::set<std::string> always = {"schemaVersion", "id", "name", "category",
                                        "description", "descriptionEn", "author", "seed",
                                        "modules", "masterMix", "readOnly"};
  // An audio block has to name all eight macros, including those at zero: vhs-clean-sp writes
  // stereoWidth as 0.0 instead of leaving it out.
  const std::set<std::string> audio_macros = {"bandwidth", "hiss", "wowFlutter", "saturation",
                                              "agc", "dropouts", "hum", "stereoWidth"};
  for (std::size_t i = 0; i < 46; ++i) {
    const Row& row = rows()[i];
    const std::string_view text = presets::table()[i].json;
    SCOPED_TRACE(row.id);
    // Begins with the identity keys in this order, two-space indented.
    std::size_t at = 0;
    // Searches for a newline, exactly two spaces and the quoted key, so a key of the same name
    // nested deeper, such as the id of an inner object with a larger indent, does not match.
    for (std::string_view key : {"schemaVersion", "id", "name", "category", "description",
                                 "descriptionEn", "author"}) {
      const std::size_t next = text.find("\n  \"" + std::string(key) + "\": ");
      // Fatal because npos is the largest size_t: next + 1 would wrap to 0 and spoil the order
      // check for this key and the ones after it.
      ASSERT_NE(next, std::string_view::npos) << key;
      // at holds the previous key's position plus one, so a strictly larger value means this key
      // comes later. In a text starting with a brace, a newline and schemaVersion, next is 1, so 2
      // > 0 holds and at becomes 2 for the search for id.
      EXPECT_GT(next + 1, at) << key;
      at = next + 1;
    }
    // Tested separately because the key search accepts a match anywhere in the text. This fixes
    // the opening itself: a brace followed at once by a newline, with nothing in front.
    EXPECT_EQ(text.substr(0, 2), "{\n");

    // Reads the text as plain JSON and not as a Recipe, since the parsed recipe would hide which
    // keys were written and which were filled in.
    const json::Value doc = parse(text);
    std::set<std::string> keys;
    for (const auto& [k, v] : doc.as_object()) keys.insert(k);
    // Builds the exact key set for this row. For vhs-clean-sp it is the 11 fixed keys plus
    // sourceFormat and audio, 13 in all. Comparing for equality catches both directions, so a
    // misspelt key appears as one missing and one extra.
    std::set<std::string> expected = always;
    if (row.sourceFormat) expected.insert("sourceFormat");
    if (row.blocks & kTone) expected.insert("basicTone");
    if (row.blocks & kAudio) expected.insert("audio");
    if (row.blocks & kStutter) expected.insert("stutter");
    if (row.blocks & kFill) expected.insert("fill");
    if (row.blocks & kAttribution) expected.insert("sourceAttribution");
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(doc.find("schemaVersion")->as_uint(), 1u);
    EXPECT_TRUE(doc.find("readOnly")->as_bool());
    // The key set only proves that both descriptions exist; these two lines also require some text
    // in each language.
    EXPECT_FALSE(doc.find("description")->as_string().empty());
    EXPECT_FALSE(doc.find("descriptionEn")->as_string().empty());

    if (const json::Value* a = doc.find("audio")) {
      std::set<std::string> akeys;
      for (const auto& [k, v] : a->as_object()) akeys.insert(k);
      // Exactly two keys, so a factory preset may not carry an advanced block for audio, although
      // the recipe reader knows one.
      EXPECT_EQ(akeys, (std::set<std::string>{"macro", "seed"}));
      std::set<std::string> macros;
      for (const auto& [k, v] : a->find("macro")->as_object()) macros.insert(k);
      EXPECT_EQ(macros, audio_macros);
      // The seed is written twice in a text and the two must agree: 1337 at the top level of
      // vhs-clean-sp and 1337 in its audio block. Changing a preset's seed means changing both and
      // the row.
      EXPECT_EQ(a->find("seed")->as_uint(), row.seed);
    }
    for (const json::Value& entry : doc.find("modules")->as_array()) {
      std::set<std::string> ekeys;
      for (const auto& [k, v] : entry.as_object()) ekeys.insert(k);
      // Allowing only type and params keeps enabled, amount, solo and locked out of the texts,
      // which is why the recipe test can expect their default values for each module.
      EXPECT_EQ(ekeys, (std::set<std::string>{"type", "params"}));
      const json::Value& params = *entry.find("params");
      EXPECT_EQ(params.find("seed"), nullptr) << "module seeds take their defaults";
      // The advanced block is optional, and its limit counts the keys directly inside it.
      // minidv-2003 uses two of the four, sensor and subsampling.
      if (const json::Value* adv = params.find("advanced")) {
        EXPECT_LE(adv->as_object().size(), 4u);
      }
    }
  }
}

// Presets 0-7, 9-17 and 21 share one grain layer that differs only in its intensity;
// preset 8 has it with monochrome 1.0 and preset 23 with highlightAmount 0.2.
TEST(FactoryPresets, SharedGrainLayer) {
  // Returns the params of the first grain module without their intensity, or nothing if the preset
  // has no grain. It edits a copy, so the document stays whole. The return type is spelled out
  // because the two return statements have different types. Since JSON is compared and not a
  // parsed recipe, a key left to its default does not equal the same key written out.
  auto layer = [](const json::Value& doc) -> std::optional<json::Value::Object> {
    for (const json::Value& entry : doc.find("modules")->as_array()) {
      if (entry.find("type")->as_string() == "grain") {
        json::Value::Object o = entry.find("params")->as_object();
        o.erase("intensity");
        return o;
      }
    }
    return std::nullopt;
  };
  // The reference layer goes through the same parser and the same lambda as the presets, so its
  // numbers and names are stored in the same form. It has no intensity, so nothing is removed from
  // it. value() throws if no grain module were found, which fails the test at once.
  const json::Value::Object shared = layer(parse(R"({"modules":[{"type":"grain","params":{
      "scale": 0.55, "monochrome": 0.9, "blend": "softLight", "shadowAmount": 0.75,
      "midtoneAmount": 0.7, "highlightAmount": 0.3, "shape": "round"}}]})")).value();
  // Collects the matching indexes over the whole table instead of checking only the 18 listed
  // ones. A preset outside the list that took on the shared layer would therefore fail the test
  // too.
  std::set<std::size_t> sharing;
  for (std::size_t i = 0; i < 46; ++i) {
    const auto o = layer(parse(presets::table()[i].json));
    // The test for a value comes first because presets such as minidv-2003 have no grain module
    // and give an empty optional.
    if (o && *o == shared) sharing.insert(i);
  }
  EXPECT_EQ(sharing, (std::set<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15,
                                           16, 17, 21}));
  // Starts from the shared layer and replaces one value, so the other six keys must still be
  // equal. An empty optional never equals a plain value, so a preset that lost its grain module
  // fails here as well.
  json::Value::Object mono = shared;
  mono["monochrome"] = json::Value::number(1.0);
  EXPECT_EQ(layer(parse(presets::table()[8].json)), mono);
  json::Value::Object low = shared;
  low["highlightAmount"] = json::Value::number(0.2);
  EXPECT_EQ(layer(parse(presets::table()[23].json)), low);
}

// The eight presets whose every value is fixed, each as a document naming those values.
const std::pair<std::size_t, std::string_view> kGivenPresets[] = {
    {0, R"({"schemaVersion":1,"description":"Чистая бытовая запись на SP: полоса яркости под 3 МГц — верхняя точка из всех замеренных плёнок. Лёгкий подтёк цвета, переключение головок и шум едва заметны.","descriptionEn":"Clean consumer SP recording: luma bandwidth close to 3 MHz — the highest of every tape measured. A slight colour bleed; head switching and noise barely there.","masterMix":1.0,"readOnly":true,"id":"vhs-clean-sp","name":"VHS Clean SP","category":"vhs","author":"factory","seed":1337,"sourceFormat":{"lines":480,"tvLines":240,"amount":1.0},"modules":[{"type":"vhs","params":{"macro":{"signalQuality":1.0,"colorBleed":0.2,"tapeWear":0.08,"tracking":0.05,"noise":0.08,"jitter":0.08,"dropouts":0.02,"scanlines":0.12,"noiseBalance":0.3},"advanced":{"tapeSpeed":"sp"}}},{"type":"grain","params":{"intensity":0.019,"scale":0.55,"monochrome":0.9,"blend":"softLight","shadowAmount":0.75,"midtoneAmount":0.7,"highlightAmount":0.3,"shape":"round"}},{"type":"finish","params":{"vignette":0.08,"saturation":0.98}}],"audio":{"macro":{"bandwidth":0.55,"hiss":0.22,"wowFlutter":0.18,"saturation":0.3,"agc":0.1,"dropouts":0.04,"hum":0.15,"stereoWidth":0.0},"seed":1337}})"},
    {11, R"({"schemaVersion":1,"description":"Лента то держится, то разваливается. Глубина и скорость взяты из плотного ряда замеров эталона: 45 точек через 8 секунд дали полосу от 0.37 до 2.95 МГц, а за каждые 8 секунд она меняется в полтора раза почти в половине случаев.","descriptionEn":"The tape holds, then falls apart. Depth and speed come from a dense measurement of the reference: 45 points 8 seconds apart gave a bandwidth from 0.37 to 2.95 MHz, changing by half again within 8 seconds in nearly half the cases.","masterMix":1.0,"readOnly":true,"id":"tape-drifting","name":"Tape Drifting","category":"vhs","author":"factory","seed":5150,"sourceFormat":{"lines":480,"tvLines":240,"amount":1.0},"stutter":{"freeze":0.25,"jerk":0.1},"modules":[{"type":"vhs","params":{"macro":{"signalQuality":0.62,"colorBleed":0.42,"tapeWear":0.3,"tracking":0.1,"noise":0.3,"jitter":0.22,"dropouts":0.2,"scanlines":0.2,"noiseBalance":0.42},"advanced":{"tapeSpeed":"sp"},"condition":{"amount":0.95,"periodSeconds":11.0}}},{"type":"grain","params":{"intensity":0.045,"scale":0.55,"monochrome":0.9,"blend":"softLight","shadowAmount":0.75,"midtoneAmount":0.7,"highlightAmount":0.3,"shape":"round"}},{"type":"finish","params":{"vignette":0.2,"saturation":0.9}}],"audio":{"macro":{"bandwidth":0.4,"hiss":0.4,"wowFlutter":0.45,"saturation":0.35,"agc":0.3,"dropouts":0.3,"hum":0.25,"stereoWidth":0.0},"seed":5150}})"},
    {19, R"({"schemaVersion":1,"description":"Тот самый вид нулевых: чисто, резко, контуры обведены ореолом, а цвет порезан блоками 4:1:1 — по горизонтали он ступеньками, и это ни с чем не спутать. Ленточных артефактов нет вообще.","descriptionEn":"The look of the 2000s: clean, sharp, edges outlined with a halo, and colour cut into 4:1:1 blocks — it steps horizontally, and nothing else looks like that. No tape artefacts at all.","masterMix":1.0,"readOnly":true,"id":"minidv-2003","name":"MiniDV 2003","category":"camcorder","author":"factory","seed":2003,"basicTone":{"contrast":10,"blacks":-6},"sourceFormat":{"lines":480,"tvLines":500,"amount":1.0},"modules":[{"type":"camcorder","params":{"macro":{"sensorSmear":0.38,"sharpening":0.82,"chromaDetail":0.12,"noise":0.14,"lens":0.22,"videoGamma":0.62,"autoExposure":0.18,"whiteBalance":0.14},"advanced":{"sensor":"oneCcd","subsampling":"s411"}}},{"type":"finish","params":{"vignette":0.1,"saturation":1.06}}],"audio":{"macro":{"bandwidth":0.66,"hiss":0.18,"wowFlutter":0.0,"saturation":0.15,"agc":0.8,"dropouts":0.0,"hum":0.08,"stereoWidth":0.4},"seed":2003}})"},
    {24, R"({"schemaVersion":1,"description":"Мелкое зерно, отклик по теням выше, чем по светам. Описательное название, а не эмуляция конкретной коммерческой плёнки.","descriptionEn":"Fine grain with a stronger response in the shadows than the highlights. A descriptive name, not an emulation of any particular commercial stock.","masterMix":1.0,"readOnly":true,"id":"35mm-fine","name":"35mm Fine","category":"film","author":"factory","seed":3500,"basicTone":{"contrast":6,"blacks":4},"modules":[{"type":"film","params":{"macro":{"halation":0.35,"bloom":0.22,"dust":0.12,"scratches":0.06,"lightLeak":0.0,"gateWeave":0.18,"softness":0.1,"flicker":0.1}}},{"type":"grain","params":{"intensity":0.14,"scale":0.45,"monochrome":0.85,"shadowAmount":0.7,"midtoneAmount":0.85,"highlightAmount":0.25,"distribution":"gaussian","shape":"clumped","blend":"softLight"}},{"type":"finish","params":{"vignette":0.1}}],"audio":{"macro":{"bandwidth":0.55,"hiss":0.3,"wowFlutter":0.15,"saturation":0.3,"agc":0.1,"dropouts":0.05,"hum":0.1,"stereoWidth":0.0},"seed":3500}})"},
    {33, R"({"schemaVersion":1,"description":"Строб-нарезка: кадр ритмично гаснет с рваным ритмом, как клип под мигающий свет. Частота и рандом крутятся в advanced-параметрах (частота в Гц ≈ 1000/задержка в мс).","descriptionEn":"Strobe cut: the frame blacks out rhythmically with a ragged pulse, like a video shot under flashing light. Frequency and randomness live in the advanced params.","masterMix":1.0,"readOnly":true,"id":"strobe-cut","name":"Strobe Cut","category":"glitch","author":"Corvane","seed":2606,"modules":[{"type":"vhs","params":{"macro":{"signalQuality":0.7,"colorBleed":0.35,"tapeWear":0.1,"tracking":0.1,"noise":0.25,"jitter":0.15,"dropouts":0.05,"scanlines":0.15,"noiseBalance":0.22,"snow":0.25}}},{"type":"glitch","params":{"macro":{"strobe":0.85,"channelSplit":0.24},"advanced":{"strobeHz":9,"strobeRandom":0.4}}}]})"},
    {35, R"({"schemaVersion":1,"description":"Синий экран магнитофона: кассета не вставлена. Генератор — исходник не важен, кадр рисуется с нуля. Для перебивок и переходов: экспортируй пару секунд и вставляй между сценами.","descriptionEn":"VCR blue screen: no cassette inserted. A generator — the source footage does not matter. Export a couple of seconds and cut it between scenes.","masterMix":1.0,"readOnly":true,"id":"gen-blue-screen","name":"Blue Screen","category":"generator","author":"Corvane","seed":2601,"fill":{"color":[0.067,0.051,0.4],"amount":1.0},"sourceFormat":{"lines":480,"tvLines":300,"amount":0.6},"modules":[{"type":"vhs","params":{"macro":{"signalQuality":0.9,"colorBleed":0.1,"tapeWear":0.0,"tracking":0.02,"noise":0.12,"jitter":0.03,"dropouts":0.0,"scanlines":0.15,"noiseBalance":0.1,"snow":0.06}}}]})"},
    {39, R"({"schemaVersion":1,"description":"Только штамп даты и времени в углу — как на бытовых камерах, где его включали и забывали выключить.","descriptionEn":"Nothing but the date and time stamp in the corner — as on consumer cameras, where it was switched on and never off.","masterMix":1.0,"readOnly":true,"id":"osd-datestamp-1991","name":"Date Stamp 1991","category":"overlay","author":"factory","seed":1991,"modules":[{"type":"overlay","params":{"burnedIn":true,"datestamp":1.0,"datestampCorner":"bottomRight","date":"21 09 1991","time":"23:03","scale":0.03,"margin":0.05,"shadow":0.7,"tint":[1.0,0.97,0.86]}}]})"},
    {43, R"({"schemaVersion":1,"description":"Разметка магнитофона, а не камеры: она рисуется при ВОСПРОИЗВЕДЕНИИ, поэтому остаётся чистой поверх любой ленты, как бы та ни была убита.","descriptionEn":"A VCR's own overlay, not a camera's: it is drawn on PLAYBACK, so it stays clean over any tape, however far gone.","masterMix":1.0,"readOnly":true,"id":"osd-vcr-playback","name":"VCR Playback","category":"overlay","author":"factory","seed":1985,"modules":[{"type":"overlay","params":{"burnedIn":false,"label":"PLAY","labelCorner":"topLeft","counter":1.0,"counterCorner":"topRight","counterStart":1543,"scale":0.032,"margin":0.05,"shadow":0.75}}]})"},
};

// Both sides are read by Recipe::from_json and compared as recipes, so key order and spacing do
// not matter: the texts here are single lines with their keys in another order than the stored
// ones. The layout of the stored texts is tested separately.
TEST(FactoryPresets, GivenPresetsAreCopiedWhole) {
  const std::vector<Recipe> list = presets::factory_presets();
  for (const auto& [index, text] : kGivenPresets) {
    Recipe expected;
    recipe::RecipeError error;
    ASSERT_TRUE(Recipe::from_json(text, expected, error)) << error.display();
    EXPECT_EQ(list.at(index), expected) << expected.id;
  }
}

TEST(FactoryPresets, LabelAndAttributions) {
  const std::vector<Recipe> list = presets::factory_presets();
  // params is a variant, and std::get throws if the first module holds another alternative, so
  // this line also proves that preset 41, osd-nightmode-1999, starts with an overlay.
  EXPECT_EQ(std::get<overlay::OverlayParams>(list[41].modules[0].params).label, "NIGHTMODE");
  // Presets 26, 27 and 34 credit one outside reference each; only 26 gives an address.
  for (std::size_t i : {26u, 27u, 34u}) {
    // Fatal, because the next two lines read element 0. The three indexes are the rows that carry
    // kAttribution.
    ASSERT_EQ(list[i].sourceAttribution.size(), 1u) << i;
    EXPECT_FALSE(list[i].sourceAttribution[0].source.empty()) << i;
    // Compares two truth values: for 26 the right side is false, so the address must be filled in;
    // for 27 and 34 it is true, so it must be empty.
    EXPECT_EQ(list[i].sourceAttribution[0].url.empty(), i != 26) << i;
  }
}

// Two properties are tested: reading back what was written gives an equal recipe, and writing that
// recipe gives the same text again. The stored preset text is not compared with the written one,
// so the two may differ in layout.
TEST(FactoryPresets, ReadWriteReadWriteIsStable) {
  for (const Recipe& r : presets::factory_presets()) {
    SCOPED_TRACE(r.id);
    const std::string once = r.to_json();
    Recipe back;
    recipe::RecipeError error;
    ASSERT_TRUE(Recipe::from_json(once, back, error)) << error.display();
    EXPECT_EQ(back, r);
    EXPECT_EQ(back.to_json(), once);
  }
}

// Each request has to build its own recipes. The test edits one list, both a plain field and a
// nested vector, and would fail if the lists shared data or came from a cache handed out for
// changing.
TEST(FactoryPresets, ListsAreIndependent) {
  std::vector<Recipe> a = presets::factory_presets();
  const std::vector<Recipe> b = presets::factory_presets();
  EXPECT_EQ(a, b);
  a[0].name = "changed";
  a[0].modules.clear();
  EXPECT_EQ(b[0].name, "VHS Clean SP");
  // Asks for a third list after the edit, which shows that the change did not reach the source of
  // later requests either.
  EXPECT_EQ(presets::factory_presets()[0], b[0]);
}

TEST(FactoryPresets, FindMatchesIdsExactly) {
  const auto first = presets::find("vhs-clean-sp");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, presets::factory_presets()[0]);
  // Near misses for case, trailing space, leading space, the empty id and a mere prefix.
  // "original" misses because the neutral recipe is built in code by neutral() and has no entry in
  // the table.
  for (std::string_view miss : {"VHS-CLEAN-SP", "vhs-clean-sp ", " vhs-clean-sp", "",
                                "original", "vhs-clean"}) {
    EXPECT_FALSE(presets::find(miss).has_value()) << '"' << miss << '"';
  }
  // The last row of the table, index 45. Together with the first entry above, it shows that the
  // search covers both ends.
  const auto last = presets::find("osd-vertical-2005");
  ASSERT_TRUE(last.has_value());
  ASSERT_EQ(last->modules.size(), 1u);
  EXPECT_EQ(last->modules[0].type(), ModuleType::Overlay);
}

// The first comparison builds the expected recipe from a default one plus four fields, so a field
// that neutral() set beyond those would make the two differ.
TEST(NeutralRecipe, IsTheDefaultNamedOriginal) {
  const Recipe n = presets::neutral();
  Recipe expected;
  expected.id = "original";
  expected.name = "Original";
  expected.description = "Без обработки";
  expected.readOnly = true;
  EXPECT_EQ(n, expected);
  // These lines pin the defaults themselves. The equality above cannot do that, because a changed
  // default would appear on both sides and still match.
  EXPECT_EQ(n.category, Category::User);
  EXPECT_EQ(n.seed, 1337u);
  EXPECT_TRUE(n.modules.empty());
  EXPECT_TRUE(n.is_base_neutral());
  EXPECT_TRUE(n.is_neutral());
}

}  // namespace

}  // namespace kinoro
