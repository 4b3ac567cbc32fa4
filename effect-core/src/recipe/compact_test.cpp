// The compact list writer: the canonical recipe objects without layout whitespace.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kinoro/recipe/presets.h"
#include "kinoro/recipe/recipe.h"
#include "kinoro/recipe/writer.h"
#include "squeeze_text.h"

namespace kinoro {

namespace {

// A module entry at its defaults around the given parameters.
recipe::Module entry(recipe::ModuleParams params) {
  // Everything but the parameters keeps Module's own defaults, which the expected text in
  // ElementsReadBack spells out: enabled true, amount 1.0, solo false and an empty locked list.
  recipe::Module m;
  // The alternative held by the variant decides the "type" name written, so passing a FinishParams
  // is enough to get a "finish" entry.
  m.params = std::move(params);
  return m;
}

using recipe::Recipe;

// Preset 0 in its canonical compact form: every key of every record, in declaration
// order, although its stored text names only a few and gives the source format last.
constexpr std::string_view kPreset0 =
    R"({"schemaVersion":1,"id":"vhs-clean-sp","name":"VHS Clean SP","category":"vhs",)"
    R"("description":"Чистая бытовая запись на SP: полоса яркости под 3 МГц — верхняя точка из всех замеренных плёнок. Лёгкий подтёк цвета,)"
    R"( переключение головок и шум едва заметны.",)"
    R"("descriptionEn":"Clean consumer SP recording: luma bandwidth close to 3 MHz — the highest of every tape measured. A slight colour bleed; head switching and noise barely there.",)"
    R"("author":"factory","sourceAttribution":[],"seed":1337,"basicTone":{"exposure":0.0,)"
    R"("contrast":0.0,"highlights":0.0,"shadows":0.0,"whites":0.0,"blacks":0.0,)"
    R"("contrastPivot":0.5},"sourceFormat":{"lines":480,"tvLines":240,"amount":1.0},)"
    R"("modules":[{"type":"vhs","params":{"macro":{"signalQuality":1.0,"colorBleed":0.2,)"
    R"("tapeWear":0.08,"tracking":0.05,"noise":0.08,"jitter":0.08,"dropouts":0.02,)"
    R"("scanlines":0.12,"noiseBalance":0.3,"snow":0.5},"advanced":{"standard":null,)"
    R"("tapeSpeed":"sp","lumaCutHz":null,"chromaCutHz":null,"lumaSmear":null,"ghosting":null,)"
    R"("vHold":null,"vHoldSpeed":null,"vHoldBar":null,"edgeWaveTop":null,"edgeWaveMiddle":null,)"
    R"("edgeWaveBottom":null,"ghostOffset":null,"sharpenIntensity":null,)"
    R"("ringingFrequency":null,"ringingPower":null,"ringingIntensity":null,"dotCrawl":null,)"
    R"("scanlineStrength":null,"interlace":null,"chromaDelayUs":null,)"
    R"("chromaVerticalBlend":null,"chromaPhaseNoise":null,"chromaPhaseError":null,)"
    R"("chromaLoss":null,"saturationLoss":null,"lineHueDrift":null,"headSwitchHeight":null,)"
    R"("headSwitchOffset":null,"headSwitchShift":null,"headSwitchMidLine":null,)"
    R"("headSwitchJitter":null,"trackingHeight":null,"trackingWave":null,"trackingSnow":null,)"
    R"("trackingNoise":null,"edgeWaveIntensity":null,"edgeWaveSpeed":null,)"
    R"("edgeWaveFrequency":null,"edgeWaveDetail":null,"dropoutProbability":null,)"
    R"("dropoutLength":null,"dropoutThickness":null,"dropoutSoftness":null,)"
    R"("verticalJitter":null,"compositeNoise":null,"lumaNoise":null,"chromaNoise":null,)"
    R"("snowIntensity":null,"snowAnisotropy":null,"noiseDetail":null,"noiseBlacks":null,)"
    R"("noiseShadows":null,"noiseMids":null,"noiseHighlights":null,"noiseWhites":null},)"
    R"("seed":1337,"condition":{"amount":0.0,"periodSeconds":12.0}},"enabled":true,)"
    R"("amount":1.0,"solo":false,"locked":[]},{"type":"grain","params":{"intensity":0.019,)"
    R"("scale":0.55,"distribution":"gaussian","shape":"round","roughness":0.5,"octaves":1,)"
    R"("anisotropy":0.0,"angle":0.0,"monochrome":0.9,"channelCorrelation":0.0,)"
    R"("perChannelIntensity":[1.0,1.0,1.0],"perChannelSize":[1.0,1.0,1.0],"shadowAmount":0.75,)"
    R"("midtoneAmount":0.7,"highlightAmount":0.3,"placement":"everywhere","customLow":0.0,)"
    R"("customHigh":1.0,"customSoftness":0.25,"customInvert":false,"blend":"softLight",)"
    R"("seed":1337,"scaleWithImage":true,"holdFrames":1,"temporalSpeed":1.0},"enabled":true,)"
    R"("amount":1.0,"solo":false,"locked":[]},{"type":"finish","params":{"vignette":0.08,)"
    R"("vignetteRadius":0.65,"vignetteSoftness":0.55,"fade":0.0,"saturation":0.98,)"
    R"("shadowTint":[1.0,1.0,1.0],"midtoneTint":[1.0,1.0,1.0],"highlightTint":[1.0,1.0,1.0],)"
    R"("tintAmount":0.0},"enabled":true,"amount":1.0,"solo":false,"locked":[]}],)"
    R"("audio":{"macro":{"bandwidth":0.55,"hiss":0.22,"wowFlutter":0.18,"saturation":0.3,)"
    R"("agc":0.1,"dropouts":0.04,"hum":0.15,"stereoWidth":0.0},"advanced":{"lowCutHz":null,)"
    R"("highCutHz":null,"hissLevel":null,"modulationNoise":null,"wowDepth":null,)"
    R"("wowRateHz":null,"flutterDepth":null,"flutterRateHz":null,"drive":null,"agcTarget":null,)"
    R"("agcAttackMs":null,"agcReleaseMs":null,"dropoutRate":null,"dropoutMs":null,"humHz":null,)"
    R"("humLevel":null},"seed":1337,"amount":1.0,"enabled":true},"masterMix":1.0,)"
    R"("masterBlend":"normal","readOnly":true})";

using recipe::testing::squeeze;

// With no recipes the writer opens and closes the array with nothing between, so the result is two
// brackets and not an empty string.
TEST(CompactList, EmptyList) { EXPECT_EQ(recipe::recipes_to_compact_json({}), "[]"); }

// Checks the preset list twice: its start against the literal above, which fixes key order and
// number format, and then the whole text against the pretty writer.
TEST(CompactList, FactoryPresetsFormOneLineStartingWithPresetZero) {
  const std::vector<Recipe> list = presets::factory_presets();
  const std::string text = recipe::recipes_to_compact_json(list);
  // A newline inside a string value is written as the escape \n, so a raw newline could only come
  // from layout.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The 2 covers the opening "[" and the "," after the first element. The comma also shows that a
  // second preset follows, since a list of one would have "]" there. substr cuts at the end of a
  // shorter text, so that case fails the comparison and does not throw.
  EXPECT_EQ(text.substr(0, kPreset0.size() + 2), "[" + std::string(kPreset0) + ",");
  EXPECT_EQ(text.back(), ']');

  // The list is the elements side by side, each the squeezed pretty text.
  std::string joined = "[";
  // Builds the expected list by hand from single recipes, so the separators and brackets of the
  // list writer are checked against something it did not produce.
  for (const Recipe& r : list) {
    // The size is 1 only while joined holds just "[", so the first element gets no comma and each
    // later one gets exactly one.
    if (joined.size() > 1) joined += ',';
    joined += squeeze(r.to_json());
  }
  joined += ']';
  // This reaches the presets after the first, which the literal does not cover. A field written
  // differently by the compact and the pretty path shows up here.
  EXPECT_EQ(text, joined);
}

// Writes two recipes, one filled with the awkward cases (escapes, a fill, events two levels deep,
// a module) and one neutral. The text is compared as a whole, then by fragments, and the first
// element is read back.
TEST(CompactList, ElementsReadBack) {
  Recipe a;
  // The newline and the quotes must be escaped, the dash and the Cyrillic letters must pass
  // through unescaped, and the spaces must survive although layout whitespace is dropped.
  a.description = "line one\nline \"two\" — ёж";
  // None of 0.1, 0.2 and 0.3 is exact in binary, so the equality after reading back holds only if
  // the digits written restore the very same floats.
  a.fill = recipe::Fill{{0.1f, 0.2f, 0.3f}, 0.5f};
  Recipe event;
  event.id = "outer";
  Recipe inner;
  inner.id = "inner";
  // push_back copies, so the nesting is built from the inside out: inner goes into event before
  // event goes into a. A change made to event after that would not reach a.
  event.events.push_back(inner);
  a.events.push_back(event);
  finish::FinishParams f;
  // These two floats must appear as 0.08 and 0.98. Widened to double, 0.98f is about 0.98000002,
  // so a writer that printed the double's digits would fail the fragment check below.
  f.vignette = 0.08f;
  f.saturation = 0.98f;
  a.modules.push_back(entry(f));
  const Recipe b = presets::neutral();

  const std::string text = recipe::recipes_to_compact_json(std::vector<Recipe>{a, b});
  // Covers every key of both recipes, the fill included, which no fragment below looks for. The
  // fragments then fix the exact spelling, which this comparison would miss if both writers
  // changed alike.
  EXPECT_EQ(text, "[" + squeeze(a.to_json()) + "," + squeeze(b.to_json()) + "]");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"("description":"line one\nline \"two\" — ёж")"), std::string::npos);
  // Only the vignette and the saturation were set on this entry. The remaining values are the
  // defaults, which are written out and not left out.
  EXPECT_NE(text.find(
                R"({"type":"finish","params":{"vignette":0.08,"vignetteRadius":0.65,)"
                R"("vignetteSoftness":0.55,"fade":0.0,"saturation":0.98,"shadowTint":[1.0,1.0,1.0],)"
                R"("midtoneTint":[1.0,1.0,1.0],"highlightTint":[1.0,1.0,1.0],"tintAmount":0.0},)"
                R"("enabled":true,"amount":1.0,"solo":false,"locked":[]})"),
            std::string::npos);
  // The nested event stands just before the event's own "readOnly".
  EXPECT_NE(text.find(R"("events":[{"schemaVersion":1,"id":"inner",)"), std::string::npos);
  // Read from the left: the first "readOnly" closes inner and the event's list, the second closes
  // the event and a's list, and the third closes a itself, with the comma before b. Any key
  // written between "events" and "readOnly" would break the match.
  EXPECT_NE(text.find(R"("readOnly":false}],"readOnly":false}],"readOnly":false},)"),
            std::string::npos);

  // Each element reads back to the recipe written.
  const std::string first = squeeze(a.to_json());
  // from_json takes one recipe object and not a list, so the text read is the squeezed form of a,
  // already shown above to be the list's first element.
  Recipe back;
  recipe::RecipeError error;
  // A failed read ends the test here, since comparing a recipe that was not read would only add a
  // misleading second failure.
  ASSERT_TRUE(Recipe::from_json(first, back, error)) << error.display();
  // The comparison takes in the description with its escapes, the floats and both levels of
  // events.
  EXPECT_EQ(back, a);
}

// Module entries at their defaults: every key of the type in order, unset values null.
TEST(CompactList, DefaultModuleEntries) {
  // Each pair is a type name and the full entry expected for it. Entries of vhs, grain and finish
  // are spelled out in preset 0's text instead.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"camcorder",
       R"({"type":"camcorder","params":{"macro":{"sensorSmear":0.0,"sharpening":0.0,)"
       R"("chromaDetail":1.0,"noise":0.0,"lens":0.0,"videoGamma":0.0,"autoExposure":0.0,)"
       R"("whiteBalance":0.0},"advanced":{"sensor":null,"subsampling":null,"smearStrength":null,)"
       R"("smearThreshold":null,"smearDecay":null,"sharpenRadius":null,"sharpenAmount":null,)"
       R"("sharpenHalo":null,"chromaticAberration":null,"cornerSoftness":null,"kneePoint":null,)"
       R"("kneeStrength":null,"blackCrush":null,"noiseLuma":null,"noiseChroma":null,)"
       R"("noiseShadowBias":null,"saturation":null,"moire":null,"registrationError":null,)"
       R"("aeDepth":null,"aeSpeed":null,"wbDepth":null,"wbSpeed":null},"seed":2003},)"
       R"("enabled":true,"amount":1.0,"solo":false,"locked":[]})"},
      {"film",
       R"({"type":"film","params":{"macro":{"halation":0.0,"bloom":0.0,"dust":0.0,)"
       R"("scratches":0.0,"lightLeak":0.0,"gateWeave":0.0,"softness":0.0,"flicker":0.0},)"
       R"("advanced":{"halationThreshold":null,"halationRadius":null,"halationWarmth":null,)"
       R"("bloomThreshold":null,"bloomRadius":null,"dustDensity":null,"dustSize":null,)"
       R"("scratchCount":null,"scratchWidth":null,"scratchDrift":null,"leakHue":null,)"
       R"("leakSoftness":null,"weaveAmount":null,"weaveSpeed":null,"softnessRadius":null,)"
       R"("flickerDepth":null},"seed":35},"enabled":true,"amount":1.0,"solo":false,"locked":[]})"},
      {"glitch",
       R"({"type":"glitch","params":{"macro":{"channelSplit":0.0,"sliceDisplace":0.0,)"
       R"("blockDisplace":0.0,"tear":0.0,"pixelSort":0.0,"posterize":0.0,"compression":0.0,)"
       R"("echo":0.0,"strobe":0.0,"seek":0.0},"advanced":{"splitAmount":null,)"
       R"("splitVertical":null,"sliceCount":null,"sliceHeight":null,"sliceShift":null,)"
       R"("blockCount":null,"blockSize":null,"blockShift":null,"tearShift":null,)"
       R"("sortThreshold":null,"sortLength":null,"posterizeLevels":null,"compressionBlock":null,)"
       R"("compressionStrength":null,"echoOffset":null,"lumaMaskLow":null,"lumaMaskHigh":null,)"
       R"("strobeHz":null,"strobeRandom":null,"strobeDuty":null,"seekBands":null,)"
       R"("seekHeight":null,"seekSpeed":null,"seekShift":null,"seekRainbow":null},"seed":4041},)"
       R"("enabled":true,"amount":1.0,"solo":false,"locked":[]})"},
      {"overlay",
       R"({"type":"overlay","params":{"burnedIn":true,"rec":0.0,"recBlinkHz":1.0,)"
       R"("recCorner":"topRight","counter":0.0,"counterCorner":"topLeft","counterStart":0.0,)"
       R"("counterFrames":false,"datestamp":0.0,"datestampCorner":"bottomRight","date":"",)"
       R"("time":"","battery":0.0,"batteryCorner":"topLeft","batteryLevel":0.6,"brackets":0.0,)"
       R"("label":"","labelCorner":"bottomLeft","scale":0.03,"opacity":1.0,"margin":0.045,)"
       R"("tint":[1.0,1.0,1.0],"shadow":0.55},"enabled":true,"amount":1.0,"solo":false,)"
       R"("locked":[]})"},
  };
  // The cases share one body, so a type is added by adding its pair to the table.
  for (const auto& [type, expected] : cases) {
    Recipe r;
    recipe::RecipeError error;
    // The parameters are an empty object and the entry's other members are absent, so every value
    // in the expected text comes from the defaults left in place by the reader.
    ASSERT_TRUE(Recipe::from_json(R"({"schemaVersion":1,"id":"m","name":"M","modules":[{"type":")" +
                                      std::string(type) + R"(","params":{}}]})",
                                  r, error))
        << error.display();
    const std::string text = recipe::recipes_to_compact_json(std::vector<Recipe>{r});
    // The search text includes the list's opening bracket and the "audio" key after it, so the
    // entry must be the only one and must match from end to end. A bare search for the entry would
    // accept extra modules around it.
    EXPECT_NE(text.find(R"("modules":[)" + std::string(expected) + R"(],"audio":)"),
              std::string::npos)
        << type << "\n" << text;
  }
}

}  // namespace

}  // namespace kinoro
