#pragma once
// The grain module: one layer of synthetic film or sensor grain blended onto an encoded
// frame in place.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/noise/noise_layer.h"

namespace kinoro::grain {

#include "kinoro/grain/grain_values.inc"
// Every field is 4 bytes wide and 4-aligned, so 33 of them leave no gap.
static_assert(sizeof(GrainValues) == 33 * 4 && alignof(GrainValues) == 4);
static_assert(offsetof(GrainValues, den_x) == 16 && offsetof(GrainValues, corr) == 40 &&
              offsetof(GrainValues, rise0) == 72 && offsetof(GrainValues, t) == 88 &&
              offsetof(GrainValues, octaves) == 108 && offsetof(GrainValues, invert) == 128);

// The layer's values for a frame whose longer side is long_side pixels, at time step t,
// with the module amount.
GrainValues derive_values(const noise::NoiseLayer& layer, float long_side, std::uint32_t t,
                          float amount);
// The layer's values for frame frame_index of width × height pixels: derive_values at
// the frame's longer side and the frame's time step.
GrainValues frame_values(const noise::NoiseLayer& layer, std::size_t width, std::size_t height,
                         std::int64_t frame_index, float amount);

// The module's work on one frame, given to a band of rows at a time: every row's grain
// depends on the row alone, so rows grained in any bands are the frame grained whole.
class Rows {
 public:
  Rows(const noise::NoiseLayer& layer, const ModuleCall& call, std::size_t width,
       std::size_t height);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Grains rows y0..y1 − 1 of the frame, held one after another at `rows` (row y0 first).
  void run(float* rows, std::size_t y0, std::size_t y1) const;

 private:
  struct Frame;
  std::unique_ptr<Frame> frame_;
};

// What apply does to each row of a width × height frame, or nothing (when call.amount is
// at most 1e-6, the layer's intensity is at most 1e-6 or the frame is empty).
std::optional<Rows> rows_of(const noise::NoiseLayer& layer, const ModuleCall& call,
                            std::size_t width, std::size_t height);

// Renders the module onto the working frame in place, at call.amount (> 1e-6). Nothing
// happens when the layer's intensity is at most 1e-6. Grain needs no frame rate.
void apply(ImageBuf& image, const noise::NoiseLayer& params, const ModuleCall& call);
// The module's form at this call: rows alone, Rows run on any band (no work where
// rows_of gives none).
ModuleForm form_of(const noise::NoiseLayer& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

// The layer's tonal mask at a luminance.
float luminance_weight(const noise::NoiseLayer& layer, float luma);

// The signed grain value of channel 0, 1 or 2 at pixel column x and row y, for time step
// t, a pixel of luminance luma, on a frame whose longer side is long_side pixels.
float sample(const noise::NoiseLayer& layer, int channel, std::uint32_t t, float x, float y,
             float luma, float long_side);

}  // namespace kinoro::grain
