#pragma once
// Applying the recipe's basic tone correction to a linear-light frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "kinoro/image/image_buf.h"
#include "kinoro/tone/basic_tone.h"

namespace kinoro::tone {

#include "kinoro/tone/tone_values.inc"
static_assert(sizeof(ToneValues) == 36 && alignof(ToneValues) == 4);
static_assert(offsetof(ToneValues, gain) == 0 && offsetof(ToneValues, contrast) == 4 &&
              offsetof(ToneValues, highlights) == 8 && offsetof(ToneValues, shadows) == 12 &&
              offsetof(ToneValues, whites) == 16 && offsetof(ToneValues, blacks) == 20 &&
              offsetof(ToneValues, pivot) == 24 && offsetof(ToneValues, black_point) == 28 &&
              offsetof(ToneValues, range) == 32);

// The values of a tone's sliders.
ToneValues derive_values(const BasicTone& tone);

// Exposure, contrast, highlights and shadows, whites and blacks on a Linear image, in
// place; only R, G and B change. Runs in chunks on the worker pool.
void apply_basic_tone(ImageBuf& image, const BasicTone& tone);

// The same results as to_space(Linear), apply_basic_tone and to_space(Encoded) in turn,
// in one pass over the picture; the image may arrive in either space and leaves
// Encoded.
void apply_basic_tone_encoded(ImageBuf& image, const BasicTone& tone);

// Steps 1 and 2 of apply_basic_tone_encoded (the exposure and the encoding) of an Encoded
// sample holding byte b's value (color::from_byte), for every b. A picture read from
// bytes through this table (ImageBuf::from_packed8 with it) holds what those steps make
// of it, and apply_basic_tone_after_bytes then gives it the rest of the tone: the same
// results as apply_basic_tone_encoded on the picture read plainly, one pass fewer. For a
// neutral tone, whose whole work is neutral_of_byte's table, the rest does nothing.
void first_steps_of_bytes(const BasicTone& tone, float (&out)[256]);
void apply_basic_tone_after_bytes(ImageBuf& image, const BasicTone& tone);
// Both in one pass: the picture ImageBuf::from_packed8 reads through the table of
// first_steps_of_bytes, given apply_basic_tone_after_bytes, each block of pixels read
// from its bytes, toned and written once. Fails as from_packed8 fails.
ImageResult<ImageBuf> from_packed8_toned(std::size_t width, std::size_t height, std::size_t stride,
                                         std::span<const std::uint8_t> bytes, bool bgra,
                                         spare::Floats&& storage, const BasicTone& tone);
// The row reader from_packed8_toned reads with, for a caller that reads rows itself.
class TonedRows {
 public:
  explicit TonedRows(const BasicTone& tone);
  ~TonedRows();
  // Valid while this object lives.
  const ImageBuf::RowReader& reader() const { return reader_; }
  // The 256 values of first_steps_of_bytes for the tone, valid while this object lives.
  const float* first_table() const;

  struct Values;

 private:
  std::unique_ptr<Values> values_;  // about 2 KB, shared read-only by the rows
  ImageBuf::RowReader reader_;
};

// What apply_basic_tone_encoded with a neutral tone makes of an Encoded sample holding
// byte b's value (color::from_byte): its trip through linear light and back.
float neutral_of_byte(std::uint8_t b);

// An 8-bit RGBA (or BGRA) frame toned into 8-bit bytes: the same bytes as reading it into
// an Encoded picture, apply_basic_tone_encoded and writing it back, without the float
// picture. Rows are width × 4 bytes at the given strides; `dst` is `src` with the same
// stride or does not overlap it. Runs one row per job on the worker pool.
void apply_basic_tone_bytes(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                            std::size_t dst_stride, std::size_t width, std::size_t height,
                            bool bgra, const BasicTone& tone);

}  // namespace kinoro::tone
