// The factory preset table: every text reads, matches its table entry and follows the
// rules the preset texts are written by; lookup by id and the neutral recipe.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kinoro/json/parse.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/recipe.h"

namespace {

using recipe::Category;
using recipe::ModuleType;
using recipe::Recipe;

enum Block : unsigned { kTone = 1, kAudio = 2, kStutter = 4, kFill = 8, kAttribution = 16 };

struct Row {
  std::string_view id;
  std::string_view name;
  Category category;
  std::string_view author;
  std::uint32_t seed;
  std::vector<ModuleType> modules;
  std::optional<recipe::SourceFormat> sourceFormat;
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

json::Value parse(std::string_view text) {
  json::Value v;
  std::string error;
  EXPECT_TRUE(json::parse(text, v, error)) << error;
  return v;
}

TEST(FactoryPresets, EveryRecipeMatchesItsTableEntry) {
  const auto table = presets::table();
  const std::vector<Recipe> list = presets::factory_presets();
  ASSERT_EQ(table.size(), 46u);
  ASSERT_EQ(list.size(), 46u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Row& row = rows()[i];
    const Recipe& r = list[i];
    SCOPED_TRACE(row.id);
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
    EXPECT_EQ(r.stutter.has_value(), (row.blocks & kStutter) != 0);
    EXPECT_EQ(r.fill.has_value(), (row.blocks & kFill) != 0);
    EXPECT_EQ(r.sourceAttribution.size(), (row.blocks & kAttribution) ? 1u : 0u);
    if (!(row.blocks & kAudio)) EXPECT_EQ(r.audio, audio::AudioParams{});
    if (!(row.blocks & kTone)) EXPECT_EQ(r.basicTone, tone::BasicTone{});
    std::vector<ModuleType> types;
    for (const recipe::Module& m : r.modules) {
      types.push_back(m.type());
      EXPECT_TRUE(m.enabled);
      EXPECT_EQ(m.amount, 1.0f);
      EXPECT_FALSE(m.solo);
      EXPECT_TRUE(m.locked.empty());
    }
    EXPECT_EQ(types, row.modules);
    EXPECT_FALSE(r.is_base_neutral());
  }
}

TEST(FactoryPresets, CountsByCategory) {
  std::map<Category, int> counts;
  for (const Recipe& r : presets::factory_presets()) ++counts[r.category];
  const std::map<Category, int> expected = {
      {Category::Vhs, 11},   {Category::Camcorder, 10}, {Category::Broadcast, 4},
      {Category::Film, 5},   {Category::Glitch, 5},     {Category::Generator, 3},
      {Category::Overlay, 8}};
  EXPECT_EQ(counts, expected);
}

// The rules the stored texts are written by, checked on the texts themselves.
TEST(FactoryPresets, TextsFollowTheWritingRules) {
  const std::set<std::string> always = {"schemaVersion", "id", "name", "category",
                                        "description", "descriptionEn", "author", "seed",
                                        "modules", "masterMix", "readOnly"};
  const std::set<std::string> audio_macros = {"bandwidth", "hiss", "wowFlutter", "saturation",
                                              "agc", "dropouts", "hum", "stereoWidth"};
  for (std::size_t i = 0; i < 46; ++i) {
    const Row& row = rows()[i];
    const std::string_view text = presets::table()[i].json;
    SCOPED_TRACE(row.id);
    // Begins with the identity keys in this order, two-space indented.
    std::size_t at = 0;
    for (std::string_view key : {"schemaVersion", "id", "name", "category", "description",
                                 "descriptionEn", "author"}) {
      const std::size_t next = text.find("\n  \"" + std::string(key) + "\": ");
      ASSERT_NE(next, std::string_view::npos) << key;
      EXPECT_GT(next + 1, at) << key;
      at = next + 1;
    }
    EXPECT_EQ(text.substr(0, 2), "{\n");

    const json::Value doc = parse(text);
    std::set<std::string> keys;
    for (const auto& [k, v] : doc.as_object()) keys.insert(k);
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
    EXPECT_FALSE(doc.find("description")->as_string().empty());
    EXPECT_FALSE(doc.find("descriptionEn")->as_string().empty());

    if (const json::Value* a = doc.find("audio")) {
      std::set<std::string> akeys;
      for (const auto& [k, v] : a->as_object()) akeys.insert(k);
      EXPECT_EQ(akeys, (std::set<std::string>{"macro", "seed"}));
      std::set<std::string> macros;
      for (const auto& [k, v] : a->find("macro")->as_object()) macros.insert(k);
      EXPECT_EQ(macros, audio_macros);
      EXPECT_EQ(a->find("seed")->as_uint(), row.seed);
    }
    for (const json::Value& entry : doc.find("modules")->as_array()) {
      std::set<std::string> ekeys;
      for (const auto& [k, v] : entry.as_object()) ekeys.insert(k);
      EXPECT_EQ(ekeys, (std::set<std::string>{"type", "params"}));
      const json::Value& params = *entry.find("params");
      EXPECT_EQ(params.find("seed"), nullptr) << "module seeds take their defaults";
      if (const json::Value* adv = params.find("advanced")) {
        EXPECT_LE(adv->as_object().size(), 4u);
      }
    }
  }
}

// Presets 0-7, 9-17 and 21 share one grain layer that differs only in its intensity;
// preset 8 has it with monochrome 1.0 and preset 23 with highlightAmount 0.2.
TEST(FactoryPresets, SharedGrainLayer) {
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
  const json::Value::Object shared = layer(parse(R"({"modules":[{"type":"grain","params":{
      "scale": 0.55, "monochrome": 0.9, "blend": "softLight", "shadowAmount": 0.75,
      "midtoneAmount": 0.7, "highlightAmount": 0.3, "shape": "round"}}]})")).value();
  std::set<std::size_t> sharing;
  for (std::size_t i = 0; i < 46; ++i) {
    const auto o = layer(parse(presets::table()[i].json));
    if (o && *o == shared) sharing.insert(i);
  }
  EXPECT_EQ(sharing, (std::set<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15,
                                           16, 17, 21}));
  json::Value::Object mono = shared;
  mono["monochrome"] = json::Value::number(1.0);
  EXPECT_EQ(layer(parse(presets::table()[8].json)), mono);
  json::Value::Object low = shared;
  low["highlightAmount"] = json::Value::number(0.2);
  EXPECT_EQ(layer(parse(presets::table()[23].json)), low);
}

TEST(FactoryPresets, GivenPresetsKeepTheirValues) {
  const std::vector<Recipe> list = presets::factory_presets();
  {
    const Recipe& r = list[11];
    const auto& v = std::get<vhs::VhsParams>(r.modules[0].params);
    EXPECT_EQ(v.condition.amount, 0.95f);
    EXPECT_EQ(v.condition.periodSeconds, 11.0f);
    EXPECT_EQ(v.advanced.tapeSpeed, vhs::TapeSpeed::Sp);
    EXPECT_EQ(r.stutter, (recipe::Stutter{0.25f, 0.1f}));
    EXPECT_EQ(std::get<noise::NoiseLayer>(r.modules[1].params).intensity, 0.045f);
  }
  {
    const Recipe& r = list[19];
    const auto& c = std::get<camcorder::CamcorderParams>(r.modules[0].params);
    EXPECT_EQ(c.macro.sharpening, 0.82f);
    EXPECT_EQ(c.advanced.subsampling, camcorder::Subsampling::S411);
    EXPECT_EQ(r.basicTone.contrast, 10.0f);
    EXPECT_EQ(r.basicTone.blacks, -6.0f);
    EXPECT_EQ(r.audio.macro.agc, 0.8f);
  }
  {
    const auto& g = std::get<glitch::GlitchParams>(list[33].modules[1].params);
    EXPECT_EQ(g.macro.strobe, 0.85f);
    EXPECT_EQ(g.advanced.strobeHz, 9.0f);
    EXPECT_EQ(g.advanced.strobeRandom, 0.4f);
    EXPECT_EQ(std::get<vhs::VhsParams>(list[33].modules[0].params).macro.snow, 0.25f);
  }
  {
    const Recipe& r = list[35];
    EXPECT_EQ(r.fill, (recipe::Fill{{0.067f, 0.051f, 0.4f}, 1.0f}));
  }
  {
    const auto& o = std::get<overlay::OverlayParams>(list[39].modules[0].params);
    EXPECT_EQ(o.date, "21 09 1991");
    EXPECT_EQ(o.time, "23:03");
    EXPECT_EQ(o.tint, (recipe::fields::Triple{1.0f, 0.97f, 0.86f}));
  }
  {
    const auto& o = std::get<overlay::OverlayParams>(list[43].modules[0].params);
    EXPECT_FALSE(o.burnedIn);
    EXPECT_EQ(o.label, "PLAY");
    EXPECT_EQ(o.counterStart, 1543.0f);
    EXPECT_EQ(o.labelCorner, overlay::Corner::TopLeft);
  }
  EXPECT_EQ(std::get<overlay::OverlayParams>(list[41].modules[0].params).label, "NIGHTMODE");
  EXPECT_FALSE(list[26].sourceAttribution.at(0).url.empty());
  EXPECT_TRUE(list[27].sourceAttribution.at(0).url.empty());
  EXPECT_TRUE(list[34].sourceAttribution.at(0).url.empty());
}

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

TEST(FactoryPresets, ListsAreIndependent) {
  std::vector<Recipe> a = presets::factory_presets();
  const std::vector<Recipe> b = presets::factory_presets();
  EXPECT_EQ(a, b);
  a[0].name = "changed";
  a[0].modules.clear();
  EXPECT_EQ(b[0].name, "VHS Clean SP");
  EXPECT_EQ(presets::factory_presets()[0], b[0]);
}

TEST(FactoryPresets, FindMatchesIdsExactly) {
  const auto first = presets::find("vhs-clean-sp");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, presets::factory_presets()[0]);
  for (std::string_view miss : {"VHS-CLEAN-SP", "vhs-clean-sp ", " vhs-clean-sp", "",
                                "original", "vhs-clean"}) {
    EXPECT_FALSE(presets::find(miss).has_value()) << '"' << miss << '"';
  }
  const auto last = presets::find("osd-vertical-2005");
  ASSERT_TRUE(last.has_value());
  ASSERT_EQ(last->modules.size(), 1u);
  EXPECT_EQ(last->modules[0].type(), ModuleType::Overlay);
}

TEST(NeutralRecipe, IsTheDefaultNamedOriginal) {
  const Recipe n = presets::neutral();
  Recipe expected;
  expected.id = "original";
  expected.name = "Original";
  expected.description = "Без обработки";
  expected.readOnly = true;
  EXPECT_EQ(n, expected);
  EXPECT_EQ(n.category, Category::User);
  EXPECT_EQ(n.seed, 1337u);
  EXPECT_TRUE(n.modules.empty());
  EXPECT_TRUE(n.is_base_neutral());
  EXPECT_TRUE(n.is_neutral());
}

}  // namespace
