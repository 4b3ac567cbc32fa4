/*
 * Checks the edits text and the recipe cache, partly against fakes and partly against the real
 * engine. FakeParams supplies parameter values and records reads, so the tests can compare exact
 * JSON and read order. FakeEngine spells its arguments into the recipes it returns and counts
 * calls, which shows when the cache asked and whether texts were released. Other tests send the
 * built edits through the engine and parse the recipe that comes back. FakeEngine's state is
 * static, so a test using it must reset it first.
 */
#include "edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kinoro.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/value.h"
#include "tables.h"

namespace obvara {
namespace {

TEST(NumberText, SixSignificantDigitsWithAFullStop) {
  // "%g" rounds to six digits, turning 0.1234567 into 0.123457, and switches to an exponent below
  // 0.0001, hence 2e-05.
  const std::pair<double, const char*> cases[] = {
      {0.25, "0.25"},        {-0.1, "-0.1"},      {0.1234567, "0.123457"}, {0.00002, "2e-05"},
      {0.000002, "2e-06"},   {0.999998, "0.999998"}, {1.0, "1"},          {-1.0, "-1"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << value;
}

TEST(NumberText, FullStopUnderADecimalCommaLocale) {
  // Builds a German locale in a scratch folder; hosts may run under one.
  char dir[] = "/tmp/obvara-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string build = std::string("localedef -i de_DE -f UTF-8 ") + dir +
                            "/de_DE.UTF-8 >/dev/null 2>&1";
  const bool built = std::system(build.c_str()) == 0;
  // glibc looks for locales in LOCPATH, so it must be set before setlocale can find the new one.
  setenv("LOCPATH", dir, 1);
  const char* set = built ? std::setlocale(LC_NUMERIC, "de_DE.UTF-8") : nullptr;
  std::string comma, text;
  if (set != nullptr) {
    char buffer[32];
    // The same format without the replacement shows that the locale really prints a comma;
    // otherwise the test could pass without exercising anything.
    std::snprintf(buffer, sizeof buffer, "%.6g", 0.25);
    comma = buffer;
    text = number_text(0.25);
    // The locale belongs to the whole process, so it is put back before other tests format
    // numbers.
    std::setlocale(LC_NUMERIC, "C");
  }
  unsetenv("LOCPATH");
  // Cleanup comes before the skip and the checks, since GTEST_SKIP returns from the test.
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  if (set == nullptr) GTEST_SKIP() << "no German locale could be built";
  EXPECT_EQ(comma, "0,25");
  EXPECT_EQ(text, "0.25");
}

// Parameter values by identifier; everything else reads as 0. Records the read order.
class FakeParams final : public ParamReader {
 public:
  // Mix starts at 1, where buildEdits writes no "mul"; with the default of 0 every case would
  // carry a masterMix of 0.
  std::map<std::string, double> doubles{{kMixParam, 1.0}};
  std::map<std::string, int> ints;
  std::vector<std::string> reads;
  double get_double(const char* p) override {
    reads.push_back(p);
    auto it = doubles.find(p);
    return it == doubles.end() ? 0.0 : it->second;
  }
  int get_int(const char* p) override {
    reads.push_back(p);
    auto it = ints.find(p);
    return it == ints.end() ? 0 : it->second;
  }
};

// One row of the table below: the parameters that differ from FakeParams' defaults, the blend
// index and the exact text wanted.
struct EditsCase {
  const char* name;
  std::map<std::string, double> doubles;
  int blend;
  const char* expected;
};

TEST(BuildEdits, TextForParameterValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The small values lie on both sides of kNoChange: a trim of 5e-7 is dropped and one of 2e-6
  // kept. The mixes 0.9999995 and 0.999998 are the same distances from 1. The blend rows try 4,
  // the last index accepted, then 5 and -1.
  const std::vector<EditsCase> cases = {
      {"untouched", {}, 0, ""},
      {"worked example",
       {{"kn_wear", 0.25}, {"kn_noise", -0.1}, {"kn_grain", 0.5}, {"kn_mix", 0.75}},
       1,
       R"({"trim":{"modules":{"vhs":{"macro":{"tapeWear":0.25,"noise":-0.1}},"grain":{"intensity":0.5}}},"mul":{"masterMix":0.75},"set":{"masterBlend":"screen"}})"},
      {"grain alone", {{"kn_grain", 0.5}}, 0, R"({"trim":{"modules":{"grain":{"intensity":0.5}}}})"},
      {"tiny trim dropped", {{"kn_dust", 0.0000005}}, 0, ""},
      {"small trim kept", {{"kn_dust", 0.000002}}, 0,
       R"({"trim":{"modules":{"film":{"macro":{"dust":2e-06}}}}})"},
      {"fields in table order, groups in group order",
       {{"kn_seek", 0.1}, {"kn_split", 0.2}, {"kn_leak", 0.3}, {"kn_jitter", 0.4},
        {"kn_signal", 0.5}},
       0,
       R"({"trim":{"modules":{"vhs":{"macro":{"signalQuality":0.5,"jitter":0.4}},"film":{"macro":{"lightLeak":0.3}},"glitch":{"macro":{"channelSplit":0.2,"seek":0.1}}}}})"},
      {"mix nearly one", {{"kn_mix", 0.9999995}}, 0, ""},
      {"mix just below", {{"kn_mix", 0.999998}}, 0, R"({"mul":{"masterMix":0.999998}})"},
      {"mix NaN not written", {{"kn_mix", nan}}, 0, ""},
      {"mix zero", {{"kn_mix", 0.0}}, 0, R"({"mul":{"masterMix":0}})"},
      {"trim NaN written", {{"kn_tear", nan}}, 0,
       R"({"trim":{"modules":{"glitch":{"macro":{"tear":nan}}}}})"},
      {"blend lighten", {}, 4, R"({"set":{"masterBlend":"lighten"}})"},
      {"blend beyond the list", {}, 5, ""},
      {"blend negative", {}, -1, ""},
  };
  for (const EditsCase& c : cases) {
    FakeParams params;
    // Assigned one by one so that the default Mix survives unless the case names it.
    for (const auto& [k, v] : c.doubles) params.doubles[k] = v;
    params.ints[kBlendParam] = c.blend;
    std::string got = buildEdits(params);
    // Selected by the case's name, so renaming that case would switch this step off. "mix NaN not
    // written" does not match.
    if (std::strstr(c.name, "NaN written") != nullptr) {
      // The C library may print the sign of a NaN.
      const auto at = got.find("-nan");
      // Removes only the minus, so "-nan" compares as "nan".
      if (at != std::string::npos) got.erase(at, 1);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(BuildEdits, ReadsMixThenTrimsThenBlend) {
  FakeParams params;
  buildEdits(params);
  // Mix, 22 trims and Blend. A trim whose group is missing from kGroups would never be read and
  // would lower this count.
  ASSERT_EQ(params.reads.size(), 24u);
  EXPECT_EQ(params.reads.front(), kMixParam);
  // buildEdits walks by group, so this also requires kTrims to list its trims in the order of
  // kGroups.
  for (std::size_t i = 0; i < std::size(kTrims); ++i) EXPECT_EQ(params.reads[i + 1], kTrims[i].param);
  EXPECT_EQ(params.reads.back(), kBlendParam);
}

// A factory preset holding the module each trim group reaches.
const char* preset_with(const std::string& module) {
  if (module == "film") return "35mm-fine";
  if (module == "glitch") return "rgb-tear";
  return "vhs-clean-sp";  // VHS and grain
}

// The trim's value in a recipe text: the first module of its type, inside "params" (and
// its "macro" block); nothing when the recipe has no such number.
std::optional<double> trimmed_value(const std::string& recipe, const Trim& t) {
  kinoro::json::Value root;
  std::string error;
  if (!kinoro::json::parse(recipe, root, error)) return std::nullopt;
  const kinoro::json::Value* modules = root.find("modules");
  if (modules == nullptr || !modules->is_array()) return std::nullopt;
  for (const kinoro::json::Value& m : modules->as_array()) {
    const kinoro::json::Value* type = m.find("type");
    // Modules of other types are passed over; the first match decides the result, even when it
    // lacks the field.
    if (type == nullptr || !type->is_string() || type->as_string() != t.module) continue;
    const kinoro::json::Value* params = m.find("params");
    // Macro trims sit one level deeper. A missing "macro" leaves params null, which the next line
    // handles.
    if (params != nullptr && t.isMacro) params = params->find("macro");
    const kinoro::json::Value* value = params != nullptr ? params->find(t.field) : nullptr;
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->as_double();
  }
  return std::nullopt;
}

// Asks the engine for a preset with edits and returns a copy, empty when it refuses. Empty edits
// go as NULL, as in build_recipe.
std::string recipe_text(const char* preset, const std::string& edits) {
  char* recipe = kn_recipe_from_preset(preset, edits.empty() ? nullptr : edits.c_str());
  // Copied before the release below, since the engine's buffer is gone afterwards.
  const std::string text = recipe != nullptr ? recipe : "";
  kn_string_free(recipe);
  return text;
}

// Every trim moves its own value of a preset that has the module, by the offset and
// limited to 0..1, as the engine applies a "trim" edit.
TEST(BuildEdits, EveryTrimMovesItsValueInAPresetWithTheModule) {
  for (const Trim& t : kTrims) {
    const char* preset = preset_with(t.module);
    const std::optional<double> before = trimmed_value(recipe_text(preset, ""), t);
    ASSERT_TRUE(before.has_value()) << t.param << " in " << preset;
    // Upward unless that would stop at 1.
    const double offset = *before <= 0.875 ? 0.125 : -0.125;
    FakeParams params;
    params.doubles[t.param] = offset;
    const std::string edits = buildEdits(params);
    const std::string recipe = recipe_text(preset, edits);
    ASSERT_FALSE(recipe.empty()) << t.param << ": " << kn_last_error();
    const std::optional<double> after = trimmed_value(recipe, t);
    ASSERT_TRUE(after.has_value()) << t.param;
    const float want = static_cast<float>(std::clamp(*before + offset, 0.0, 1.0));
    // Compared as floats, so differences finer than float precision do not fail the test.
    EXPECT_EQ(static_cast<float>(*after), want) << t.param << " in " << preset;
    // Guards against an edit that is accepted but has no effect.
    EXPECT_NE(*after, *before) << t.param;
  }
}

// Sends all trims, a mix and a blend in one document to each preset, including trims for modules
// the preset may lack. The blend name in the result shows that the "set" part arrived.
TEST(BuildEdits, TheEngineAcceptsEveryTrim) {
  FakeParams params;
  for (const Trim& t : kTrims) params.doubles[t.param] = 0.125;
  params.doubles[kMixParam] = 0.5;
  // Index 3 is the "multiply" looked for below.
  params.ints[kBlendParam] = 3;
  const std::string edits = buildEdits(params);
  for (const char* preset : {"vhs-clean-sp", "35mm-fine", "rgb-tear"}) {
    const std::string recipe = recipe_text(preset, edits);
    ASSERT_FALSE(recipe.empty()) << preset << ": " << kn_last_error();
    EXPECT_NE(recipe.find("\"multiply\""), std::string::npos) << preset;
  }
}

TEST(CacheKey, PresetOverlayAndEdits) {
  EXPECT_EQ(cache_key("vhs-clean-sp", "", ""), "vhs-clean-sp||");
  EXPECT_EQ(cache_key("a", "osd", "{}"), "a|osd|{}");
}

// An engine whose answers the test decides, counting every call.
struct FakeEngine {
  // EngineCalls holds plain function pointers, which cannot carry an object, so the counters and
  // switches are static.
  static inline int fromPreset = 0, addOverlay = 0, freed = 0;
  static inline std::vector<std::string> editsSeen;
  static inline bool refuseEdits = false, refusePreset = false, refuseOverlay = false;
  static inline const char* error = "плохие правки";

  static char* dup(const std::string& s) {
    // Allocated with malloc to match the free in string_free; the extra byte holds the terminator.
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }
  static char* from_preset(const char* id, const char* edits) {
    ++fromPreset;
    editsSeen.push_back(edits != nullptr ? edits : "<null>");
    // refuseEdits rejects only calls that carry edits, so the plain retry can still succeed;
    // refusePreset rejects both.
    if (refusePreset || (edits != nullptr && refuseEdits)) return nullptr;
    // The text records what was asked: "a" with edits {"x":1} gives R:a+{"x":1}, and add_overlay
    // appends +O: and the overlay.
    return dup(std::string("R:") + id + (edits != nullptr ? std::string("+") + edits : ""));
  }
  static char* add_overlay(const char* recipe, const char* overlay) {
    ++addOverlay;
    if (refuseOverlay) return nullptr;
    return dup(std::string(recipe) + "+O:" + overlay);
  }
  static const char* last_error() { return error; }
  static void string_free(char* s) {
    // NULL is not counted, so freed equals the number of texts really released.
    if (s != nullptr) ++freed;
    std::free(s);
  }
  static void reset() {
    fromPreset = addOverlay = freed = 0;
    editsSeen.clear();
    refuseEdits = refusePreset = refuseOverlay = false;
  }
};

const EngineCalls kFake = {FakeEngine::from_preset, FakeEngine::add_overlay,
                           FakeEngine::last_error, FakeEngine::string_free};

TEST(RecipeCache, EngineCalledOncePerDistinctParameterSet) {
  FakeEngine::reset();
  InstanceData cache;
  EXPECT_EQ(lookup_recipe(&cache, "a", "", "", kFake), "R:a");
  EXPECT_EQ(lookup_recipe(&cache, "a", "", "", kFake), "R:a");
  EXPECT_EQ(FakeEngine::fromPreset, 1);
  EXPECT_EQ(FakeEngine::editsSeen[0], "<null>");  // empty edits go as NULL
  EXPECT_EQ(cache.key, "a||");

  // Changing the edits or the overlay changes the key, so each asks the engine anew; the repeated
  // last call is answered from the cache.
  EXPECT_EQ(lookup_recipe(&cache, "a", "", "{\"x\":1}", kFake), "R:a+{\"x\":1}");
  EXPECT_EQ(lookup_recipe(&cache, "a", "osd", "{\"x\":1}", kFake), "R:a+{\"x\":1}+O:osd");
  EXPECT_EQ(lookup_recipe(&cache, "a", "osd", "{\"x\":1}", kFake), "R:a+{\"x\":1}+O:osd");
  EXPECT_EQ(FakeEngine::fromPreset, 3);
  EXPECT_EQ(FakeEngine::addOverlay, 1);
  // Three final recipes, plus the text without the overlay that was replaced in the third.
  EXPECT_EQ(FakeEngine::freed, 4);  // every engine text released, the replaced one too
}

TEST(RecipeCache, RefusedOverlayLeavesTheRecipeWithoutIt) {
  FakeEngine::reset();
  FakeEngine::refuseOverlay = true;
  InstanceData cache;
  EXPECT_EQ(lookup_recipe(&cache, "a", "osd", "", kFake), "R:a");
  // Kept under the full key, so the refused overlay is not tried again while the parameters stay
  // the same.
  EXPECT_EQ(cache.key, "a|osd|");
}

TEST(RecipeCache, RejectedEditsFallBackToThePlainPresetUnderTheFullKey) {
  FakeEngine::reset();
  FakeEngine::refuseEdits = true;
  InstanceData cache;
  // The fallback calls from_preset directly and never reaches add_overlay.
  EXPECT_EQ(lookup_recipe(&cache, "a", "osd", "{bad", kFake), "R:a");  // no overlay either
  EXPECT_EQ(cache.key, "a|osd|{bad");
  EXPECT_EQ(FakeEngine::fromPreset, 2);
  EXPECT_EQ(FakeEngine::addOverlay, 0);
  EXPECT_EQ(lookup_recipe(&cache, "a", "osd", "{bad", kFake), "R:a");
  EXPECT_EQ(FakeEngine::fromPreset, 2);  // later frames reuse the fallback
}

TEST(RecipeCache, BothAttemptsFailingKeepThePreviousRecipeAndRetryEveryFrame) {
  FakeEngine::reset();
  InstanceData cache;
  EXPECT_EQ(lookup_recipe(&cache, "a", "", "", kFake), "R:a");
  FakeEngine::refusePreset = true;
  // The new preset fails, yet the caller still gets the recipe of the old one.
  EXPECT_EQ(lookup_recipe(&cache, "zz", "", "", kFake), "R:a");
  EXPECT_EQ(cache.key, "a||");
  EXPECT_EQ(lookup_recipe(&cache, "zz", "", "", kFake), "R:a");
  // One call for "a", then two attempts in each of the two failing lookups. The retry happens even
  // though the edits were empty.
  EXPECT_EQ(FakeEngine::fromPreset, 5);

  // A fresh cache has no earlier recipe to fall back on.
  InstanceData empty;
  EXPECT_EQ(lookup_recipe(&empty, "zz", "", "", kFake), "");
}

TEST(RecipeCache, WithoutInstanceDataEveryFrameAsksTheEngine) {
  FakeEngine::reset();
  // Equal calls both reach the engine, as nothing is stored between them.
  EXPECT_EQ(lookup_recipe(nullptr, "a", "osd", "", kFake), "R:a+O:osd");
  EXPECT_EQ(lookup_recipe(nullptr, "a", "osd", "", kFake), "R:a+O:osd");
  EXPECT_EQ(FakeEngine::fromPreset, 2);
  FakeEngine::refuseEdits = true;
  EXPECT_EQ(lookup_recipe(nullptr, "a", "", "{bad", kFake), "");  // no retry without a cache
  EXPECT_EQ(FakeEngine::fromPreset, 3);
}

TEST(RecipeCache, RealEngineRecipeWithOverlay) {
  char* index = kn_preset_index();
  ASSERT_NE(index, nullptr);
  std::string text(index);
  kn_string_free(index);
  // The first overlay preset of the index.
  std::string overlay;
  // Walks the index line by line and stops at the first match. A last line without a newline ends
  // at the end of the text, and pos then moves past it.
  for (std::size_t pos = 0; pos < text.size() && overlay.empty();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    // Eight is the length of the tab and "overlay"; the id is what stands before the line's first
    // tab.
    if (line.size() > 8 && line.compare(line.size() - 8, 8, "\toverlay") == 0) {
      overlay = line.substr(0, line.find('\t'));
    }
    pos = end + 1;
  }
  ASSERT_FALSE(overlay.empty());
  InstanceData cache;
  // No engine is passed, so the default kEngineCalls is used.
  const std::string recipe = lookup_recipe(&cache, "original", overlay, "");
  EXPECT_NE(recipe.find("\"overlay\""), std::string::npos);
  EXPECT_EQ(lookup_recipe(&cache, "nope", "", ""), recipe);  // unknown preset: previous kept
}

}  // namespace
}  // namespace obvara
