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
#include <variant>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/image/row_sink.h"
#include "kinoro/noise/noise_layer.h"
#include "kinoro/recipe/recipe.h"
#include "kinoro/tone/basic_tone.h"

namespace kinoro::pipeline {

// The full render, events included.
ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps);
// The same on a frame the caller gives up: its storage becomes the working image, which
// saves a full-frame copy.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps);
// The same, handing every row of the result to `sink`: where the last modules work on rows
// alone (overlays, grain, finishes), from inside them, band by band with the rows still in
// the cache; else in one pass over the result at the end.
// Returns the result too. With `byte_steps_done` the source already holds what
// read_through_byte_steps makes of the frame (the recipe's byte steps, the rest of a tone
// and the source format), and the render starts after them.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink, bool byte_steps_done = false);

// The steps at the start of a render that turn each sample of a picture read from 8-bit
// samples into a value of its byte alone, as one table per channel: a neutral basic
// tone's trip through linear light, then the fill; or the first steps of any other tone
// (tone::first_steps_of_bytes), when no fill follows. A picture unpacked through the
// tables (ImageBuf::from_packed8 with them) holds what those steps make of it; read by
// read_through_byte_steps it holds the rest of the tone too, so its render can start after
// them, one full pass over the frame for each step fewer.
struct ByteSteps {
  float rgb[3][256];
  bool same = false;       // no fill: one table serves every channel
  bool tone_rest = false;  // the rest of a tone follows (tone::apply_basic_tone_after_bytes)
  ImageBuf::ByteTables tables() const {
    return same ? ImageBuf::ByteTables{{rgb[0], rgb[0], rgb[0]}}
                : ImageBuf::ByteTables{{rgb[0], rgb[1], rgb[2]}};
  }
};
// An 8-bit frame (`height` rows `stride` bytes apart, B, G, R, A when `bgra`) rendered one
// band of rows at a time when its render is its byte steps (with the rest of a tone) and
// modules that work on rows alone (overlays, grain, finishes): each band read as
// read_through_byte_steps reads it, the modules given to it in their order and its rows
// handed to `sink` while they are in the cache, without a picture of the whole frame.
// Returns false, having done nothing, for any other render.
bool render_bytes_by_bands(const std::uint8_t* bytes, std::size_t stride, std::size_t width,
                           std::size_t height, bool bgra, const recipe::Recipe& recipe,
                           std::int64_t frame_index, float fps, const RowSink& sink);

// The tables when a render can start that way: the tone is neutral or no fill follows it,
// and the recipe's base render runs with mix 1 and the normal blend (nothing needs the
// untouched source) and has no events. Empty otherwise.
std::optional<ByteSteps> byte_steps(const recipe::Recipe& recipe, std::int64_t frame_index,
                                    float fps);
// An 8-bit frame read as ImageBuf::from_packed8 reads it, through the tables of `steps`
// (the recipe's byte steps); where the rest of a tone follows them, each row gets it as it
// is read (tone::from_packed8_toned), one pass over the frame fewer. Where the recipe has
// a source format, the frame is resampled through its grid as the rows are read
// (ImageBuf::from_packed8_resampled_through), without the picture read held whole. The
// result is what render_at with `byte_steps_done` takes. Fails as from_packed8 fails.
ImageResult<ImageBuf> read_through_byte_steps(std::size_t width, std::size_t height,
                                              std::size_t stride,
                                              std::span<const std::uint8_t> bytes, bool bgra,
                                              const ByteSteps& steps,
                                              const recipe::Recipe& recipe);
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

// The steps of a render a device may run in the CPU's place, on the picture it holds.
struct ToneStep {  // basic tone on a Linear picture
  const tone::BasicTone& tone;
};
struct EncodeStep {};  // Linear to Encoded
struct GrainStep {     // a grain module on an Encoded picture
  const noise::NoiseLayer& layer;
  ModuleCall call;
};
using DeviceStep = std::variant<ToneStep, EncodeStep, GrainStep>;

// A device the render hands some of its steps to (the GPU). The render keeps its own
// order and asks the device at each step it could run there; the picture crosses between
// host and device only when the next step needs the other side.
class Accelerator {
 public:
  virtual ~Accelerator() = default;
  // Whether the device runs this step; false ("not here") leaves it to the CPU.
  virtual bool runs(const DeviceStep& step) const = 0;
  // The picture onto the device, which holds it until give_back. False when the device
  // fails.
  virtual bool take(const ImageBuf& image) = 0;
  // The step on the picture the device holds; false when the device fails.
  virtual bool run(const DeviceStep& step) = 0;
  // The picture back from the device, which lets it go; nothing when the device fails.
  virtual std::optional<ImageBuf> give_back() = 0;
};

// render_at with the steps `device` runs on it. A step the device fails (out of device
// memory, say) makes the base render run again on the CPU from the untouched source, so
// the result is always the rendered picture. Events run on the CPU.
ImageBuf render_at(const ImageBuf& source, const recipe::Recipe& recipe,
                   std::int64_t frame_index, float fps, Accelerator& device);

}  // namespace kinoro::pipeline
