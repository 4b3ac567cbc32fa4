#pragma once
// A picture read from a PNG or JPEG file, kept as the file's decoder gave it: one to four
// channels (grey, grey and alpha, RGB, RGBA) of 8 or 16 bits per sample, rows as stored,
// with the turn that stands it upright. It holds half (16-bit RGBA) to a sixteenth
// (8-bit grey) of the memory of the ImageBuf it stands for, and gives that ImageBuf's
// samples row by row on demand: a large picture is shown reduced without ever being held
// as floats at full size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "kinoro/image/image_buf.h"
#include "kinoro/image/image_error.h"

namespace kinoro {

namespace codec {
struct Decoded;
}

// Asked by a decode before every row whether to stop: fn(context) returns true to stop.
// Without a function a decode runs to its end.
struct CancelCheck {
  bool (*fn)(void* context) = nullptr;
  void* context = nullptr;
  bool operator()() const { return fn != nullptr && fn(context); }
};

class DecodedImage {
 public:
  DecodedImage() = default;

  // Decodes a whole PNG or JPEG held in memory, recognised by its content. Pictures of
  // more than max_pixels are refused before their memory is taken. A decode stopped by
  // `cancel` fails with the decode error "cancelled", having freed what it took.
  static ImageResult<DecodedImage> from_encoded_bytes(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t max_pixels = kMaxDecodedPixels,
                                                      const CancelCheck& cancel = {});
  // Reads a file and decodes it as from_encoded_bytes does; a PNG is decoded as it is
  // read, so its file is never held whole. Only a regular file is read.
  static ImageResult<DecodedImage> load(const std::string& path, const CancelCheck& cancel = {});

  // The upright picture's size.
  std::size_t width() const;
  std::size_t height() const;

  // Row y of the upright picture as the ImageBuf of the file holds it (width() × 4
  // samples, R G B A, Encoded): each sample widened to 16 bits (bytes × 257) and scaled by
  // color::from_word, grey copied to R, G and B, a missing alpha opaque.
  void read_row(std::size_t y, float* samples) const;
  // The whole upright picture, as ImageBuf::from_encoded_bytes gives it.
  ImageBuf to_image() const;
  // What to_image().downscale_to_fit(max_side) gives, sample for sample, while only a few
  // rows of the full-size picture are held as floats at a time.
  ImageBuf downscale_to_fit(std::size_t max_side) const;

 private:
  // Takes over the decoder's pixels.
  explicit DecodedImage(const codec::Decoded& decoded);

  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> pixels_;
  std::size_t stored_width_ = 0;
  std::size_t stored_height_ = 0;
  int channels_ = 4;
  int depth_ = 8;
  int orientation_ = 1;
};

}  // namespace kinoro
