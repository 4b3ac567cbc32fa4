#pragma once
// The one entry of every render: the GPU path when the process-wide switch is on and the
// calling thread has a GPU context, else the CPU pipeline.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/row_sink.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::ffi {

ImageBuf render_at_auto(const ImageBuf& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps);
// The same on a frame the caller no longer needs (its storage is reused).
ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps);
// The same, handing every row of the (Encoded) result to `sink` as the CPU pipeline does;
// a GPU result is handed on row by row after it comes back.
ImageBuf render_at_auto(ImageBuf&& image, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps, const RowSink& sink);

// A caller's 8-bit frame: `height` rows `stride` bytes apart, `len` bytes in all (checked
// to hold every row), pixels B, G, R, A when `bgra`, else R, G, B, A. `rows_apart` says
// that a row of the result may be handed on while later rows of the frame are still to be
// read: the destination does not share memory with the frame, or is the frame itself row
// for row.
struct BytesFrame {
  const std::uint8_t* data;
  std::size_t stride, len, width, height;
  bool bgra;
  bool rows_apart;
};
// An 8-bit frame's render, every row of the (Encoded) result handed to `sink`: on the GPU
// as render_at_auto does; on the CPU one band of rows at a time where the render and the
// frame's `rows_apart` allow it (pipeline::render_bytes_by_bands), else the frame unpacked
// into the spare storage, through the tables of the recipe's byte steps where it has them
// (pipeline::byte_steps), which the render then skips.
void render_into_auto(const BytesFrame& frame, const recipe::Recipe& recipe,
                      std::int64_t frame_index, float fps, const RowSink& sink);

}  // namespace kinoro::ffi
