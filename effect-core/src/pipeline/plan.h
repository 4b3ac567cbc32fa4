#pragma once
// One render's plan for one frame, resolved once: its steps in render order with those at
// rest dropped, each with its kind, the form it needs of the picture and whether a device
// is offered it first; its mix and blend and whether the blend needs the untouched source;
// the plans of its events. The render walks it, and the route an 8-bit frame takes is
// read from it. Only the pipeline, its tests and its benches use it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_form.h"
#include "kinoro/image/row_sink.h"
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

struct Step {
  Kind kind;
  // A neutral tone and the fill are bytes; any other tone is bytes (its first steps) then
  // rows; the source format needs the frame; a module says its own.
  Form form;
  // The step as a device is offered it before the CPU runs it (the tone, a grain).
  std::optional<DeviceStep> device;
  ModuleStep module;  // Kind::module only
};

// The steps at the start of a render that turn each sample of a picture read from 8-bit
// samples into a value of its byte alone, as one table per channel: a neutral basic
// tone's trip through linear light, then the fill; or the first steps of any other tone
// (tone::first_steps_of_bytes), when no fill follows. A picture unpacked through the
// tables (ImageBuf::from_packed8 with them) holds what those steps make of it; read by
// read_through_byte_steps it holds the rest of the tone too, so its render can start after
// them, one full pass over the frame for each step fewer.
struct ByteSteps {
  float rgb[3][256];
  bool same = false;       // one table serves every channel (no fill, or a grey one)
  bool tone_rest = false;  // the rest of a tone follows (tone::apply_basic_tone_after_bytes)
  ImageBuf::ByteTables tables() const {
    return same ? ImageBuf::ByteTables{{rgb[0], rgb[0], rgb[0]}}
                : ImageBuf::ByteTables{{rgb[0], rgb[1], rgb[2]}};
  }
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
  // The number of steps at the start that reading a frame through byte_steps does (the
  // tone, the fill and the source format where they run).
  std::size_t byte_prefix() const;
  // The tables of the byte steps, when a render can start that way: it has no events, its
  // base runs without a reference, and its tone is neutral or no fill follows it.
  std::optional<ByteSteps> byte_steps() const;
  // The number of module steps at the end that work on rows alone.
  std::size_t row_tail() const;
};

// The plan of `recipe` for frame `frame_index` of a width × height picture.
Plan plan_of(const recipe::Recipe& recipe, std::int64_t frame_index, float fps,
             std::size_t width, std::size_t height);

// Rows per job of a render by bands: a band of a wide frame still sits in the
// second-level cache.
inline constexpr std::size_t kBand = 16;
// Rows y0..y1 − 1 of a frame, held one after another at `rows`, through the plan's row
// tail.
void run_tail(const Plan& plan, float* rows, std::size_t y0, std::size_t y1);
// Whether every module of the plan's row tail that works tells its reach
// (ModuleForm::reach), and the columns the tail reaches on rows y0..y1 − 1 of a frame
// `width` pixels wide where it does (within the frame; none is {0, 0}).
bool tail_tells_reach(const Plan& plan);
ColumnSpan tail_reach(const Plan& plan, std::size_t width, std::size_t y0, std::size_t y1);
// Rows y0..y1 − 1 of a frame `width` pixels wide, held one after another at `rows`,
// through the plan's row tail and on to the sink.
void tail_to_sink(const Plan& plan, const RowSink& sink, float* rows, std::size_t width,
                  std::size_t y0, std::size_t y1);

// The byte steps of a recipe's render at a frame (Plan::byte_steps).
std::optional<ByteSteps> byte_steps(const recipe::Recipe& recipe, std::int64_t frame_index,
                                    float fps);
// An 8-bit frame read as ImageBuf::from_packed8 reads it, through the tables of `steps`
// (the recipe's byte steps); where the rest of a tone follows them, each row gets it as it
// is read (tone::from_packed8_toned), one pass over the frame fewer. Where the recipe has
// a source format, the frame is resampled through its grid as the rows are read
// (ImageBuf::from_packed8_resampled_through), without the picture read held whole. The
// result is what a render started after the plan's byte prefix takes. Fails as
// from_packed8 fails.
ImageResult<ImageBuf> read_through_byte_steps(std::size_t width, std::size_t height,
                                              std::size_t stride,
                                              std::span<const std::uint8_t> bytes, bool bgra,
                                              const ByteSteps& steps,
                                              const recipe::Recipe& recipe);
// Where a render writes 8-bit samples: rows `stride` bytes apart from `dst`, each packed
// as ImageBuf::write_packed8_row packs it.
struct PackedOut {
  std::uint8_t* dst;
  std::size_t stride;
};
// An 8-bit frame (`height` rows `stride` bytes apart, B, G, R, A when `bgra`) rendered one
// band of rows at a time when its plan is its byte steps (with the rest of a tone) and
// modules that work on rows alone: each band read as read_through_byte_steps reads it,
// the modules given to it in their order and its rows handed to `sink` while they are in
// the cache, without a picture of the whole frame. Where `packed` says that `sink` packs
// the rows there, the byte steps are tables alone and every module tells its reach
// (ModuleForm::reach), a band is read, worked on and packed only in the columns its
// modules reach, and its other samples go through the tables and the packing from byte to
// byte: the same bytes. Returns false, having done nothing, for any other plan.
bool render_bytes_by_bands(const Plan& plan, const std::uint8_t* bytes, std::size_t stride,
                           std::size_t width, std::size_t height, bool bgra,
                           const RowSink& sink, const PackedOut* packed = nullptr);

// The render of `plan` on `source` from step `first` on (0, or the byte prefix on a
// picture read through the byte steps), every row of the result handed to `sink`: where
// the last modules work on rows alone, from inside them, band by band with the rows still
// in the cache; else in one pass over the result at the end. Returns the result too.
ImageBuf render_planned(ImageBuf&& source, const Plan& plan, std::size_t first,
                        const RowSink& sink);
// The render of `plan` on `source` with the steps `device` runs on it (render_at with a
// device), every row of the result handed to `sink` (when given) once it is done.
ImageBuf render_planned(const ImageBuf& source, const Plan& plan, Accelerator& device,
                        const RowSink* sink);
// render_at with a sink, where `byte_steps_done` says that the source already holds what
// read_through_byte_steps makes of the frame and the render starts after the byte prefix.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink, bool byte_steps_done);

}  // namespace kinoro::pipeline
