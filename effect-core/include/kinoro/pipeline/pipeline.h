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
#include "kinoro/noise/noise_layer.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/pipeline/row_sink.h"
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
// the cache; else in one pass over the result at the end. Returns the result too.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink);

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
// The same, handing every row of the result to `sink` once it is done.
ImageBuf render_at(ImageBuf&& source, const recipe::Recipe& recipe, std::int64_t frame_index,
                   float fps, const RowSink& sink, Accelerator& device);

// A caller's 8-bit frames: the source, `height` rows `src_stride` bytes apart and
// `src_len` bytes in all, and the destination, rows `dst_stride` bytes apart; pixels B, G,
// R, A when `bgra`, else R, G, B, A. `rows_apart` says that a row of the result may be
// written while later rows of the source are still to be read: the frames do not share
// memory, or are the same frame row for row.
struct PackedFrames {
  const std::uint8_t* src;
  std::size_t src_stride, src_len;
  std::uint8_t* dst;
  std::size_t dst_stride;
  std::size_t width, height;
  bool bgra;
  bool rows_apart;
};
// The render of an 8-bit frame into 8-bit samples, by the cheapest route its render
// allows: a copy where it leaves the frame as it is, the tone from bytes to bytes where
// it only tones, and on the CPU the steps that are a function of each byte read with the
// frame (one band of rows at a time, without a picture of the whole frame, where the rest
// works on rows alone); else the frame is unpacked and rendered, with `device` (when
// given) running its steps. The caller has checked the frames: not empty, strides of at
// least width × 4, every row within them, and a sample count that fits in memory.
void render_packed8_at(const PackedFrames& frames, const recipe::Recipe& recipe,
                       std::int64_t frame_index, float fps, Accelerator* device);

}  // namespace kinoro::pipeline
