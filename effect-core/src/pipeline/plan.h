#pragma once
// One render's plan for one frame, resolved once: its steps in render order with those at
// rest dropped, each with its kind, its form (how a read of 8-bit samples takes the
// render's own steps; a module's form as the module declares it) and whether a device is
// offered it first; its mix and blend and whether the blend needs the untouched source;
// the plans of its events. The render walks it, and the route an 8-bit frame takes is
// read from it. Only the pipeline, its tests and its benches use it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/recipe.h"
#include "steps.h"

namespace kinoro::pipeline {

// What a step of a render is.
enum class Kind : std::uint8_t {
  tone,           // the basic tone in linear light, ending Encoded
  fill,           // the fill
  source_format,  // the source format's resample
  module,         // an image module
};

// The form of one of the render's own steps: how reading a frame from 8-bit samples can
// take the step on the way (read_through_byte_steps), in place of the step on the
// picture read. The steps at the start that a read takes are the plan's byte prefix.
enum class ByteRead : std::uint8_t {
  none,   // the step runs on the picture read (every module)
  table,  // a function of each byte, one table per channel (a neutral tone, the fill)
  tone,   // a table of the tone's first steps, the rest on each row as it is read (any
          // other tone)
  grid,   // each row resampled through the step's grid as it is read (the source format)
};

struct Step {
  Kind kind;
  ByteRead read;
  // The step as a device is offered it before the CPU runs it (the tone, a grain).
  std::optional<DeviceStep> device;
  ModuleStep module;  // Kind::module only, with the form the module declares
};

struct Plan {
  const recipe::Recipe* recipe = nullptr;
  float mix = 0.0f;  // mix_at
  // The master blend needs the untouched source: the mix is below 1 or the blend is not
  // the normal one.
  bool reference = false;
  std::vector<Step> steps;   // none when the base render passes the picture through
  std::vector<Plan> events;  // one per event, in order, without events of their own

  // The base render returns its source unchanged (only converted to Encoded).
  bool base_passes_through() const { return steps.empty(); }
  // The render returns its source unchanged: the base and every event pass through.
  bool passes_through() const;
  // The render gives exactly tone::apply_basic_tone_encoded of its source: the tone is
  // the only step, with mix 1 and the normal blend, and every event passes through.
  bool tone_only() const;
  // The number of steps at the start that a read of 8-bit samples takes (ByteRead).
  std::size_t byte_prefix() const;
  // The number of module steps at the end that work on rows alone (the row tail).
  std::size_t row_tail() const;
};

// The plan of `recipe` for frame `frame_index` of a width × height picture.
Plan plan_of(const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
             std::size_t width, std::size_t height);

}  // namespace kinoro::pipeline
