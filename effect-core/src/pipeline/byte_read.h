#pragma once
// The read of an 8-bit frame through the render's byte steps: the steps at the start of
// a render that a read of 8-bit samples takes on the way (the plan's byte prefix), as
// tables of what they make of each byte, the rest of a tone on each row as it is read
// and the source format's resample as the rows come. A render starts after them on the
// picture read, one full pass over the frame for each step fewer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kinoro/image/image_buf.h"
#include "kinoro/recipe/recipe.h"
#include "kinoro/tone/tone.h"
#include "plan.h"

namespace kinoro::pipeline {

// The byte steps as one table per channel: a neutral basic tone's trip through linear
// light, then the fill; or the first steps of any other tone (tone::first_steps_of_bytes),
// when no fill follows. A picture unpacked through the tables (ImageBuf::from_packed8
// with them) holds what those steps make of it; read by read_through_byte_steps it holds
// the rest of the tone too.
struct ByteSteps {
  float rgb[3][256];
  bool same = false;       // one table serves every channel (no fill, or a grey one)
  bool tone_rest = false;  // the rest of a tone follows (tone::apply_basic_tone_after_bytes)
  ImageBuf::ByteTables tables() const {
    return same ? ImageBuf::ByteTables{{rgb[0], rgb[0], rgb[0]}}
                : ImageBuf::ByteTables{{rgb[0], rgb[1], rgb[2]}};
  }
};

// The tables of the plan's byte steps, when a render can start that way: it has no
// events, its base runs without a reference, and its tone is neutral or no fill follows
// it.
std::optional<ByteSteps> byte_steps(const Plan& plan);

// Rows of an 8-bit frame read through the tables of a recipe's byte steps, and given the
// rest of its tone where one follows them.
class ByteStepsRows {
 public:
  // `steps` must outlive the rows.
  ByteStepsRows(const ByteSteps& steps, const recipe::Recipe& recipe);
  ByteStepsRows(const ByteStepsRows&) = delete;
  ByteStepsRows& operator=(const ByteStepsRows&) = delete;
  // Valid while this object lives.
  ImageBuf::RowReader reader() const;

 private:
  ImageBuf::ByteTables tables_;
  std::shared_ptr<const tone::TonedRows> toned_;
};

// An 8-bit frame read as ImageBuf::from_packed8 reads it, through the tables of `steps`
// (the recipe's byte steps); where the rest of a tone follows them, each row gets it as it
// is read, one pass over the frame fewer. Where the recipe has a source format, the frame
// is resampled through its grid as the rows are read
// (ImageBuf::from_packed8_resampled_through), without the picture read held whole. The
// result is what a render started after the plan's byte prefix takes. Fails as
// from_packed8 fails.
ImageResult<ImageBuf> read_through_byte_steps(std::size_t width, std::size_t height,
                                              std::size_t stride,
                                              std::span<const std::uint8_t> bytes, bool bgra,
                                              const ByteSteps& steps,
                                              const recipe::Recipe& recipe);

}  // namespace kinoro::pipeline
