#pragma once
// The one entry of every render: the GPU path when the process-wide switch is on and the
// calling thread has a GPU context, else the CPU pipeline.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/pipeline/row_sink.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::ffi {

ImageBuf render_at_auto(const ImageBuf& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps);
// The same on a frame the caller no longer needs (its storage is reused).
ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps);
// The same, handing every row of the (Encoded) result to `sink` as it is done.
ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps, const RowSink& sink);

// An 8-bit frame's render into 8-bit samples (pipeline::render_packed8_at), with the
// GPU as render_at_auto chooses it.
void render_packed8_auto(const pipeline::PackedFrames& frames, const recipe::Recipe& recipe,
                         std::int64_t frame_index, float fps);

}  // namespace kinoro::ffi
