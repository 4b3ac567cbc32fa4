#pragma once
// Entries only the pipeline's tests call, on the pipeline's own parts.

#include <cstdint>
#include <optional>
#include <utility>

#include "byte_read.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/row_sink.h"
#include "kinoro/recipe/recipe.h"
#include "plan.h"
#include "render.h"

namespace kinoro::pipeline {

// The byte steps of a recipe's render at a frame (byte_steps of its plan).
inline std::optional<ByteSteps> byte_steps(const recipe::Recipe& recipe,
                                           std::int64_t frame_index, float fps) {
  // The byte steps do not depend on the picture's size.
  return byte_steps(plan_of(recipe, frame_index, fps, 0, 0));
}

// render_at with a sink on a picture that already holds what read_through_byte_steps
// makes of the frame: the render starts after the byte prefix.
inline ImageBuf render_after_byte_steps(ImageBuf&& source, const recipe::Recipe& recipe,
                                        std::int64_t frame_index, float fps,
                                        const RowSink& sink) {
  const Plan plan = plan_of(recipe, frame_index, fps, source.width, source.height);
  return render_planned(std::move(source), plan, plan.byte_prefix(), sink);
}

}  // namespace kinoro::pipeline
