#include "plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <variant>

#include "kinoro/tone/tone.h"
#include "tone_bits.h"

namespace kinoro::pipeline {
namespace {

// The plan of one recipe without its events.
Plan base_plan(const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
               std::size_t width, std::size_t height) {
  Plan plan;
  plan.recipe = &recipe;
  plan.mix = mix_at(recipe, frame_index, fps);
  if (plan.mix <= 0.0f || recipe.is_base_neutral()) return plan;
  plan.reference = plan.mix < 1.0f || recipe.masterBlend != recipe::MasterBlend::Normal;
  const Form tone_form = recipe.basicTone.is_neutral() ? Form::bytes : Form::rows;
  plan.steps.push_back({Kind::tone, tone_form, ToneStep{recipe.basicTone}, {}});
  if (fill_runs(recipe)) plan.steps.push_back({Kind::fill, Form::bytes, std::nullopt, {}});
  if (source_format_runs(recipe)) {
    plan.steps.push_back({Kind::source_format, Form::frame, std::nullopt, {}});
  }
  for (const ActiveModule& m : active_modules(recipe)) {
    const ModuleCall call = ModuleCall::at(m.amount, frame_index, fps);
    ModuleStep module = module_step(*m.module, call, width, height);
    const Form form = module.form.form;
    std::optional<DeviceStep> device;
    if (const auto* layer = std::get_if<noise::NoiseLayer>(&m.module->params)) {
      device.emplace(GrainStep{*layer, call});
    }
    plan.steps.push_back({Kind::module, form, std::move(device), std::move(module)});
  }
  return plan;
}

}  // namespace

Plan plan_of(const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
             std::size_t width, std::size_t height) {
  Plan plan = base_plan(recipe, frame_index, fps, width, height);
  // Events of events are never rendered.
  for (const recipe::Recipe& event : recipe.events) {
    plan.events.push_back(base_plan(event, frame_index, fps, width, height));
  }
  return plan;
}

bool Plan::passes_through() const {
  return base_passes_through() &&
         std::all_of(events.begin(), events.end(),
                     [](const Plan& event) { return event.base_passes_through(); });
}

bool Plan::tone_only() const {
  return steps.size() == 1 && mix == 1.0f && !reference &&
         std::all_of(events.begin(), events.end(),
                     [](const Plan& event) { return event.base_passes_through(); });
}

std::size_t Plan::byte_prefix() const {
  std::size_t n = 0;
  while (n < steps.size() && steps[n].kind != Kind::module) ++n;
  return n;
}

std::size_t Plan::row_tail() const {
  std::size_t n = 0;
  while (n < steps.size() && steps[steps.size() - 1 - n].kind == Kind::module &&
         steps[steps.size() - 1 - n].form == Form::rows) {
    ++n;
  }
  return n;
}

std::optional<ByteSteps> Plan::byte_steps() const {
  if (!events.empty() || base_passes_through() || reference) return std::nullopt;
  const std::optional<Fill> fill = fill_of(*recipe);
  ByteSteps steps;
  steps.same = !fill;
  const tone::BasicTone& tone = recipe->basicTone;
  if (!tone.is_neutral()) {
    // The rest of the tone follows its first steps, so no fill can join them.
    if (fill) return std::nullopt;
    // A stream of frames keeps its tone: the table of the last one made on this thread
    // is kept with the tone's values.
    thread_local std::optional<ToneBits> kept_tone;
    thread_local float kept_table[256];
    const ToneBits bits = tone_bits(tone);
    if (kept_tone != bits) {
      kept_tone.reset();
      tone::first_steps_of_bytes(tone, kept_table);
      kept_tone = bits;
    }
    std::copy(std::begin(kept_table), std::end(kept_table), std::begin(steps.rgb[0]));
    steps.tone_rest = true;
    return steps;
  }
  for (int b = 0; b < 256; ++b) {
    const float toned = tone::neutral_of_byte(static_cast<std::uint8_t>(b));
    for (int c = 0; c < 3; ++c) steps.rgb[c][b] = fill ? fill->mix(toned, fill->color[c]) : toned;
  }
  // A grey fill leaves the three tables alike to the bit.
  steps.same = steps.same || (std::memcmp(steps.rgb[0], steps.rgb[1], sizeof steps.rgb[0]) == 0 &&
                              std::memcmp(steps.rgb[1], steps.rgb[2], sizeof steps.rgb[0]) == 0);
  return steps;
}

std::optional<ByteSteps> byte_steps(const recipe::Recipe& recipe, std::int64_t frame_index,
                                    float fps) {
  // The byte steps do not depend on the picture's size.
  return plan_of(recipe, frame_index, fps, 0, 0).byte_steps();
}

}  // namespace kinoro::pipeline
