// Every factory preset of the engine reads into the application's recipe and goes back
// to the engine as text it reads, keeping every key the application holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinoro.h"
#include "kinoro/app/recipe.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/value.h"
#include "kinoro/json/write.h"

namespace kinoro::app {
namespace {

struct EngineText {
  std::unique_ptr<char, decltype(&kn_string_free)> owned;
  explicit EngineText(char* text) : owned(text, &kn_string_free) {}
  bool ok() const { return owned != nullptr; }
  std::string str() const { return owned ? std::string(owned.get()) : std::string(); }
};

// The engine's own form of a recipe text.
std::string normalized(const std::string& text) {
  EngineText out(kn_normalize_recipe_json(text.c_str()));
  EXPECT_TRUE(out.ok()) << (kn_last_error() ? kn_last_error() : "") << "\n" << text;
  return out.str();
}

void erase(json::Value* object, std::initializer_list<const char*> keys) {
  if (object == nullptr || !object->is_object()) return;
  for (const char* key : keys) object->as_object().erase(key);
}

// The engine's document without the keys the application does not hold, so that the
// engine fills them with its defaults exactly as it does for the application's text.
void dropKeysTheApplicationLacks(json::Value& recipe) {
  erase(&recipe, {"sourceAttribution"});
  if (json::Value* modules = recipe.find("modules")) {
    for (json::Value& module : modules->as_array()) {
      const std::string type = module.find("type")->as_string();
      json::Value* params = module.find("params");
      if (type == "vhs") {
        erase(params->find("advanced"),
              {"standard", "ringingFrequency", "ringingPower", "chromaVerticalBlend",
               "chromaLoss", "headSwitchOffset", "headSwitchMidLine", "headSwitchJitter",
               "trackingNoise", "edgeWaveSpeed", "edgeWaveFrequency", "edgeWaveDetail",
               "dropoutThickness", "dropoutSoftness", "snowAnisotropy", "noiseDetail"});
      } else if (type == "film") {
        erase(params, {"advanced"});
      } else if (type == "glitch") {
        erase(params->find("advanced"),
              {"splitAmount", "splitVertical", "sliceCount", "sliceHeight", "sliceShift",
               "blockCount", "blockSize", "blockShift", "tearShift", "sortThreshold",
               "sortLength", "posterizeLevels", "compressionBlock", "compressionStrength",
               "echoOffset", "lumaMaskLow", "lumaMaskHigh"});
      } else if (type == "grain") {
        erase(params, {"perChannelIntensity", "perChannelSize"});
      }
    }
  }
  if (json::Value* events = recipe.find("events")) {
    for (json::Value& event : events->as_array()) dropKeysTheApplicationLacks(event);
  }
}

TEST(FactoryPresets, RoundTripThroughTheEngine) {
  EngineText list(kn_factory_presets_json());
  ASSERT_TRUE(list.ok());

  std::vector<Recipe> presets;
  CodingError error;
  ASSERT_TRUE(Recipe::listFromJson(list.str(), presets, error)) << error.message();
  ASSERT_EQ(presets.size(), 46u);

  json::Value documents;
  std::string parseError;
  ASSERT_TRUE(json::parse(list.str(), documents, parseError)) << parseError;

  for (std::size_t i = 0; i < presets.size(); ++i) {
    const Recipe& preset = presets[i];
    SCOPED_TRACE(preset.id);
    EXPECT_TRUE(preset.readOnly);
    EXPECT_FALSE(preset.modules.empty() && preset.id != "original");

    const std::string text = preset.json();
    ASSERT_NE(text, "{}");
    const std::string engineForm = normalized(text);

    // Everything the application holds comes back from the engine unchanged.
    Recipe back;
    ASSERT_TRUE(Recipe::fromJson(engineForm, back, error)) << error.message();
    EXPECT_TRUE(back == preset);

    // And the engine sees the same recipe as its own, but for the keys the application
    // does not hold.
    json::Value original = documents.as_array()[i];
    dropKeysTheApplicationLacks(original);
    EXPECT_EQ(engineForm, normalized(json::to_compact_text(original)));
  }
}

}  // namespace
}  // namespace kinoro::app
