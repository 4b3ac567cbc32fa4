// The plug-in bundle driven through a host of our own: loading, description, instances,
// identity and rendering, compared with the engine's own frame call.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kinoro.h"
#include "test_host.h"

namespace {

using testhost::Effect;
using testhost::Image;
using testhost::Prop;
using testhost::PropSet;

// Drives the plug-in as a host would and checks its pixels against frames the tests work out by
// calling the engine directly. In a typical test new_instance() describes and creates an effect on
// the one shared host(), source_image() and output_image() build the pictures, attach() hangs them
// on the clips, and after the render differences() compares the output with engine_output() for
// the same recipe, frame and rate. The host outlives each test, so a test that alters its state
// has to load it again before it ends. Output pictures start out filled with a marker byte, which
// shows where the plug-in wrote.
const char* const kFloat = "OfxBitDepthFloat";
const char* const kShort = "OfxBitDepthShort";
const char* const kByte = "OfxBitDepthByte";
const char* const kRGBA = "OfxImageComponentRGBA";
const char* const kRGB = "OfxImageComponentRGB";
const char* const kAlpha = "OfxImageComponentAlpha";
const char* const kPremultiplied = "OfxImageAlphaPremultiplied";

// The one host of this process, with the bundle opened and loaded.
testhost::Host& host() {
  // The initialiser of a local static runs once even when several threads arrive together, so
  // render threads may call host() freely. The object is not deleted, so no destructor runs at
  // exit while the bundle may still be in use.
  static testhost::Host* h = [] {
    auto* created = new testhost::Host();
    // A fatal assertion can't be used in a function that returns a value, so a failed open or load
    // is only recorded and the tests carry on with the host as it stands.
    if (!created->open()) ADD_FAILURE() << created->error;
    EXPECT_EQ(created->load(), kOfxStatOK);
    return created;
  }();
  return *h;
}

// Takes over a string the engine allocated: the text is copied first and then handed back to the
// engine's own release call, so the raw pointer is dead afterwards. Null becomes an empty string,
// which recipe_for() reports as a failure.
std::string take(char* text) {
  std::string s = text != nullptr ? text : "";
  kn_string_free(text);
  return s;
}

// The engine's index split as the plug-in offers it: non-overlay ids after the bypass.
struct Ids {
  // A position in these lists is the value of the matching choice parameter, so presets and
  // presetLabels must grow together and keep the order of the engine's index. Position 0 is the
  // entry the index does not supply: the bypass for presets, a placeholder for overlays. Thus
  // overlays[2] is the second overlay of the index.
  std::vector<std::string> presets{"original"};
  std::vector<std::string> overlays{""};
  std::vector<std::string> presetLabels{"Original (bypass)"};
};
// Built once from the engine linked into the test, not from the bundle, so comparing these labels
// with the described options checks that the two agree on the contents and order of the index.
const Ids& ids() {
  static const Ids all = [] {
    Ids out;
    std::stringstream index(take(kn_preset_index()));
    std::string line;
    while (std::getline(index, line)) {
      // A line holds id, name and category separated by tabs. For "a", "bc", "vhs" the tabs are at
      // 1 and 4: the id is the first character, the name starts at 2 and is 4 - 1 - 1 = 2 long,
      // and the category runs from 5 to the end.
      const auto t1 = line.find('\t');
      const auto t2 = line.find('\t', t1 + 1);
      const std::string id = line.substr(0, t1);
      const std::string name = line.substr(t1 + 1, t2 - t1 - 1);
      const std::string category = line.substr(t2 + 1);
      if (category == "overlay") {
        out.overlays.push_back(id);
      } else {
        out.presets.push_back(id);
        // The two escaped bytes are the middle dot in UTF-8. The space after them also ends the
        // hex escape, which would otherwise swallow a following letter from A to F.
        out.presetLabels.push_back(category + " \xC2\xB7 " + name);
      }
    }
    return out;
  }();
  return all;
}

// Describes afresh on each call, so the choice lists are those of the latest load. The descriptor
// is released on return and the caller owns the instance; tests pass it to destroy_instance()
// before letting it go, which is what makes the plug-in drop its own record.
std::unique_ptr<Effect> new_instance() {
  std::unique_ptr<Effect> descriptor = host().describe();
  EXPECT_NE(descriptor, nullptr);
  std::unique_ptr<Effect> instance = host().create_instance(*descriptor);
  EXPECT_NE(instance, nullptr);
  return instance;
}

// ---- Images and the engine's reference ----

int channels_of(const std::string& components) {
  // Any name other than alpha or RGB counts as four channels, so a misspelt component name would
  // pass here as RGBA.
  return components == kAlpha ? 1 : components == kRGB ? 3 : 4;
}

// A picture of changing values in every channel, alpha included.
std::unique_ptr<Image> source_image(const char* depth, const char* components, int x1, int y1,
                                    int x2, int y2, int rowBytes = 0, bool premultiplied = false) {
  // Values depend on the distance from the lower left corner, not on absolute coordinates, so
  // moving the bounds keeps the picture. One pixel right and two up, channel 1 holds 37 + 22 + 71
  // = 130 and alpha holds 255 - (5 + 6) = 244. In a premultiplied picture the colour is not
  // limited by alpha, so straight values above 1 occur as well.
  auto image = testhost::make_image(depth, components, x1, y1, x2, y2, rowBytes);
  if (premultiplied) image->premultiplication = kPremultiplied;
  const int ch = channels_of(components);
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      for (int c = 0; c < ch; ++c) {
        int v = ((x - x1) * 37 + (y - y1) * 11 + c * 71) % 256;
        // Alpha stays between 56 and 255, so this picture has no fully transparent pixels;
        // transparent_source() supplies those. With a single channel, c is 0 and the sample is
        // itself the alpha, hence the second condition.
        if (c == 3 || ch == 1) v = 255 - ((x - x1) * 5 + (y - y1) * 3) % 200;
        if (std::string(depth) == kByte) {
          image->set_sample(x, y, c, v);
        } else if (std::string(depth) == kShort) {
          // 257 is 65535 / 255, so the 8-bit range maps exactly onto the 16-bit one: 0 stays 0, 56
          // becomes 14392 and 255 becomes 65535.
          image->set_sample(x, y, c, v * 257);
        } else {
          image->set_sample(x, y, c, v / 255.0);
        }
      }
    }
  }
  return image;
}

// An output image of the same shape filled with a marker byte.
std::unique_ptr<Image> output_image(const char* depth, const char* components, int x1, int y1,
                                    int x2, int y2, int rowBytes = 0, bool premultiplied = false) {
  // differences() looks for this same 0x5A outside the render window, so the two values must
  // change together.
  auto image = testhost::make_image(depth, components, x1, y1, x2, y2, rowBytes, 0x5A);
  if (premultiplied) image->premultiplication = kPremultiplied;
  return image;
}

// Brings a stored sample to the scale the engine works in: 8-bit 51 becomes 0.2 and 16-bit 65535
// becomes 1. Float samples pass through unclamped, so values outside 0 to 1 survive.
double unit(const Image& img, double sample) {
  if (img.depth == kByte) return static_cast<float>(sample) / 255.0f;
  if (img.depth == kShort) return static_cast<float>(sample) / 65535.0f;
  return sample;
}

// The source pixel at (x, y) as float RGBA, as stored (premultiplied colour stays so).
void source_pixel(const Image& src, int x, int y, float v[4]) {
  // The defaults are laid down first and then overwritten by what the picture has. RGB therefore
  // gets alpha 1, and an alpha-only picture becomes black with its sample as alpha: 8-bit 51 gives
  // (0, 0, 0, 0.2).
  const int ch = src.channels();
  float read[4];
  for (int c = 0; c < ch; ++c) read[c] = static_cast<float>(unit(src, src.sample(x, y, c)));
  v[0] = v[1] = v[2] = 0.0f;
  v[3] = 1.0f;
  if (ch == 1) {
    v[3] = read[0];
  } else {
    for (int c = 0; c < ch; ++c) v[c] = read[c];
  }
}

// A premultiplied pixel above the alpha floor is rendered; the others keep their values.
bool rendered_pixel(const Image& src, const float v[4]) {
  // The comparison is strict, so a pixel exactly at the floor keeps its values. engine_input() and
  // expected_sample() both ask here, which keeps the division by alpha and the choice of the
  // expected value in step.
  return src.premultiplication != kPremultiplied || v[3] > KN_F32_ALPHA_FLOOR;
}

// The source as the engine takes it: packed top-down float RGBA, straight alpha.
std::vector<float> engine_input(const Image& src) {
  const int w = src.bounds[2] - src.bounds[0];
  const int h = src.bounds[3] - src.bounds[1];
  std::vector<float> in(static_cast<std::size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r) {
    // Picture coordinates grow upwards while the engine's rows start at the top. With y bounds -2
    // to 6, row 0 reads y = 5 and row 7 reads y = -2.
    const int y = src.bounds[3] - 1 - r;
    for (int x = 0; x < w; ++x) {
      float v[4];
      source_pixel(src, src.bounds[0] + x, y, v);
      // Dividing only above the alpha floor keeps zero alpha out of the division. Pixels at or
      // below it go in as stored, and what the engine makes of them does not matter, because
      // expected_sample() takes those from the source instead.
      if (src.premultiplication == kPremultiplied && rendered_pixel(src, v)) {
        for (int c = 0; c < 3; ++c) v[c] /= v[3];
      }
      std::memcpy(&in[(static_cast<std::size_t>(r) * w + x) * 4], v, sizeof v);
    }
  }
  return in;
}

// The edits go into the preset first and the overlay is added to the resulting recipe. Null edits
// give the plain preset. An empty result is recorded as a failure here, so a refused recipe is not
// mistaken for a pixel difference later.
std::string recipe_for(const std::string& preset, const char* edits = nullptr,
                       const std::string& overlay = "") {
  std::string recipe = take(kn_recipe_from_preset(preset.c_str(), edits));
  if (!overlay.empty()) recipe = take(kn_recipe_add_overlay(recipe.c_str(), overlay.c_str()));
  EXPECT_FALSE(recipe.empty());
  return recipe;
}

// The engine's result for the source, packed top-down float RGBA.
std::vector<float> engine_output(const Image& src, const std::string& recipe, std::int64_t frame,
                                 float rate = 25.0f) {
  const int w = src.bounds[2] - src.bounds[0];
  const int h = src.bounds[3] - src.bounds[1];
  // The whole source is processed whatever window a test renders, since the plug-in's pixels
  // inside a window must equal those of a full frame. The rows are already flipped and the alpha
  // straight, so the flags are 0, and the strides of 0 go with tightly packed rows.
  std::vector<float> in = engine_input(src);
  std::vector<float> out(in.size());
  EXPECT_EQ(kn_process_frame_f32_into(in.data(), 0, out.data(), 0, static_cast<std::uint32_t>(w),
                                      static_cast<std::uint32_t>(h), recipe.c_str(), frame, 0,
                                      rate),
            0);
  return out;
}

// What the output's sample (x, y, c) must hold for the engine's result of the source.
double expected_sample(const Image& src, const Image& out, const std::vector<float>& processed,
                       int x, int y, int c) {
  // The pixel must lie inside the source, because the index into the processed frame is not
  // checked. For source bounds 2, 1 to 8, 5 and the pixel (3, 4) the row is 5 - 1 - 4 = 0 and the
  // float index is (0 * 6 + 1) * 4 = 4.
  const int w = src.bounds[2] - src.bounds[0];
  const int r = src.bounds[3] - 1 - y;
  const float* px = &processed[(static_cast<std::size_t>(r) * w + (x - src.bounds[0])) * 4];
  float v[4] = {px[0], px[1], px[2], px[3]};
  float came[4];
  source_pixel(src, x, y, came);
  // The stored source value wins over the engine's for pixels at or below the alpha floor. The
  // other pixels come back with straight alpha and are multiplied again only when the output is
  // premultiplied, which may differ from the source.
  if (!rendered_pixel(src, came)) {
    std::memcpy(v, came, sizeof v);  // goes out as it came in
  } else if (out.premultiplication == kPremultiplied) {
    for (int k = 0; k < 3; ++k) v[k] *= v[3];
  }
  // An alpha-only output has just channel 0, so the alpha moves there before the sample is picked.
  if (out.channels() == 1) v[0] = v[3];
  const float clamped = std::min(std::max(v[c], 0.0f), 1.0f);
  // Integer depths clamp to 0 to 1 and then round half up by truncation: 0.5 gives 127.5 + 0.5 =
  // 128 in 8 bits. Float output returns the unclamped value below, so results beyond the range
  // must arrive untouched.
  if (out.depth == kByte) return static_cast<int>(clamped * 255.0f + 0.5f);
  if (out.depth == kShort) return static_cast<int>(clamped * 65535.0f + 0.5f);
  return v[c];
}

// Compares every sample of the output with the engine's result inside the window and the
// source, with 0 (transparent black) inside the window outside the source, and with the
// marker outside the window; returns the number of differences.
int differences(const Image& src, const Image& out, const std::vector<float>& processed,
                const int* window = nullptr) {
  // A null window means the whole output. Otherwise the window is cut to the output's bounds, so
  // one that reaches beyond is legal. An empty one such as 4, 4 to 4, 9 leaves no pixel inside,
  // and then the whole output must still carry the marker.
  int wx1 = out.bounds[0], wy1 = out.bounds[1], wx2 = out.bounds[2], wy2 = out.bounds[3];
  if (window != nullptr) {
    wx1 = std::max(wx1, window[0]);
    wy1 = std::max(wy1, window[1]);
    wx2 = std::min(wx2, window[2]);
    wy2 = std::min(wy2, window[3]);
  }
  int wrong = 0;
  for (int y = out.bounds[1]; y < out.bounds[3]; ++y) {
    for (int x = out.bounds[0]; x < out.bounds[2]; ++x) {
      const bool in_window = x >= wx1 && x < wx2 && y >= wy1 && y < wy2;
      const bool in_source = x >= src.bounds[0] && x < src.bounds[2] && y >= src.bounds[1] &&
                             y < src.bounds[3];
      for (int c = 0; c < out.channels(); ++c) {
        if (in_window && in_source) {
          const double want = expected_sample(src, out, processed, x, y, c);
          const double got = out.sample(x, y, c);
          // NaN is unequal to itself, so two NaNs are counted as a match explicitly. The
          // comparison allows no tolerance: plug-in and engine must agree to the last bit.
          if (!(want == got || (std::isnan(want) && std::isnan(got)))) ++wrong;
        } else {
          const unsigned char byte = in_window ? 0x00 : 0x5A;
          // Outside the source or the window the raw bytes are checked, so one wrong float sample
          // can add up to 4 to the count. Callers only ask whether the result is zero.
          for (int b = 0; b < out.sampleBytes(); ++b) {
            if (out.pixel(x, y)[c * out.sampleBytes() + b] != byte) ++wrong;
          }
        }
      }
    }
  }
  return wrong;
}

// The clips keep plain pointers, so the pictures must outlive the renders that use them. Null
// leaves a clip without an image. A rate of 0 leaves the frame rate property alone, and the
// expected frames are then computed at 25.
void attach(Effect& instance, Image* src, Image* out, double rate = 0.0) {
  instance.clips.at("Source")->image = src;
  instance.clips.at("Output")->image = out;
  if (rate > 0.0) instance.clips.at("Source")->props.set_double("OfxImageEffectPropFrameRate", 0, rate);
}

void set_double(Effect& e, const char* name, double v) { e.params.find(name)->value = v; }
void set_choice(Effect& e, const char* name, int v) { e.params.find(name)->choice = v; }

// ---- Entry points and load ----

TEST(EntryPoints, OnePluginRecord) {
  testhost::Host& h = host();
  EXPECT_EQ(h.plugin_count(), 1);
  OfxPlugin* p = h.plugin(0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pluginApi, "OfxImageEffectPluginAPI");
  EXPECT_EQ(p->apiVersion, 1);
  const std::string identifier = p->pluginIdentifier;  // reverse DNS: at least two dots
  EXPECT_GE(std::count(identifier.begin(), identifier.end(), '.'), 2) << identifier;
  EXPECT_EQ(identifier.find_first_of(" /\\"), std::string::npos) << identifier;
  EXPECT_EQ(p->pluginVersionMajor, 1u);
  EXPECT_EQ(p->pluginVersionMinor, 0u);
  EXPECT_NE(p->setHost, nullptr);
  EXPECT_NE(p->mainEntry, nullptr);
  // An index past the end or below zero must give null, since a host may probe the list with
  // either.
  EXPECT_EQ(h.plugin(1), nullptr);
  EXPECT_EQ(h.plugin(-1), nullptr);
}

// Works on the shared host and changes it on purpose: withheld suites, repeated loads and an
// unload. The order matters, because the count after the refused loads relies on the good load
// made by host(), and the last load refills the lists for the tests that follow.
TEST(Load, NeedsTheHostAndItsThreeSuites) {
  testhost::Host& h = host();
  OfxPlugin* p = h.plugin(0);
  // Goes straight to the plug-in's entry points instead of h.load(), so that the load action
  // really meets a null host.
  p->setHost(nullptr);
  EXPECT_EQ(p->mainEntry("OfxActionLoad", nullptr, nullptr, nullptr),
            kOfxStatErrMissingHostFeature);
  for (const char* suite : {"OfxPropertySuite", "OfxParameterSuite", "OfxImageEffectSuite"}) {
    // One suite is withheld at a time, so each of the three is shown to be required by itself.
    h.missingSuites = {suite};
    EXPECT_EQ(h.load(), kOfxStatErrMissingHostFeature) << suite;
  }
  h.missingSuites.clear();
  // A refused load left the lists of the last good one.
  std::unique_ptr<Effect> d = h.describe();
  ASSERT_NE(d, nullptr);
  // 39 options are the bypass plus 38 looks of the index. The 9 overlay options further down are
  // "None" plus 8 overlays. Both numbers have to follow when the engine's index grows.
  EXPECT_EQ(d->params.find("kn_preset")->props.find("OfxParamPropChoiceOption")->size(), 39);
  // Loading again rebuilds the lists without doubling them; unload empties the presets.
  EXPECT_EQ(h.load(), kOfxStatOK);
  EXPECT_EQ(h.load(), kOfxStatOK);
  d = h.describe();
  EXPECT_EQ(d->params.find("kn_preset")->props.find("OfxParamPropChoiceOption")->size(), 39);
  EXPECT_EQ(d->params.find("kn_overlay")->props.find("OfxParamPropChoiceOption")->size(), 9);
  // After an unload the option property is missing altogether, not present and empty, which is why
  // the check below expects a null result from find().
  EXPECT_EQ(h.action("OfxActionUnload", nullptr), kOfxStatOK);
  d = h.describe();
  EXPECT_EQ(d->params.find("kn_preset")->props.find("OfxParamPropChoiceOption"), nullptr);
  EXPECT_EQ(h.load(), kOfxStatOK);
}

// Action names must match in full: a trailing space, lower case or a lost last letter is not
// recognised. The real OFX actions in the list are ones the plug-in leaves to the host. The handle
// is null, so the reply has to come without looking at an instance.
TEST(Actions, OtherNamesLeaveTheDefaultToTheHost) {
  for (const char* name : {"OfxActionLoad ", "ofxactionload", "OfxActionDescrib",
                           "OfxImageEffectActionGetRegionOfDefinition",
                           "OfxImageEffectActionGetRegionsOfInterest", "OfxActionBeginInstanceChanged",
                           ""}) {
    EXPECT_EQ(host().action(name, nullptr), kOfxStatReplyDefault) << name;
  }
}

// ---- Description ----

std::vector<std::string> strings_of(const PropSet& props, const char* name) {
  // A missing or wrongly typed property yields a value no test expects, so the comparison fails
  // with a readable message instead of following a null pointer. ints_of() and doubles_of() do the
  // same with -999.
  const Prop* p = props.find(name);
  if (p == nullptr || p->type != Prop::kString) return {"<missing or not a string>"};
  return p->strings;
}
std::vector<int> ints_of(const PropSet& props, const char* name) {
  const Prop* p = props.find(name);
  if (p == nullptr || p->type != Prop::kInt) return {-999};
  return p->ints;
}
std::vector<double> doubles_of(const PropSet& props, const char* name) {
  const Prop* p = props.find(name);
  if (p == nullptr || p->type != Prop::kDouble) return {-999.0};
  return p->doubles;
}

// Runs the describe action alone on an empty effect, so the order list shows just what that action
// sets. The list is compared whole: a property added, dropped or moved fails here even if its
// value would be right.
TEST(Describe, EffectProperties) {
  auto d = std::make_unique<Effect>();
  ASSERT_EQ(host().action("OfxActionDescribe", d.get()), kOfxStatOK);
  const PropSet& p = d->props;
  EXPECT_EQ(p.order, (std::vector<std::string>{
                         "OfxPropLabel", "OfxImageEffectPluginPropGrouping",
                         "OfxImageEffectPropSupportedContexts",
                         "OfxImageEffectPropSupportedPixelDepths",
                         "OfxImageEffectPropSupportsTiles",
                         "OfxImageEffectPropSupportsMultiResolution",
                         "OfxImageEffectPropTemporalClipAccess",
                         "OfxImageEffectPropMultipleClipDepths",
                         "OfxImageEffectPropSupportsMultipleClipPARs",
                         "OfxImageEffectPluginPropSingleInstance",
                         "OfxImageEffectPluginRenderThreadSafety",
                         "OfxImageEffectPluginPropHostFrameThreading",
                         "OfxImageEffectPluginPropFieldRenderTwiceAlways"}));
  EXPECT_EQ(strings_of(p, "OfxPropLabel"), std::vector<std::string>{"OBVARA STUDIO"});
  EXPECT_EQ(strings_of(p, "OfxImageEffectPluginPropGrouping"), std::vector<std::string>{"Corvane"});
  EXPECT_EQ(strings_of(p, "OfxImageEffectPropSupportedContexts"),
            (std::vector<std::string>{"OfxImageEffectContextFilter", "OfxImageEffectContextGeneral"}));
  EXPECT_EQ(strings_of(p, "OfxImageEffectPropSupportedPixelDepths"),
            (std::vector<std::string>{kFloat, kShort, kByte}));
  // Hosts are told that tiles are not supported, yet the render tests below still pass partial
  // windows, so the handling of windows stays under test.
  EXPECT_EQ(ints_of(p, "OfxImageEffectPropSupportsTiles"), std::vector<int>{0});
  EXPECT_EQ(ints_of(p, "OfxImageEffectPropSupportsMultiResolution"), std::vector<int>{1});
  EXPECT_EQ(ints_of(p, "OfxImageEffectPropTemporalClipAccess"), std::vector<int>{0});
  EXPECT_EQ(ints_of(p, "OfxImageEffectPropMultipleClipDepths"), std::vector<int>{0});
  EXPECT_EQ(ints_of(p, "OfxImageEffectPropSupportsMultipleClipPARs"), std::vector<int>{0});
  EXPECT_EQ(ints_of(p, "OfxImageEffectPluginPropSingleInstance"), std::vector<int>{0});
  EXPECT_EQ(strings_of(p, "OfxImageEffectPluginRenderThreadSafety"),
            std::vector<std::string>{"OfxImageEffectRenderFullySafe"});
  // The engine threads each frame itself: the host must not split one over threads.
  EXPECT_EQ(ints_of(p, "OfxImageEffectPluginPropHostFrameThreading"), std::vector<int>{0});
  // Whole frames by index: an interlaced frame is rendered once, not once per field.
  EXPECT_EQ(ints_of(p, "OfxImageEffectPluginPropFieldRenderTwiceAlways"), std::vector<int>{0});
}

// One slider that shifts a preset's value: its parameter name, its label and the name of the group
// parameter it sits under.
struct TrimRow {
  const char* param;
  const char* label;
  const char* group;
};
// The order of the rows is part of the contract. It is compared with the order in which the
// parameters are defined, and again with the order in which a render reads them. There are 22
// rows: 9 for tape, 6 for film, 6 for glitch and 1 for grain.
const TrimRow kTrimRows[] = {
    {"kn_signal", "Signal quality", "tape"}, {"kn_bleed", "Colour bleed", "tape"},
    {"kn_wear", "Tape wear", "tape"},        {"kn_tracking", "Tracking", "tape"},
    {"kn_noise", "Noise", "tape"},           {"kn_dropouts", "Dropouts", "tape"},
    {"kn_snowveil", "Snow veil", "tape"},    {"kn_scanlines", "Scanlines", "tape"},
    {"kn_jitter", "Jitter", "tape"},         {"kn_dust", "Dust", "film"},
    {"kn_scratches", "Scratches", "film"},   {"kn_halation", "Halation", "film"},
    {"kn_weave", "Gate weave", "film"},      {"kn_flicker", "Flicker", "film"},
    {"kn_leak", "Light leak", "film"},       {"kn_split", "Channel split", "glitch"},
    {"kn_tear", "Tear", "glitch"},           {"kn_blocks", "Block displace", "glitch"},
    {"kn_compress", "Compression", "glitch"}, {"kn_strobe", "Strobe", "glitch"},
    {"kn_seek", "Rewind", "glitch"},         {"kn_grain", "Grain", "grain"},
};

TEST(DescribeInContext, ClipsAndEveryParameter) {
  std::unique_ptr<Effect> d = host().describe();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->clips.size(), 2u);
  for (const char* clip : {"Source", "Output"}) {
    const PropSet& p = d->clips.at(clip)->props;
    // Only RGBA and RGB are offered to the host, although the render tests also feed alpha-only
    // pictures straight to the plug-in.
    EXPECT_EQ(strings_of(p, "OfxImageEffectPropSupportedComponents"),
              (std::vector<std::string>{kRGBA, kRGB}));
    EXPECT_EQ(ints_of(p, "OfxImageEffectPropSupportsTiles"), std::vector<int>{0});
  }

  std::vector<std::string> names, types;
  for (const auto& p : d->params.params) {
    names.push_back(p->name);
    types.push_back(p->type);
  }
  // Four main controls come first, then the four groups, then the trims, 30 parameters in all. The
  // groups stand before the trims that name them as parent.
  std::vector<std::string> want = {"kn_preset", "kn_overlay", "kn_blend", "kn_mix",
                                   "tape",      "film",       "glitch",   "grain"};
  for (const TrimRow& t : kTrimRows) want.push_back(t.param);
  EXPECT_EQ(names, want);

  const auto* preset = d->params.find("kn_preset");
  EXPECT_EQ(preset->type, "OfxParamTypeChoice");
  EXPECT_EQ(preset->props.order,
            (std::vector<std::string>{"OfxPropLabel", "OfxParamPropHint", "OfxParamPropChoiceOption",
                                      "OfxParamPropDefault"}));
  EXPECT_EQ(strings_of(preset->props, "OfxPropLabel"), std::vector<std::string>{"Preset"});
  EXPECT_EQ(strings_of(preset->props, "OfxParamPropHint"),
            std::vector<std::string>{"Готовый рецепт. Ползунки ниже сдвигают его, а не заменяют."});
  EXPECT_EQ(strings_of(preset->props, "OfxParamPropChoiceOption"), ids().presetLabels);
  EXPECT_EQ(ints_of(preset->props, "OfxParamPropDefault"), std::vector<int>{0});
  // A fatal check, because the next line indexes the list and would read past its end if the index
  // came back empty.
  ASSERT_EQ(ids().presetLabels.size(), 39u);
  EXPECT_EQ(ids().presetLabels[1], "vhs \xC2\xB7 VHS Clean SP");

  const auto* overlay = d->params.find("kn_overlay");
  EXPECT_EQ(overlay->type, "OfxParamTypeChoice");
  EXPECT_EQ(strings_of(overlay->props, "OfxPropLabel"), std::vector<std::string>{"Overlay"});
  EXPECT_EQ(strings_of(overlay->props, "OfxParamPropHint"),
            std::vector<std::string>{"Экранная разметка камеры поверх пресета: дата, счётчик, REC."});
  const std::vector<std::string> overlay_options =
      strings_of(overlay->props, "OfxParamPropChoiceOption");
  ASSERT_EQ(overlay_options.size(), 9u);
  EXPECT_EQ(overlay_options[0], "None");
  // rfind() with position 0 can match only at the start, so this is a prefix test. The overlay
  // labels carry their category in front, as the preset labels do.
  for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(overlay_options[i].rfind("overlay \xC2\xB7 ", 0), 0u);
  EXPECT_EQ(ints_of(overlay->props, "OfxParamPropDefault"), std::vector<int>{0});

  const auto* blend = d->params.find("kn_blend");
  EXPECT_EQ(strings_of(blend->props, "OfxPropLabel"), std::vector<std::string>{"Blend"});
  EXPECT_EQ(strings_of(blend->props, "OfxParamPropHint"),
            std::vector<std::string>{
                "Как результат ложится на оригинал: Screen — светлое проступает (шум перемотки "
                "сквозь картинку), Multiply — тёмное, Lighten — побеждает яркий пиксель."});
  EXPECT_EQ(strings_of(blend->props, "OfxParamPropChoiceOption"),
            (std::vector<std::string>{"Normal", "Screen", "Add", "Multiply", "Lighten"}));
  EXPECT_EQ(ints_of(blend->props, "OfxParamPropDefault"), std::vector<int>{0});

  const auto* mix = d->params.find("kn_mix");
  EXPECT_EQ(mix->type, "OfxParamTypeDouble");
  EXPECT_EQ(mix->props.order,
            (std::vector<std::string>{"OfxPropLabel", "OfxParamPropHint", "OfxParamPropDoubleType",
                                      "OfxParamPropDefault", "OfxParamPropMin", "OfxParamPropMax",
                                      "OfxParamPropDisplayMin", "OfxParamPropDisplayMax"}));
  EXPECT_EQ(strings_of(mix->props, "OfxPropLabel"), std::vector<std::string>{"Mix"});
  EXPECT_EQ(strings_of(mix->props, "OfxParamPropHint"),
            std::vector<std::string>{"Сила эффекта целиком. 0 — исходник."});
  EXPECT_EQ(strings_of(mix->props, "OfxParamPropDoubleType"),
            std::vector<std::string>{"OfxParamDoubleTypePlain"});
  EXPECT_EQ(doubles_of(mix->props, "OfxParamPropDefault"), std::vector<double>{1.0});
  EXPECT_EQ(doubles_of(mix->props, "OfxParamPropMin"), std::vector<double>{0.0});
  EXPECT_EQ(doubles_of(mix->props, "OfxParamPropMax"), std::vector<double>{1.0});
  EXPECT_EQ(doubles_of(mix->props, "OfxParamPropDisplayMin"), std::vector<double>{0.0});
  EXPECT_EQ(doubles_of(mix->props, "OfxParamPropDisplayMax"), std::vector<double>{1.0});

  const std::pair<const char*, const char*> groups[] = {
      {"tape", "Tape"}, {"film", "Film"}, {"glitch", "Glitch"}, {"grain", "Grain"}};
  for (const auto& [name, label] : groups) {
    const auto* g = d->params.find(name);
    EXPECT_EQ(g->type, "OfxParamTypeGroup");
    EXPECT_EQ(g->props.order, std::vector<std::string>{"OfxPropLabel"});
    EXPECT_EQ(strings_of(g->props, "OfxPropLabel"), std::vector<std::string>{label});
  }

  for (const TrimRow& t : kTrimRows) {
    const auto* p = d->params.find(t.param);
    EXPECT_EQ(p->type, "OfxParamTypeDouble") << t.param;
    // Trims have a parent, a step and a digit count, which the mix slider lacks. Their range runs
    // from -1 to 1 around a default of 0, because they are added to the preset's value, while the
    // mix runs from 0 to 1 and defaults to full strength.
    EXPECT_EQ(p->props.order,
              (std::vector<std::string>{
                  "OfxPropLabel", "OfxParamPropParent", "OfxParamPropHint",
                  "OfxParamPropDoubleType", "OfxParamPropDefault", "OfxParamPropMin",
                  "OfxParamPropMax", "OfxParamPropDisplayMin", "OfxParamPropDisplayMax",
                  "OfxParamPropIncrement", "OfxParamPropDigits"}))
        << t.param;
    EXPECT_EQ(strings_of(p->props, "OfxPropLabel"), std::vector<std::string>{t.label});
    EXPECT_EQ(strings_of(p->props, "OfxParamPropParent"), std::vector<std::string>{t.group});
    EXPECT_EQ(strings_of(p->props, "OfxParamPropHint"),
              std::vector<std::string>{"Сдвиг от значения пресета. 0 — как в пресете."});
    EXPECT_EQ(doubles_of(p->props, "OfxParamPropDefault"), std::vector<double>{0.0});
    EXPECT_EQ(doubles_of(p->props, "OfxParamPropMin"), std::vector<double>{-1.0});
    EXPECT_EQ(doubles_of(p->props, "OfxParamPropMax"), std::vector<double>{1.0});
    EXPECT_EQ(doubles_of(p->props, "OfxParamPropDisplayMin"), std::vector<double>{-1.0});
    EXPECT_EQ(doubles_of(p->props, "OfxParamPropDisplayMax"), std::vector<double>{1.0});
    EXPECT_EQ(doubles_of(p->props, "OfxParamPropIncrement"), std::vector<double>{0.01});
    EXPECT_EQ(ints_of(p->props, "OfxParamPropDigits"), std::vector<int>{3});
  }
}

// Compares both contexts parameter by parameter, in order and with all property values, so a
// difference introduced for one context shows up at once. The fatal size check guards the indexing
// in the loop.
TEST(DescribeInContext, GeneralContextDefinesTheSame) {
  std::unique_ptr<Effect> filter = host().describe("OfxImageEffectContextFilter");
  std::unique_ptr<Effect> general = host().describe("OfxImageEffectContextGeneral");
  ASSERT_EQ(filter->params.params.size(), general->params.params.size());
  for (std::size_t i = 0; i < filter->params.params.size(); ++i) {
    const auto& a = *filter->params.params[i];
    const auto& b = *general->params.params[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.props.order, b.props.order);
    for (const auto& name : a.props.order) {
      const Prop& pa = a.props.props.at(name);
      const Prop& pb = b.props.props.at(name);
      EXPECT_TRUE(pa.type == pb.type && pa.ints == pb.ints && pa.doubles == pb.doubles &&
                  pa.strings == pb.strings)
          << a.name << " " << name;
    }
  }
  EXPECT_EQ(filter->clips.size(), general->clips.size());
}

// ---- Instances and identity ----

TEST(Instances, DataPointerLivesFromCreateToDestroy) {
  // The pointer in the instance data property marks the plug-in's record: set by create and nulled
  // by destroy. Since the effect object itself belongs to the test, it can still be inspected, and
  // even destroyed a second time, afterwards.
  std::unique_ptr<Effect> instance = new_instance();
  const Prop* data = instance->props.find("OfxPropInstanceData");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->type, Prop::kPointer);
  EXPECT_NE(data->pointers.at(0), nullptr);
  EXPECT_EQ(host().destroy_instance(*instance), kOfxStatOK);
  EXPECT_EQ(instance->props.find("OfxPropInstanceData")->pointers.at(0), nullptr);
  // Destroying again finds no record and clears the property all the same.
  EXPECT_EQ(host().destroy_instance(*instance), kOfxStatOK);

  // Asked after the record is gone, so the answer cannot depend on it. Frame varying tells the
  // host that a still source may give a different result at each time, so one rendered frame must
  // not be reused for others.
  PropSet out;
  EXPECT_EQ(host().action("OfxImageEffectActionGetClipPreferences", instance.get(), nullptr, &out),
            kOfxStatOK);
  EXPECT_EQ(out.order, std::vector<std::string>{"OfxImageEffectFrameVarying"});
  EXPECT_EQ(ints_of(out, "OfxImageEffectFrameVarying"), std::vector<int>{1});
}

TEST(Identity, NoPresetNoOverlayOrNoStrength) {
  struct Case {
    int preset, overlay;
    double mix;
    bool hasMix;
    OfxStatus reply;
  };
  // A strength of 0.000001 or less, negative included, counts as none, while 0.000002 already
  // renders. NaN is not taken as zero. An overlay of -1 counts as no overlay, but a preset of -1
  // is not reported as identity, although a render shows the bypass for it. Without the mix
  // parameter the reply is identity whatever else is chosen.
  const Case cases[] = {
      {0, 0, 1.0, true, kOfxStatOK},
      {0, 0, 0.5, true, kOfxStatOK},
      {0, 1, 1.0, true, kOfxStatReplyDefault},
      {0, -1, 1.0, true, kOfxStatOK},
      {3, 0, 1.0, true, kOfxStatReplyDefault},
      {3, 0, 0.0, true, kOfxStatOK},
      {3, 0, 0.000001, true, kOfxStatOK},
      {3, 0, 0.000002, true, kOfxStatReplyDefault},
      {3, 0, -0.5, true, kOfxStatOK},
      {3, 0, std::nan(""), true, kOfxStatReplyDefault},
      {-1, 0, 1.0, true, kOfxStatReplyDefault},
      {3, 0, 1.0, false, kOfxStatOK},
      {0, 2, 1.0, false, kOfxStatOK},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", c.preset);
    set_choice(*instance, "kn_overlay", c.overlay);
    set_double(*instance, "kn_mix", c.mix);
    set_double(*instance, "kn_wear", 0.7);  // trims and blend never decide
    set_choice(*instance, "kn_blend", 2);
    // The parameter is removed only after its value was set, because set_double() looks it up by
    // name.
    if (!c.hasMix) {
      auto& params = instance->params.params;
      params.erase(std::remove_if(params.begin(), params.end(),
                                  [](const auto& p) { return p->name == "kn_mix"; }),
                   params.end());
    }
    PropSet out;
    const OfxStatus reply = host().is_identity(*instance, 12.5, out);
    EXPECT_EQ(reply, c.reply) << c.preset << " " << c.overlay << " " << c.mix << " " << c.hasMix;
    if (reply == kOfxStatOK) {
      EXPECT_EQ(strings_of(out, "OfxPropName"), std::vector<std::string>{"Source"});
      EXPECT_EQ(doubles_of(out, "OfxPropTime"), std::vector<double>{12.5});
    } else {
      // When the plug-in leaves the decision to the host it must not have written a clip name or a
      // time, since a host could take them for an answer.
      EXPECT_TRUE(out.order.empty());
    }
    host().destroy_instance(*instance);
  }
}

// ---- Render ----

TEST(Render, DirectFloatFrameEqualsTheEngineCall) {
  // Covers the path on which the engine works directly in the host's buffers. The expected bytes
  // come from one engine call with the same strides and flags, so the test does without the
  // conversion helpers above. Bounds that start at 3, -2 show that offsets do not disturb it.
  for (const bool premultiplied : {false, true}) {
    for (const int padding : {0, 48}) {
      std::unique_ptr<Effect> instance = new_instance();
      set_choice(*instance, "kn_preset", 1);
      // 16 pixels of 16 bytes make 256 bytes a row, or 304 with padding.
      const int row_bytes = 16 * 16 + padding;
      auto src = source_image(kFloat, kRGBA, 3, -2, 19, 6, row_bytes, premultiplied);
      auto out = output_image(kFloat, kRGBA, 3, -2, 19, 6, row_bytes, premultiplied);
      attach(*instance, src.get(), out.get(), 30.0);
      ASSERT_EQ(host().render(*instance, 4.0), kOfxStatOK);

      const std::string recipe = recipe_for(ids().presets[1]);
      // Starts from the same marker as the output, so the whole-buffer comparison also proves that
      // the padding between rows was left alone.
      std::vector<unsigned char> want(out->memory.size(), 0x5A);
      // The engine counts strides in floats, not bytes: 256 bytes are 64 and 304 bytes are 76.
      const std::uint32_t stride = static_cast<std::uint32_t>(row_bytes / 4);
      ASSERT_EQ(kn_process_frame_f32_into(
                    reinterpret_cast<const float*>(src->data), stride,
                    reinterpret_cast<float*>(want.data()), stride, 16, 8, recipe.c_str(), 4,
                    KN_F32_BOTTOM_UP | (premultiplied ? KN_F32_PREMULTIPLIED : 0u), 30.0f),
                0);
      EXPECT_EQ(out->memory, want) << premultiplied << " " << padding;
      // The look changes the picture, so equality means it was applied.
      EXPECT_NE(std::memcmp(out->data, src->data, 16 * 16), 0);
      EXPECT_EQ(testhost::Host::liveImages.load(), 0);
      host().destroy_instance(*instance);
    }
  }
}

// Pixel layout of a picture as the plug-in reads it from the host's image properties.
struct Format {
  const char* depth;
  const char* components;
  bool premultiplied;
};

TEST(Render, CopyPathConvertsEveryDepthAndComponents) {
  // Straight and premultiplied float RGBA are left out because a full frame of either takes the
  // direct path, which has its own test above.
  const Format formats[] = {
      {kByte, kRGBA, false},  {kByte, kRGB, false},   {kByte, kRGBA, true},
      {kShort, kRGBA, false}, {kShort, kRGB, false},  {kShort, kRGBA, true},
      {kFloat, kRGB, false},  {kFloat, kAlpha, false}, {kByte, kAlpha, false},
  };
  for (const Format& f : formats) {
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", 1);
    auto src = source_image(f.depth, f.components, 0, 0, 12, 7, 0, f.premultiplied);
    auto out = output_image(f.depth, f.components, 0, 0, 12, 7, 0, f.premultiplied);
    attach(*instance, src.get(), out.get());
    ASSERT_EQ(host().render(*instance, 2.5), kOfxStatOK) << f.depth << f.components;
    // No frame rate on the clip: 25; time 2.5 is frame 3.
    const auto processed = engine_output(*src, recipe_for(ids().presets[1]), 3, 25.0f);
    EXPECT_EQ(differences(*src, *out, processed), 0)
        << f.depth << " " << f.components << " " << f.premultiplied;
    host().destroy_instance(*instance);
  }
  EXPECT_EQ(testhost::Host::liveImages.load(), 0);
}

// The preset stays at its default, the bypass, so going to float and back must restore each
// integer: 200 / 255 * 255 is about 200, and adding one half before truncation absorbs the
// rounding error in either direction.
TEST(Render, EightAndSixteenBitBypassRoundTrip) {
  for (const char* depth : {kByte, kShort}) {
    std::unique_ptr<Effect> instance = new_instance();
    auto src = source_image(depth, kRGBA, 0, 0, 9, 5);
    auto out = output_image(depth, kRGBA, 0, 0, 9, 5);
    attach(*instance, src.get(), out.get());
    ASSERT_EQ(host().render(*instance, 0.0), kOfxStatOK);
    const std::size_t bytes = static_cast<std::size_t>(src->rowBytes) * 5;
    EXPECT_TRUE(std::equal(src->memory.begin(), src->memory.begin() + bytes, out->memory.begin()))
        << depth;
    host().destroy_instance(*instance);
  }
}

TEST(Render, WindowOutputOffsetsAndRowLayouts) {
  struct Case {
    const char* name;
    Format format;
    int src[4];
    int out[4];
    int window[4];
    int srcRowBytes, outRowBytes;
  };
  // Row bytes of 0 mean tightly packed and negative ones mean that rows run top-down in memory.
  // Ten 16-bit RGB pixels need 60 bytes, so 80 and 96 leave different paddings on the two sides.
  // In the taller output two corners' coordinates agree with the source though the shapes do not,
  // so a comparison of only those would be fooled.
  const Case cases[] = {
      {"float window one smaller on the left", {kFloat, kRGBA, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {1, 0, 10, 6}, 0, 0},
      {"float window one smaller on top", {kFloat, kRGBA, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {0, 0, 10, 5}, 0, 0},
      {"byte window inside", {kByte, kRGBA, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {2, 1, 7, 4}, 0, 0},
      {"empty window", {kByte, kRGBA, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {4, 4, 4, 9}, 0, 0},
      {"output larger than source", {kFloat, kRGBA, false}, {2, 1, 8, 5}, {0, 0, 10, 6}, {0, 0, 10, 6}, 0, 0},
      {"output taller, x1 and y2 agree", {kFloat, kRGBA, false}, {0, 2, 10, 6}, {0, 0, 10, 6}, {0, 0, 10, 6}, 0, 0},
      {"padded rows", {kShort, kRGB, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {0, 0, 10, 6}, 80, 96},
      {"top-down rows", {kFloat, kRGBA, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {0, 0, 10, 6}, -160, -160},
      {"top-down source only", {kByte, kRGBA, false}, {0, 0, 10, 6}, {0, 0, 10, 6}, {0, 0, 10, 6}, -40, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", 1);
    const Format& f = c.format;
    auto src = source_image(f.depth, f.components, c.src[0], c.src[1], c.src[2], c.src[3],
                            c.srcRowBytes);
    auto out = output_image(f.depth, f.components, c.out[0], c.out[1], c.out[2], c.out[3],
                            c.outRowBytes);
    attach(*instance, src.get(), out.get());
    ASSERT_EQ(host().render(*instance, 1.0, c.window), kOfxStatOK) << c.name;
    const auto processed = engine_output(*src, recipe_for(ids().presets[1]), 1);
    EXPECT_EQ(differences(*src, *out, processed, c.window), 0) << c.name;
    host().destroy_instance(*instance);
  }
}

// A window wider and taller than the source, in every depth and layout: the pixels
// outside the source become transparent black, those inside are the look's.
TEST(Render, WindowBeyondTheSourceIsTransparentBlackOutsideIt) {
  const Format formats[] = {
      {kFloat, kRGBA, false}, {kFloat, kRGBA, true}, {kFloat, kRGB, false}, {kFloat, kAlpha, false},
      {kShort, kRGBA, false}, {kShort, kRGB, false}, {kByte, kRGBA, false}, {kByte, kRGBA, true},
      {kByte, kRGB, false},   {kByte, kAlpha, false},
  };
  const int window[4] = {-1, 0, 11, 7};  // beyond the output as well on three sides
  for (const Format& f : formats) {
    SCOPED_TRACE(std::string(f.depth) + " " + f.components + (f.premultiplied ? " premultiplied" : ""));
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", 1);
    // A source of 6 by 4 pixels inside an output of 10 by 6. After clipping, the window covers the
    // whole output, so 24 pixels must hold the look and the other 36 must be zero bytes, alpha
    // included.
    auto src = source_image(f.depth, f.components, 2, 1, 8, 5, 0, f.premultiplied);
    auto out = output_image(f.depth, f.components, 0, 0, 10, 6, 0, f.premultiplied);
    attach(*instance, src.get(), out.get());
    ASSERT_EQ(host().render(*instance, 1.0, window), kOfxStatOK);
    const auto processed = engine_output(*src, recipe_for(ids().presets[1]), 1);
    EXPECT_EQ(differences(*src, *out, processed, window), 0);
    host().destroy_instance(*instance);
  }
}

// One instance renders the same frame twice, and only the window decides which path is taken. The
// rows must then be identical byte for byte, so a host that changes its window between renders
// sees no jump in the picture.
TEST(Render, DirectAndCopyPathsGiveTheSamePixels) {
  std::unique_ptr<Effect> instance = new_instance();
  set_choice(*instance, "kn_preset", 1);
  auto src = source_image(kFloat, kRGBA, 0, 0, 20, 10);
  auto direct = output_image(kFloat, kRGBA, 0, 0, 20, 10);
  auto copy = output_image(kFloat, kRGBA, 0, 0, 20, 10);
  attach(*instance, src.get(), direct.get());
  ASSERT_EQ(host().render(*instance, 5.0), kOfxStatOK);
  instance->clips.at("Output")->image = copy.get();
  const int window[4] = {0, 0, 20, 9};  // one row short: copy path
  ASSERT_EQ(host().render(*instance, 5.0, window), kOfxStatOK);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(std::memcmp(direct->pixel(0, y), copy->pixel(0, y), 20 * 16), 0) << y;
  }
  host().destroy_instance(*instance);
}

// A premultiplied picture in which a third of the pixels are transparent black and a
// third glow stored at zero alpha; the rest carry colour at several alphas.
std::unique_ptr<Image> transparent_source(const char* depth, int w, int h) {
  auto image = testhost::make_image(depth, kRGBA, 0, 0, w, h);
  image->premultiplication = kPremultiplied;
  const double scale = std::string(depth) == kByte ? 255.0 : std::string(depth) == kShort ? 65535.0 : 1.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Alpha runs in steps of one eighth from 0.25 to 1.0 and repeats every 7 pixels.
      const double a = 0.25 + 0.125 * (x % 7);
      // The three kinds are empty, glowing at zero alpha, and ordinary premultiplied colour. The
      // index (x + 2 * y) % 3 shifts them by two from row to row: row 0 begins 0, 1, 2 and row 1
      // begins 2, 0, 1, so they mix along both axes.
      const double kinds[3][4] = {{0, 0, 0, 0}, {0.4, 0.3, 0.2, 0}, {0.5 * a, 0.6 * a, 0.1 * a, a}};
      for (int c = 0; c < 4; ++c) {
        const double v = kinds[(x + 2 * y) % 3][c];
        // Integer depths get whole numbers, for example 0.4 * 255 = 102 and 0.25 * 255 = 63.75,
        // stored as 64. Float keeps the exact value.
        image->set_sample(x, y, c, scale == 1.0 ? v : std::round(v * scale));
      }
    }
  }
  return image;
}

// Full and partial windows in float, 16-bit and 8-bit: pixels that came in at zero alpha
// go out exactly as they came in, through a look with grain that colours every pixel.
TEST(Render, PremultipliedTransparentPixelsComeOutAsTheyWentIn) {
  const int kW = 24, kH = 16;
  // The first window lets float frames go the direct way. The second, one row short, and the
  // third, inside the frame, send them through the copy path, so both paths must honour the rule.
  const int windows[3][4] = {{0, 0, kW, kH}, {0, 0, kW, kH - 1}, {3, 2, kW / 2, kH / 2}};
  for (const char* depth : {kFloat, kShort, kByte}) {
    for (const auto& window : windows) {
      SCOPED_TRACE(std::string(depth) + " window " + std::to_string(window[2]) + "x" +
                   std::to_string(window[3]));
      std::unique_ptr<Effect> instance = new_instance();
      set_choice(*instance, "kn_preset", 1);
      auto src = transparent_source(depth, kW, kH);
      auto out = output_image(depth, kRGBA, 0, 0, kW, kH, 0, true);
      attach(*instance, src.get(), out.get());
      ASSERT_EQ(host().render(*instance, 2.0, window), kOfxStatOK);
      int transparent = 0;
      for (int y = window[1]; y < window[3]; ++y) {
        for (int x = window[0]; x < window[2]; ++x) {
          if (src->sample(x, y, 3) != 0.0) continue;
          ++transparent;
          for (int c = 0; c < 4; ++c) EXPECT_EQ(out->sample(x, y, c), src->sample(x, y, c));
        }
      }
      // Keeps the loop honest: without a single transparent pixel in the window the checks above
      // would pass without testing anything.
      EXPECT_GT(transparent, 0);
      // The other pixels are the look's, multiplied by their alpha.
      const auto processed = engine_output(*src, recipe_for(ids().presets[1]), 2);
      EXPECT_EQ(differences(*src, *out, processed, window), 0);
      host().destroy_instance(*instance);
    }
  }
}

TEST(Render, AbortStopsTheWriteBackAfterTheFirstRow) {
  std::unique_ptr<Effect> instance = new_instance();
  set_choice(*instance, "kn_preset", 1);
  // The first question is answered with no and the second with yes. The render may therefore begin
  // writing but has to stop at the next question.
  instance->abortAfter = 1;
  auto src = source_image(kByte, kRGBA, 0, 0, 8, 4);
  auto out = output_image(kByte, kRGBA, 0, 0, 8, 4);
  attach(*instance, src.get(), out.get());
  EXPECT_EQ(host().render(*instance, 0.0), kOfxStatFailed);
  EXPECT_EQ(testhost::Host::liveImages.load(), 0);
  const auto processed = engine_output(*src, recipe_for(ids().presets[1]), 0);
  // With this window differences() demands the engine's pixels in row 0, the lowest, and the
  // untouched marker in the three rows above it.
  const int first_row[4] = {0, 0, 8, 1};
  EXPECT_EQ(differences(*src, *out, processed, first_row), 0);
  host().destroy_instance(*instance);
}

// A host that holds its render lock around the render action and takes it again in abort,
// answering only its render thread: abort asked from another thread would wait for good.
// The frame spans many bands of rows on the pool's workers, its rows several steps of the
// write-back each. The reply fails exactly when abort said so; asked before the first row
// (after no call), the render writes nothing.
TEST(Render, AbortIsAskedOnTheRenderThreadOnly) {
  // Three hosts in turn: one that aborts at the first question, one that aborts after three, and
  // one that never does. How often a render asks can depend on how the work is spread, so the
  // expected reply is derived from the number of calls actually made.
  constexpr int kW = 600, kH = 512;
  for (const int abort_after : {0, 3, -1}) {
    SCOPED_TRACE("abort after " + std::to_string(abort_after));
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", 1);
    instance->lockingHost = true;
    instance->abortAfter = abort_after;
    auto src = transparent_source(kByte, kW, kH);
    auto out = output_image(kByte, kRGBA, 0, 0, kW, kH, 0, true);
    const std::vector<unsigned char> before = out->memory;
    attach(*instance, src.get(), out.get());
    // The default action of the alarm signal ends the process, so a deadlock turns into a failed
    // run after 300 seconds. The alarm must be cancelled right after the render, or it would
    // strike a later test.
    alarm(300);  // a render waiting for ever ends the process here
    const OfxStatus status = host().render(*instance, 0.0);
    alarm(0);
    EXPECT_EQ(instance->abortCallsElsewhere.load(), 0);
    // The call counter has to pass abort_after before a yes was given: with 3, the fourth question
    // is the first to abort. If the render finishes with fewer questions, success is the right
    // reply.
    const bool aborted = abort_after >= 0 && instance->abortCalls.load() > abort_after;
    EXPECT_EQ(status, aborted ? kOfxStatFailed : kOfxStatOK);
    if (abort_after == 0) {
      EXPECT_EQ(out->memory, before);
    }
    if (abort_after < 0) {
      EXPECT_EQ(differences(*src, *out, engine_output(*src, recipe_for(ids().presets[1]), 0)), 0);
    }
    host().destroy_instance(*instance);
  }
}

// A host whose abort answers 1 from its second question on, that is once the write-back
// has begun, on frames whose write-back takes two rounds of bands (1024 pixels wide: 16
// rows a band, 32 bands a round; the second round is the top row) at every depth of the
// copy path. The pool's workers may write every row of the first round, so the abort is
// seen only if the render thread asks between rounds too: every render fails, with rows
// of the first round written and the top row as it was.
TEST(Render, AnAbortDuringTheWriteBackIsSeen) {
  // 32 bands of 16 rows are 512 rows, so the height of 513 leaves one row for the second round.
  constexpr int kW = 1024, kH = 32 * 16 + 1;
  for (const char* depth : {kByte, kShort, kFloat}) {
    // Repeated because the outcome could depend on which workers happen to be quick; a single
    // lucky render would prove little.
    for (int render = 0; render < 3; ++render) {
      SCOPED_TRACE(std::string(depth) + " render " + std::to_string(render));
      std::unique_ptr<Effect> instance = new_instance();
      set_choice(*instance, "kn_preset", 1);
      instance->abortAfter = 1;
      auto src = source_image(depth, kRGBA, 0, 0, kW, kH);
      // Premultiplied, so that float frames take the copy path too.
      auto out = output_image(depth, kRGBA, 0, 0, kW, kH, 0, true);
      const std::vector<unsigned char> before = out->memory;
      attach(*instance, src.get(), out.get());
      EXPECT_EQ(host().render(*instance, 0.0), kOfxStatFailed);
      EXPECT_EQ(testhost::Host::liveImages.load(), 0);
      // Rows run upwards in memory: the top row is the last.
      const auto top = static_cast<std::ptrdiff_t>(out->rowBytes) * (kH - 1);
      // Two halves of the claim: something below the top row changed, so the write-back had begun,
      // and the top row is untouched, so the abort was noticed before the second round. Which rows
      // were written in between is left open.
      EXPECT_FALSE(std::equal(before.begin(), before.begin() + top, out->memory.begin()));
      EXPECT_TRUE(std::equal(before.begin() + top, before.end(), out->memory.begin() + top));
      host().destroy_instance(*instance);
    }
  }
}

// Each case breaks one thing in an otherwise valid render. Three things must hold: the reply is a
// failure, the output is unchanged, and images fetched before the failure are given back.
TEST(Render, FailuresReleaseEveryImage) {
  struct Case {
    const char* name;
    Format src, out;
    bool srcImage, outImage;
  };
  const Case cases[] = {
      {"no source image", {kByte, kRGBA, false}, {kByte, kRGBA, false}, false, true},
      {"no output image", {kByte, kRGBA, false}, {kByte, kRGBA, false}, true, false},
      {"unknown source depth", {"OfxBitDepthHalf", kRGBA, false}, {kByte, kRGBA, false}, true, true},
      {"unknown source components", {kByte, "OfxImageComponentYUVA", false}, {kByte, kRGBA, false}, true, true},
      {"unknown output depth", {kByte, kRGBA, false}, {"OfxBitDepthHalf", kRGBA, false}, true, true},
      {"unknown output components", {kByte, kRGBA, false}, {kByte, "", false}, true, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", 1);
    auto src = source_image(kByte, kRGBA, 0, 0, 4, 4);
    auto out = output_image(kByte, kRGBA, 0, 0, 4, 4);
    // The pictures are first built as 8-bit RGBA and only then relabelled, so their memory stays
    // valid and just the names the plug-in reads are unknown.
    src->depth = c.src.depth;
    src->components = c.src.components;
    out->depth = c.out.depth;
    out->components = c.out.components;
    const std::vector<unsigned char> before = out->memory;
    attach(*instance, c.srcImage ? src.get() : nullptr, c.outImage ? out.get() : nullptr);
    EXPECT_EQ(host().render(*instance, 0.0), kOfxStatFailed) << c.name;
    EXPECT_EQ(out->memory, before) << c.name;
    EXPECT_EQ(testhost::Host::liveImages.load(), 0) << c.name;
    host().destroy_instance(*instance);
  }
  // A zero-sized frame and a missing clip fail as well.
  std::unique_ptr<Effect> instance = new_instance();
  auto empty = source_image(kByte, kRGBA, 0, 0, 0, 4);
  auto out = output_image(kByte, kRGBA, 0, 0, 4, 4);
  attach(*instance, empty.get(), out.get());
  EXPECT_EQ(host().render(*instance, 0.0), kOfxStatFailed);
  instance->clips.erase("Output");
  const int window[4] = {0, 0, 4, 4};
  EXPECT_EQ(host().render(*instance, 0.0, window), kOfxStatFailed);
  EXPECT_EQ(testhost::Host::liveImages.load(), 0);
  host().destroy_instance(*instance);
}

// The reading order differs from the order of definition: blend and overlay come last, after the
// trims. The preset is left at the bypass, so the list also shows that the parameters are read
// when no look is chosen. An extra or repeated read fails as well.
TEST(Render, ReadsParametersInOrderAtTheFrameTime) {
  std::unique_ptr<Effect> instance = new_instance();
  auto src = source_image(kByte, kRGBA, 0, 0, 4, 4);
  auto out = output_image(kByte, kRGBA, 0, 0, 4, 4);
  attach(*instance, src.get(), out.get());
  instance->params.recordReads = true;
  ASSERT_EQ(host().render(*instance, 3.0), kOfxStatOK);
  std::vector<std::string> want = {"kn_preset", "kn_mix"};
  for (const TrimRow& t : kTrimRows) want.push_back(t.param);
  want.push_back("kn_blend");
  want.push_back("kn_overlay");
  EXPECT_EQ(instance->params.reads, want);
  host().destroy_instance(*instance);
}

// Checks by pixels how the controls become recipe edits. Wear and noise go to the tape module's
// macros, grain to its own module, the mix multiplies the preset's strength, and blend choice 1
// becomes "screen". Trims left at 0 do not appear in the expected edits.
TEST(Render, TrimsMixBlendAndOverlayReachTheEngine) {
  std::unique_ptr<Effect> instance = new_instance();
  set_choice(*instance, "kn_preset", 1);
  set_choice(*instance, "kn_overlay", 2);
  set_choice(*instance, "kn_blend", 1);
  set_double(*instance, "kn_mix", 0.75);
  set_double(*instance, "kn_wear", 0.25);
  set_double(*instance, "kn_noise", -0.1);
  set_double(*instance, "kn_grain", 0.5);
  // Animated: at time 6 the wear trim is different.
  instance->params.find("kn_wear")->doubleAt[6.0] = 0.5;
  auto src = source_image(kByte, kRGBA, 0, 0, 64, 48);
  auto out = output_image(kByte, kRGBA, 0, 0, 64, 48);
  attach(*instance, src.get(), out.get(), 24.0);
  ASSERT_EQ(host().render(*instance, 5.0), kOfxStatOK);
  const char* edits =
      R"({"trim":{"modules":{"vhs":{"macro":{"tapeWear":0.25,"noise":-0.1}},"grain":{"intensity":0.5}}},"mul":{"masterMix":0.75},"set":{"masterBlend":"screen"}})";
  const std::string recipe = recipe_for(ids().presets[1], edits, ids().overlays[2]);
  EXPECT_EQ(differences(*src, *out, engine_output(*src, recipe, 5, 24.0f)), 0);
  // The same frame without the edits differs, so the edits were applied.
  EXPECT_NE(differences(*src, *out, engine_output(*src, recipe_for(ids().presets[1]), 5, 24.0f)),
            0);

  ASSERT_EQ(host().render(*instance, 6.0), kOfxStatOK);
  const char* edits6 =
      R"({"trim":{"modules":{"vhs":{"macro":{"tapeWear":0.5,"noise":-0.1}},"grain":{"intensity":0.5}}},"mul":{"masterMix":0.75},"set":{"masterBlend":"screen"}})";
  EXPECT_EQ(differences(*src, *out,
                        engine_output(*src, recipe_for(ids().presets[1], edits6, ids().overlays[2]),
                                      6, 24.0f)),
            0);
  host().destroy_instance(*instance);
}

TEST(Render, OutOfRangeChoicesAndRejectedEdits) {
  struct Case {
    const char* name;
    int preset, overlay;
    double tear;
    std::string preset_id;
  };
  // Valid presets are 0 to 38 and valid overlays 0 to 8, so 40 and 9 lie beyond the ends. A NaN
  // trim makes the engine refuse the edits as a whole: the mix of 0.5 and the overlay are then
  // dropped too, and the plain preset remains.
  const Case cases[] = {
      {"preset beyond the list renders the bypass", 40, 0, 0.0, "original"},
      {"negative preset renders the bypass", -1, 0, 0.0, "original"},
      {"overlay beyond the list adds none", 1, 9, 0.0, ids().presets[1]},
      {"rejected edits render the plain preset without overlay", 1, 1,
       std::numeric_limits<double>::quiet_NaN(), ids().presets[1]},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", c.preset);
    set_choice(*instance, "kn_overlay", c.overlay);
    set_double(*instance, "kn_tear", c.tear);
    set_double(*instance, "kn_mix", 0.5);
    auto src = source_image(kByte, kRGBA, 0, 0, 32, 24);
    auto out = output_image(kByte, kRGBA, 0, 0, 32, 24);
    attach(*instance, src.get(), out.get());
    ASSERT_EQ(host().render(*instance, 0.0), kOfxStatOK) << c.name;
    // The NaN case expects the preset without any edits, while the others keep the halved mix,
    // which shows that a bad choice value does not discard the rest of the settings.
    const std::string recipe = std::isnan(c.tear) ? recipe_for(c.preset_id)
                                                   : recipe_for(c.preset_id, R"({"mul":{"masterMix":0.5}})");
    EXPECT_EQ(differences(*src, *out, engine_output(*src, recipe, 0)), 0) << c.name;
    host().destroy_instance(*instance);
  }
}

// Renders frames 0 to 15 one after another and then all at once on the same instance, each into
// its own picture. Grain is raised so that the frames differ, and a mix-up between threads would
// show.
TEST(Render, SixteenThreadsGiveTheSamePixelsAsOne) {
  constexpr int kThreads = 16;
  for (const char* depth : {kFloat, kByte}) {
    std::unique_ptr<Effect> instance = new_instance();
    set_choice(*instance, "kn_preset", 1);
    set_double(*instance, "kn_grain", 0.3);
    auto src = source_image(depth, kRGBA, 0, 0, 48, 32);
    instance->clips.at("Source")->image = src.get();
    std::vector<std::unique_ptr<Image>> alone, together;
    for (int i = 0; i < kThreads; ++i) {
      alone.push_back(output_image(depth, kRGBA, 0, 0, 48, 32));
      together.push_back(output_image(depth, kRGBA, 0, 0, 48, 32));
    }
    for (int i = 0; i < kThreads; ++i) {
      instance->clips.at("Output")->image = alone[static_cast<std::size_t>(i)].get();
      ASSERT_EQ(host().render(*instance, i), kOfxStatOK);
    }
    // The fixed output is cleared first, so the concurrent renders depend on the picture
    // registered for their own time.
    instance->clips.at("Output")->image = nullptr;
    for (int i = 0; i < kThreads; ++i) {
      instance->clips.at("Output")->imageAt[i] = together[static_cast<std::size_t>(i)].get();
    }
    // Each thread writes only its own element, so no lock is needed. The start value of -1 is not
    // the success status, so a missing reply counts as a failure.
    std::vector<OfxStatus> replies(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Byte frames take the copy path: a window one row short of the output.
        const int window[4] = {0, 0, 48, std::string(depth) == kByte ? 31 : 32};
        replies[static_cast<std::size_t>(i)] = host().render(*instance, i, window);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      EXPECT_EQ(replies[k], kOfxStatOK);
      const std::size_t row = static_cast<std::size_t>(alone[k]->rowBytes);
      // The byte renders stopped one row short, so the last row of their outputs still holds the
      // marker and is left out of the comparison.
      const std::size_t rows = std::string(depth) == kByte ? 31 : 32;
      EXPECT_TRUE(std::equal(alone[k]->memory.begin(), alone[k]->memory.begin() + row * rows,
                             together[k]->memory.begin()))
          << depth << " frame " << i;
    }
    EXPECT_EQ(testhost::Host::liveImages.load(), 0);
    host().destroy_instance(*instance);
  }
}

// 32 host threads render a float frame each at the same moment on the copy path; once
// they have all rendered (and are still alive), the process holds a few frames more than
// after one render, never a frame or more per thread.
TEST(Render, ThirtyTwoHostThreadsKeepFewSpareFrames) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory on purpose";
#endif
  constexpr int kThreads = 32;
  constexpr int kW = 1280;
  constexpr int kH = 720;
  // 1280 * 720 * 16 bytes are about 14 MiB. The limit of 6 frames is therefore about 84 MiB, while
  // one frame kept per thread would come to 450 MiB.
  constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 4 * sizeof(float);
  std::unique_ptr<Effect> instance = new_instance();
  set_choice(*instance, "kn_preset", 1);
  auto src = source_image(kFloat, kRGBA, 0, 0, kW, kH);
  instance->clips.at("Source")->image = src.get();
  // One-pixel outputs, so that only the plug-in's memory grows.
  std::vector<std::unique_ptr<Image>> outputs;
  // One picture more than there are threads: the extra one, at time 32, belongs to the warm-up
  // render, which pays the one-off costs before the first measurement.
  for (int i = 0; i <= kThreads; ++i) {
    outputs.push_back(output_image(kFloat, kRGBA, 0, 0, 1, 1));
    instance->clips.at("Output")->imageAt[i] = outputs.back().get();
  }
  const int window[4] = {0, 0, 1, 1};
  ASSERT_EQ(host().render(*instance, kThreads, window), kOfxStatOK);
  const std::size_t after_one = testhost::resident_bytes();

  // Two meeting points hold the threads still while memory is read. At the first all renders are
  // done, and until the second no thread may end, since an ending thread could give its memory
  // back and hide what it kept. The main thread takes part in both, hence the extra place.
  std::barrier all_rendered(kThreads + 1);
  std::barrier measured(kThreads + 1);
  std::vector<OfxStatus> replies(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      replies[static_cast<std::size_t>(i)] = host().render(*instance, i, window);
      all_rendered.arrive_and_wait();
      measured.arrive_and_wait();
    });
  }
  all_rendered.arrive_and_wait();
  const std::size_t after_all = testhost::resident_bytes();
  measured.arrive_and_wait();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::count(replies.begin(), replies.end(), kOfxStatOK), kThreads);
  // The sizes are unsigned, so a process that shrank counts as zero growth instead of wrapping to
  // a huge number.
  const std::size_t grown = after_all > after_one ? after_all - after_one : 0;
  EXPECT_LT(grown, 6 * kFrameBytes) << grown / (1 << 20) << " MiB more after " << kThreads
                                    << " threads";
  host().destroy_instance(*instance);
}

// ---- Log ----

// Matches a log line against a pattern in which MS stands for milliseconds ("12.3",
// "-0.0") and ANY for any non-empty text.
bool matches(const std::string& line, std::size_t at, const std::string& pattern,
             std::size_t pat) {
  // Both texts must end together, so the match covers the whole line and leftover characters make
  // it fail.
  if (pat == pattern.size()) return at == line.size();
  if (pattern.compare(pat, 2, "MS") == 0) {
    std::size_t i = at;
    if (i < line.size() && line[i] == '-') ++i;
    // An optional minus, at least one digit, a point and exactly one decimal are required. "12.3"
    // is consumed completely, while in "12.34" the 4 is left over and must match the next
    // character of the pattern.
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == digits || i + 1 >= line.size() || line[i] != '.' ||
        !std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      return false;
    }
    return matches(line, i + 2, pattern, pat + 2);
  }
  if (pattern.compare(pat, 3, "ANY") == 0) {
    // Tries each possible end, shortest first, and lets the recursion decide whether the rest
    // fits. Starting at at + 1 enforces at least one character.
    for (std::size_t end = at + 1; end <= line.size(); ++end) {
      if (matches(line, end, pattern, pat + 3)) return true;
    }
    return false;
  }
  // Literal text is compared byte by byte, so UTF-8 needs no special care and the number of spaces
  // matters. MS and ANY cannot themselves be expected as plain text.
  return at < line.size() && line[at] == pattern[pat] && matches(line, at + 1, pattern, pat + 1);
}
bool matches(const std::string& line, const std::string& pattern) {
  return matches(line, 0, pattern, 0);
}

// A fixed path shared by the whole machine: two runs of the log tests at the same time would
// remove or mix each other's lines.
const char* const kLog = "/tmp/obvara-ofx.log";

// Removes the log file; false when one remains that is not ours to remove.
bool clear_log() {
  // The result of unlink() is ignored, because what counts is whether something is still there; a
  // file that never existed is fine too. lstat() does not follow links, so a dangling link also
  // counts as being in the way.
  unlink(kLog);
  struct stat info{};
  return lstat(kLog, &info) != 0;
}

// A missing file gives an empty list, which the caller's size check then reports.
std::vector<std::string> log_lines() {
  std::ifstream f(kLog);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(f, line)) lines.push_back(line);
  return lines;
}

// Counterpart of the Profiled test: depending on the environment variable one of the two skips, so
// covering both takes two runs. The NaN trim is there because refused edits are one of the things
// that get logged when profiling is on.
TEST(NoLog, WithoutTheVariableNoFileIsWritten) {
  if (std::getenv("OBVARA_PROFILE") != nullptr) GTEST_SKIP() << "profiling is on";
  if (!clear_log()) GTEST_SKIP() << "a log file of another user is in the way";
  std::unique_ptr<Effect> instance = new_instance();
  set_choice(*instance, "kn_preset", 1);
  set_double(*instance, "kn_tear", std::nan(""));  // rejected edits
  auto src = source_image(kByte, kRGBA, 0, 0, 8, 8);
  auto out = output_image(kByte, kRGBA, 0, 0, 8, 8);
  attach(*instance, src.get(), out.get());
  ASSERT_EQ(host().render(*instance, 0.0), kOfxStatOK);
  struct stat info{};
  EXPECT_NE(lstat(kLog, &info), 0);
  host().destroy_instance(*instance);
}

TEST(Profiled, TimingAndRejectionLines) {
  if (std::getenv("OBVARA_PROFILE") == nullptr) GTEST_SKIP() << "runs with OBVARA_PROFILE set";
  if (!clear_log()) GTEST_SKIP() << "a log file of another user is in the way";
  std::unique_ptr<Effect> instance = new_instance();
  set_choice(*instance, "kn_preset", 1);

  auto fsrc = source_image(kFloat, kRGBA, 0, 0, 64, 48);
  auto fout = output_image(kFloat, kRGBA, 0, 0, 64, 48);
  attach(*instance, fsrc.get(), fout.get());
  ASSERT_EQ(host().render(*instance, 7.0), kOfxStatOK);  // direct

  auto bsrc = source_image(kByte, kRGBA, 0, 0, 64, 48);
  auto bout = output_image(kByte, kRGBA, 0, 0, 64, 48);
  attach(*instance, bsrc.get(), bout.get());
  // This window is 63 pixels wide and 38 high, the size the log must show. The 0.5 passed to
  // render is the scale that appears there as 0.50.
  const int window[4] = {1, 2, 64, 40};
  ASSERT_EQ(host().render(*instance, 12345.0, window, 0.5), kOfxStatOK);  // copy
  ASSERT_EQ(host().render(*instance, -3.0, window, 0.5), kOfxStatOK);     // copy again
  // A host's "infinite" window spans the whole int range: the frame renders whole and
  // its line gives the window's true size.
  const int infinite[4] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
  ASSERT_EQ(host().render(*instance, 4.0, infinite, 0.5), kOfxStatOK);
  // The width of the infinite window is 2147483647 + 2147483648 = 4294967295, which does not fit
  // an int. The pixel check shows that the clipping to the frame copes with the extremes, and the
  // log line shows that the size does.
  EXPECT_EQ(differences(*bsrc, *bout, engine_output(*bsrc, recipe_for(ids().presets[1]), 4)), 0);

  set_double(*instance, "kn_tear", std::nan(""));
  ASSERT_EQ(host().render(*instance, 0.0), kOfxStatOK);
  ASSERT_EQ(host().render(*instance, 1.0), kOfxStatOK);  // the fallback is cached
  host().destroy_instance(*instance);

  const std::string copy_line =
      "  64x48   масштаб 1.00  окно 64x48  OfxBitDepthByte  буферы MS  чтение MS  ДВИЖОК MS";
  // A direct render writes one line and a copy render two. The refusal of the direct path is
  // expected only before the first copied frame, and the refusal of the edits only once for the
  // two frames that share them. Column widths count, since the spaces are compared as well.
  const std::vector<std::string> want = {
      "кадр 7        64x48   прямой путь  ДВИЖОК MS  ВСЕГО MS",
      "ПРЯМОЙ ПУТЬ ОТКЛОНЁН: вход OfxBitDepthByte/4/прямая  выход OfxBitDepthByte/4/прямая  "
      "границы вх [0 0 64 48] вых [0 0 64 48]  окно [1 2 64 40]",
      "кадр 12345    64x48   масштаб 0.50  окно 63x38  OfxBitDepthByte  буферы MS  чтение MS  "
      "ДВИЖОК MS",
      "            запись MS  ВСЕГО MS",
      "кадр -3       64x48   масштаб 0.50  окно 63x38  OfxBitDepthByte  буферы MS  чтение MS  "
      "ДВИЖОК MS",
      "            запись MS  ВСЕГО MS",
      "кадр 4        64x48   масштаб 0.50  окно 4294967295x4294967295  OfxBitDepthByte  "
      "буферы MS  чтение MS  ДВИЖОК MS",
      "            запись MS  ВСЕГО MS",
      "ПРАВКИ ОТВЕРГНУТЫ: ANY | правки: {\"trim\":{\"modules\":{\"glitch\":{\"macro\":"
      "{\"tear\":ANY}}}}}",
      // The frames with rejected edits take the copy path too (byte images).
      "кадр 0      " + copy_line,
      "            запись MS  ВСЕГО MS",
      "кадр 1      " + copy_line,
      "            запись MS  ВСЕГО MS",
  };
  const std::vector<std::string> lines = log_lines();
  // Fatal, because the loop indexes both lists with the same counter.
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(matches(lines[i], want[i])) << lines[i] << "\n" << want[i];
  }
  struct stat info{};
  ASSERT_EQ(stat(kLog, &info), 0);
  // Only the owner may read or write the log, which matters in a directory shared by all users.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  clear_log();
}

}  // namespace
