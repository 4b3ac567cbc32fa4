// Recipe::to_value: the canonical key tree as an in-memory value, numbers in their kinds.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "kinoro/json/write.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro {

namespace {

// A module entry at its defaults around the given parameters.
recipe::Module entry(recipe::ModuleParams params) {
  recipe::Module m;
  m.params = std::move(params);
  return m;
}

using json::Kind;
using recipe::Recipe;

// A missing key fails the test with its name but does not stop it: the caller gets a shared
// default value instead of a null dereference, so nested calls can go on. The static keeps that
// fallback alive after the return. A found reference points into v, so v must outlive it.
const json::Value& at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  EXPECT_NE(found, nullptr) << key;
  static const json::Value kNull;
  return found ? *found : kNull;
}

// Goes through compact text, so a tree is checked as a reader would meet it. A failed read is
// recorded with the reader's message, and the recipe is still returned for the caller's own
// checks.
Recipe read_back(const json::Value& v) {
  Recipe r;
  recipe::RecipeError error;
  EXPECT_TRUE(Recipe::from_json(json::to_compact_text(v), r, error)) << error.display();
  return r;
}

TEST(RecipeToValue, NeutralRecipe) {
  const json::Value v = presets::neutral().to_value();
  ASSERT_TRUE(v.is_object());
  EXPECT_EQ(at(v, "modules"), json::Value::array());
  EXPECT_EQ(at(v, "sourceAttribution"), json::Value::array());
  EXPECT_EQ(at(v, "category"), json::Value::string("user"));
  EXPECT_EQ(at(v, "readOnly"), json::Value::boolean(true));
  EXPECT_EQ(at(v, "seed"), json::Value::uint(1337));
  EXPECT_EQ(at(v, "masterMix"), json::Value::number(1.0));
  // Unset optional records and an empty event list leave their key out entirely, while empty
  // modules and sourceAttribution stay as empty arrays.
  for (std::string_view absent : {"sourceFormat", "fill", "timeWindow", "stutter", "events"}) {
    EXPECT_EQ(v.find(absent), nullptr) << absent;
  }
  // The exact count catches a key added to the recipe but not listed here; a new always-written
  // key must raise it.
  EXPECT_EQ(v.as_object().size(), 15u);
  EXPECT_EQ(at(at(v, "audio"), "advanced").as_object().size(), 16u);
  // An unset override keeps its key and holds null.
  EXPECT_EQ(at(at(at(v, "audio"), "advanced"), "lowCutHz"), json::Value::null());
}

TEST(RecipeToValue, ModuleEntriesCarryEveryKey) {
  Recipe r;
  r.modules.push_back(entry(vhs::VhsParams{}));
  r.timeWindow = recipe::TimeWindow{};
  const json::Value v = r.to_value();
  EXPECT_NE(v.find("timeWindow"), nullptr);
  EXPECT_EQ(v.find("stutter"), nullptr);
  // This local hides the entry() helper for the rest of the test, so modules have to be built
  // before it.
  const json::Value& entry = at(v, "modules").as_array().at(0);
  EXPECT_EQ(at(entry, "type"), json::Value::string("vhs"));
  EXPECT_EQ(at(entry, "locked"), json::Value::array());
  EXPECT_EQ(at(entry, "enabled"), json::Value::boolean(true));
  const json::Value& advanced = at(at(entry, "params"), "advanced");
  EXPECT_EQ(advanced.as_object().size(), 56u);
  // Default parameters set no override, so a non-null value here means a default leaked into the
  // output.
  for (const auto& [key, value] : advanced.as_object()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_NE(advanced.find("standard"), nullptr);
  EXPECT_NE(advanced.find("tapeSpeed"), nullptr);
}

TEST(RecipeToValue, CountsAreUnsignedIntegersEvenAtZero) {
  Recipe r;
  r.schemaVersion = 1;
  r.seed = 0;
  r.sourceFormat = recipe::SourceFormat{0, 0, 1.0f};
  vhs::VhsParams v;
  v.seed = 0;
  v.advanced.edgeWaveDetail = 0u;
  // The largest u32; passing through a signed 32-bit integer would turn it into -1.
  v.advanced.noiseDetail = 4294967295u;
  noise::NoiseLayer g;
  g.octaves = 0;
  g.holdFrames = 0;
  r.modules = {entry(v), entry(g)};
  const json::Value val = r.to_value();
  EXPECT_EQ(at(val, "schemaVersion"), json::Value::uint(1));
  EXPECT_EQ(at(val, "seed"), json::Value::uint(0));
  EXPECT_EQ(at(at(val, "sourceFormat"), "lines"), json::Value::uint(0));
  EXPECT_EQ(at(at(val, "sourceFormat"), "tvLines"), json::Value::uint(0));
  const json::Value& vp = at(at(val, "modules").as_array().at(0), "params");
  EXPECT_EQ(at(vp, "seed"), json::Value::uint(0));
  EXPECT_EQ(at(at(vp, "advanced"), "edgeWaveDetail"), json::Value::uint(0));
  EXPECT_EQ(at(at(vp, "advanced"), "noiseDetail"), json::Value::uint(4294967295u));
  const json::Value& gp = at(at(val, "modules").as_array().at(1), "params");
  EXPECT_EQ(at(gp, "octaves"), json::Value::uint(0));
  EXPECT_EQ(at(gp, "holdFrames"), json::Value::uint(0));
  // This seed was left alone, so its default shows that the zeros above come from the assignments.
  EXPECT_EQ(at(gp, "seed"), json::Value::uint(1337));
}

TEST(RecipeToValue, FloatsAreTheirExactDoubles) {
  Recipe r;
  r.masterMix = 0.1f;
  r.fill = recipe::Fill{{1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}, 1.0f};
  r.audio.advanced.drive = std::numeric_limits<float>::infinity();
  r.audio.advanced.humHz = std::numeric_limits<float>::quiet_NaN();
  r.basicTone.exposure = -std::numeric_limits<float>::infinity();
  const json::Value v = r.to_value();
  ASSERT_EQ(at(v, "masterMix").kind(), Kind::Float);
  // 0.1f is not the double 0.1: widening keeps the float's exact value, whereas a detour through
  // short decimal text would give 0.1 and fail.
  EXPECT_EQ(at(v, "masterMix").as_float(), 0.100000001490116119384765625);
  const auto& color = at(at(v, "fill"), "color").as_array();
  ASSERT_EQ(color.size(), 3u);
  EXPECT_EQ(color[0], json::Value::number(1.0));
  // Only the sign bit can tell here, since -0.0 == 0.0.
  EXPECT_TRUE(std::signbit(color[1].as_float()));
  EXPECT_TRUE(color[2].is_null());
  // Infinities become 1e39 so that they read back; NaN becomes null.
  EXPECT_EQ(at(at(at(v, "audio"), "advanced"), "drive"), json::Value::number(1e39));
  EXPECT_TRUE(at(at(at(v, "audio"), "advanced"), "humHz").is_null());
  EXPECT_EQ(at(at(v, "basicTone"), "exposure"), json::Value::number(-1e39));

  // A NaN in a plain number gives null, which does not read back; without it the rest does.
  r.fill->color[2] = 0.5f;
  const Recipe back = read_back(r.to_value());
  EXPECT_EQ(back.audio.advanced.drive, std::numeric_limits<float>::infinity());
  // The NaN override comes back unset, so the two recipes differ and the fields are compared one
  // by one.
  EXPECT_FALSE(back.audio.advanced.humHz.has_value());
  EXPECT_EQ(back.basicTone.exposure, -std::numeric_limits<float>::infinity());
}

TEST(RecipeToValue, PrintedAndReadBackGivesTheSameBits) {
  Recipe r;
  r.masterMix = std::numeric_limits<float>::denorm_min();
  r.basicTone.contrast = -0.0f;
  r.basicTone.exposure = 0.1f;
  r.basicTone.whites = std::numeric_limits<float>::max();
  // 2^24 + 1 has no float of its own; the literal is already 16777216 when stored.
  r.basicTone.blacks = 16777217.0f;
  r.stutter = recipe::Stutter{1.0f / 3.0f, 2.5e-38f};
  Recipe event;
  event.id = "e";
  // An event keeps its own version through the round trip, even one that differs from the outer
  // recipe's.
  event.schemaVersion = 7;
  r.events.push_back(event);
  const Recipe back = read_back(r.to_value());
  // Bits are compared because == would accept a zero of the other sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(back.masterMix),
            std::bit_cast<std::uint32_t>(r.masterMix));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(back.basicTone.contrast),
            std::bit_cast<std::uint32_t>(-0.0f));
  EXPECT_EQ(back, r);
  EXPECT_EQ(back.to_json(), r.to_json());
}

TEST(RecipeToValue, EveryPresetRoundTrips) {
  for (const Recipe& r : presets::factory_presets()) {
    SCOPED_TRACE(r.id);
    const json::Value v = r.to_value();
    // A second build must give an equal tree, so the result depends on the recipe alone.
    EXPECT_EQ(v, r.to_value());
    const Recipe back = read_back(v);
    EXPECT_EQ(back, r);
    // The text also shows a zero that changed sign, which float equality would let pass.
    EXPECT_EQ(back.to_json(), r.to_json());
  }
}

}  // namespace

}  // namespace kinoro
