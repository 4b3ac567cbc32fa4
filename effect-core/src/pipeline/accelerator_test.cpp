// The render with a device: the steps it is offered come in the render's own order, a
// device that runs a step with the CPU's own code changes nothing, and a device that fails
// at any point leaves the CPU's render.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kinoro/grain/grain.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/tone/tone.h"

namespace kinoro::pipeline {
namespace {

ImageBuf picture() {
  ImageBuf img(37, 21, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = (i % 4 == 3) ? 1.0f : static_cast<float>((i * 7919) % 251) / 250.0f;
  }
  return img;
}

const char* name_of(const DeviceStep& step) {
  return std::visit(
      [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ToneStep>) return "tone";
        if constexpr (std::is_same_v<S, EncodeStep>) return "encode";
        return "grain";
      },
      step);
}

// A device that runs the steps it is told to with the CPU's own code, writes down every
// call, and fails the call numbered `fail_at` (counting take, run and give_back).
class FakeDevice final : public Accelerator {
 public:
  std::vector<std::string> runs_steps;
  int fail_at = -1;
  std::vector<std::string> log;

  bool runs(const DeviceStep& step) const override {
    for (const std::string& s : runs_steps) {
      if (s == name_of(step)) return true;
    }
    return false;
  }
  bool take(const ImageBuf& image) override {
    if (failing("take")) return false;
    held_ = image;
    return true;
  }
  bool run(const DeviceStep& step) override {
    if (failing(name_of(step)) || !held_) return false;
    ImageBuf& image = *held_;
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, ToneStep>) {
            tone::apply_basic_tone(image, s.tone);
          } else if constexpr (std::is_same_v<S, EncodeStep>) {
            image.to_space(Space::Encoded);
          } else {
            grain::apply(image, s.layer, s.call);
          }
        },
        step);
    return true;
  }
  std::optional<ImageBuf> give_back() override {
    if (failing("give_back")) return std::nullopt;
    std::optional<ImageBuf> out = std::move(held_);
    held_.reset();
    return out;
  }

 private:
  bool failing(const char* what) {
    log.emplace_back(what);
    return static_cast<int>(log.size()) - 1 == fail_at;
  }
  std::optional<ImageBuf> held_;
};

// Factory presets with a grain module, each with a second grain layer, a fill and an
// event, so the picture crosses over more than once.
std::vector<recipe::Recipe> grain_recipes() {
  std::vector<recipe::Recipe> out;
  for (const recipe::Recipe& preset : presets::factory_presets()) {
    bool grain = false;
    for (const recipe::Module& m : preset.modules) {
      grain = grain || std::holds_alternative<noise::NoiseLayer>(m.params);
    }
    if (grain) out.push_back(preset.clone());
  }
  return out;
}

TEST(Accelerator, ADeviceThatRunsNothingNeverTakesThePicture) {
  const ImageBuf src = picture();
  const std::vector<recipe::Recipe> recipes = grain_recipes();
  ASSERT_FALSE(recipes.empty());
  for (const recipe::Recipe& r : recipes) {
    FakeDevice device;
    EXPECT_EQ(render_at(src, r, 7, 24.0f, device).data, render_at(src, r, 7, 24.0f).data) << r.id;
    EXPECT_TRUE(device.log.empty()) << r.id;
  }
}

// Grain on the device with the CPU's own code is the CPU's render, bit for bit, and the
// picture crosses over around each grain step only.
TEST(Accelerator, GrainOnTheDeviceKeepsTheRenderAndItsOrder) {
  const ImageBuf src = picture();
  for (const recipe::Recipe& r : grain_recipes()) {
    FakeDevice device;
    device.runs_steps = {"grain"};
    EXPECT_EQ(render_at(src, r, 7, 24.0f, device).data, render_at(src, r, 7, 24.0f).data) << r.id;
    ASSERT_GE(device.log.size(), 3u) << r.id;
    EXPECT_EQ(device.log.front(), "take") << r.id;
    EXPECT_EQ(device.log.back(), "give_back") << r.id;
    for (std::size_t i = 1; i + 1 < device.log.size(); ++i) {
      if (device.log[i] == "take") {
        EXPECT_EQ(device.log[i - 1], "give_back") << r.id;
      }
    }
  }
}

// Tone, encode and grain are offered in the render's order: tone and the encoding first,
// each grain module in its stage; the fill takes the picture back in between.
TEST(Accelerator, StepsComeInTheRendersOrder) {
  recipe::Recipe r = grain_recipes().front().clone();
  r.basicTone.exposure = 0.5f;
  r.fill = recipe::Fill{};
  r.fill->amount = 0.25f;
  r.fill->color = {0.2f, 0.4f, 0.6f};
  FakeDevice device;
  device.runs_steps = {"tone", "encode", "grain"};
  (void)render_at(picture(), r, 3, 30.0f, device);
  ASSERT_GE(device.log.size(), 7u);
  const std::vector<std::string> head(device.log.begin(), device.log.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"take", "tone", "encode", "give_back", "take", "grain"}));
  EXPECT_EQ(device.log.back(), "give_back");
}

// Whichever call the device fails, the result is the CPU's render from the untouched
// source.
TEST(Accelerator, AFailureAnywhereGivesTheCpuRender) {
  const ImageBuf src = picture();
  recipe::Recipe r = grain_recipes().front().clone();
  r.basicTone.contrast = 20.0f;
  r.masterMix = 0.75f;
  const ImageBuf want = render_at(src, r, 5, 30.0f);
  FakeDevice whole;
  whole.runs_steps = {"tone", "encode", "grain"};
  (void)render_at(src, r, 5, 30.0f, whole);
  ASSERT_GE(whole.log.size(), 5u);
  for (int k = 0; k < static_cast<int>(whole.log.size()); ++k) {
    FakeDevice device;
    device.runs_steps = whole.runs_steps;
    device.fail_at = k;
    EXPECT_EQ(render_at(src, r, 5, 30.0f, device).data, want.data) << "failing " << whole.log[k];
    EXPECT_EQ(device.log.size(), static_cast<std::size_t>(k) + 1) << "nothing after a failure";
  }
}

}  // namespace
}  // namespace kinoro::pipeline
