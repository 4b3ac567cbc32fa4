#pragma once
// Rendering one recipe onto one frame: time-window envelope and master mix, basic tone in
// linear light, encoding, fill, source format, the active modules in stage order, the
// master blend against the untouched source, then each timed event on the result.
// Nothing here keeps state; the source is never changed; the result is always Encoded.
// Every entry below that takes a source checks once that its samples match its size
// (width × height × 4) and throws std::invalid_argument when they do not; the steps
// after it rely on that.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/image/row_sink.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::pipeline {

// The full render, events included.
ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps);
// The same on a frame the caller gives up: its storage becomes the working image, which
// saves a full-frame copy.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps);
// The same, handing every row of the result to `sink`: from inside a finish module that
// runs last (the row still in the cache), else in one pass over the result at the end.
// Returns the result too. With `byte_steps_done` the source already holds what the
// recipe's byte steps (byte_steps) make of it, and the render starts after them.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink, bool byte_steps_done = false);

// The steps at the start of a render that turn each sample of a picture read from 8-bit
// samples into a value of its byte alone, as one table per channel: a neutral basic
// tone's trip through linear light, then the fill. A picture unpacked through the tables
// (ImageBuf::from_packed8 with them) holds what those steps make of it, so its render can
// start after them, one full pass over the frame for each step fewer.
struct ByteSteps {
  float rgb[3][256];
  bool same = false;  // no fill: one table serves every channel
  ImageBuf::ByteTables tables() const {
    return same ? ImageBuf::ByteTables{{rgb[0], rgb[0], rgb[0]}}
                : ImageBuf::ByteTables{{rgb[0], rgb[1], rgb[2]}};
  }
};
// An 8-bit frame (`height` rows `stride` bytes apart, B, G, R, A when `bgra`) rendered one
// band of rows at a time when its render is its byte steps and overlays alone: each band
// read through the tables, the overlays drawn over it and its rows handed to `sink` while
// they are in the cache, without a picture of the whole frame. Returns false, having done
// nothing, for any other render.
bool render_bytes_by_bands(const std::uint8_t* bytes, std::size_t stride, std::size_t width,
                           std::size_t height, bool bgra, const recipe::Recipe& recipe,
                           std::int64_t frame_index, float fps, const RowSink& sink);

// The tables when a render can start that way: the tone is neutral, and the recipe's
// base render runs with mix 1 and the normal blend (nothing needs the untouched source)
// and has no events. Empty otherwise.
std::optional<ByteSteps> byte_steps(const recipe::Recipe& recipe, std::int64_t frame_index,
                                    float fps);
// Frame 0 at 30 frames per second.
ImageBuf render(const ImageBuf& source, const recipe::Recipe& recipe);
// render_at on a copy of the source reduced to fit max_side.
ImageBuf render_preview(const ImageBuf& source, const recipe::Recipe& recipe,
                        std::size_t max_side);
ImageBuf render_preview_at(const ImageBuf& source, const recipe::Recipe& recipe,
                           std::size_t max_side, std::int64_t frame_index, float fps);
// One recipe without its events.
ImageBuf render_base_at(const ImageBuf& source, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps);
ImageBuf render_base_at(ImageBuf&& source, const recipe::Recipe& recipe,
                        std::int64_t frame_index, float fps);

// The strength of one recipe at a frame: time-window envelope times master mix, limited
// to 0..1. NaN (an infinite mix in a closed window) counts as 0.
float mix_at(const recipe::Recipe& recipe, std::int64_t frame_index, float fps);
// True when render_base_at returns the source unchanged (only converted to Encoded).
bool base_passes_through(const recipe::Recipe& recipe, std::int64_t frame_index, float fps);
// True when render_at returns the source unchanged: the recipe and every event pass through.
bool passes_through(const recipe::Recipe& recipe, std::int64_t frame_index, float fps);

// True when render_at gives exactly tone::apply_basic_tone_encoded of the source with
// the recipe's basic tone: the recipe is not neutral, its mix is 1 with the normal
// blend, no fill, source format or module runs, and every event passes through.
bool renders_tone_only(const recipe::Recipe& recipe, std::int64_t frame_index, float fps);

// Whether the fill step and the source-format step change anything.
bool fill_runs(const recipe::Recipe& recipe);
bool source_format_runs(const recipe::Recipe& recipe);
// The fill step: each of R, G and B moves toward the colour's channel c by the amount
// (at most 1), d + amount × (c − d); alpha stays.
struct Fill {
  float amount;
  float color[3];
  template <class T>
  T mix(T d, T c) const {
    return d + amount * (c - d);
  }
};
// The recipe's fill when it runs.
std::optional<Fill> fill_of(const recipe::Recipe& recipe);
// The fill step alone, in place.
void apply_fill(ImageBuf& image, const recipe::Recipe& recipe);
// The source-format step alone, in place.
void apply_source_format(ImageBuf& image, const recipe::Recipe& recipe);
// One module's entry on the working frame (Encoded), in place.
void run_module(ImageBuf& image, const recipe::Module& module, const ModuleCall& call);
// Blends `work` toward its reference: R, G and B become ref + mix × (v − ref), where v is
// the effect's value (normal) or the blend of both clamped to 0..1; alpha stays work's.
void master_blend(ImageBuf& work, const ImageBuf& reference, float mix,
                  recipe::MasterBlend mode);

}  // namespace kinoro::pipeline
