#include "plan.h"

#include <algorithm>
#include <utility>
#include <variant>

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
  const ByteRead tone_read = recipe.basicTone.is_neutral() ? ByteRead::table : ByteRead::tone;
  plan.steps.push_back({Kind::tone, tone_read, ToneStep{recipe.basicTone}, {}});
  if (fill_runs(recipe)) plan.steps.push_back({Kind::fill, ByteRead::table, std::nullopt, {}});
  if (source_format_runs(recipe)) {
    plan.steps.push_back({Kind::source_format, ByteRead::grid, std::nullopt, {}});
  }
  for (const ActiveModule& m : active_modules(recipe)) {
    const ModuleCall call = ModuleCall::at(m.amount, frame_index, fps);
    std::optional<DeviceStep> device;
    if (const auto* layer = std::get_if<noise::NoiseLayer>(&m.module->params)) {
      device.emplace(GrainStep{*layer, call});
    }
    plan.steps.push_back({Kind::module, ByteRead::none, std::move(device),
                          module_step(*m.module, call, width, height)});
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
  return steps.size() == 1 && steps[0].kind == Kind::tone && mix == 1.0f && !reference &&
         std::all_of(events.begin(), events.end(),
                     [](const Plan& event) { return event.base_passes_through(); });
}

std::size_t Plan::byte_prefix() const {
  std::size_t n = 0;
  while (n < steps.size() && steps[n].read != ByteRead::none) ++n;
  return n;
}

std::size_t Plan::row_tail() const {
  std::size_t n = 0;
  while (n < steps.size() && steps[steps.size() - 1 - n].kind == Kind::module &&
         steps[steps.size() - 1 - n].module.form.form == Form::rows) {
    ++n;
  }
  return n;
}

}  // namespace kinoro::pipeline
