#pragma once
// The engine's frame: RGBA samples as 32-bit floats, four per pixel, rows in order
// from the top, tagged with the colour space R, G and B are in. Samples are never
// clamped inside a buffer; alpha is straight and never touched by a space change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kinoro/common/spare_pool.h"
#include "kinoro/image/image_error.h"

namespace kinoro {

enum class Space : std::uint8_t {
  Linear = 0,   // linear light
  Encoded = 1,  // sRGB-encoded, what 8-bit files and frames hold
};

// File formats for ImageBuf::save, numbered as the C interface passes them.
enum class SaveFormat : std::uint8_t { Jpeg = 0, Png8 = 1, Png16 = 2 };

// Pictures declaring more pixels than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{1} << 28;

class ImageBuf {
 public:
  // width × height × 4 samples, R G B A per pixel; a frame's storage comes from the
  // process's spare pool, and samples added by resize are left unset.
  spare::Floats data;
  std::size_t width = 0;
  std::size_t height = 0;
  Space space = Space::Encoded;

  ImageBuf() = default;
  // width × height transparent black pixels. Throws std::length_error when the size
  // overflows and std::bad_alloc when it cannot be allocated.
  ImageBuf(std::size_t width, std::size_t height, Space space);
  // A width × height picture whose samples are `samples`, taken over without a copy.
  // Throws std::length_error when the size overflows and std::invalid_argument when
  // `samples` does not hold exactly width × height × 4 values.
  ImageBuf(std::size_t width, std::size_t height, Space space, spare::Floats&& samples);

  // width × height × 4, or nothing when that overflows.
  static std::optional<std::size_t> sample_count(std::size_t width, std::size_t height);

  std::size_t pixel_index(std::size_t x, std::size_t y) const { return (y * width + x) * 4; }

  // --- 8-bit pixels -------------------------------------------------------------

  // Tightly packed R, G, B, A bytes; the result is Encoded.
  static ImageResult<ImageBuf> from_rgba8(std::size_t width, std::size_t height,
                                          std::span<const std::uint8_t> bytes);
  // A host frame of `height` rows, each `stride` bytes after the previous (0 means
  // width × 4), pixels as B, G, R, A when `bgra`, else R, G, B, A. Result Encoded.
  static ImageResult<ImageBuf> from_packed8(std::size_t width, std::size_t height,
                                            std::size_t stride,
                                            std::span<const std::uint8_t> bytes, bool bgra);
  // The same, its samples kept in `storage` (resized to fit) instead of new memory.
  static ImageResult<ImageBuf> from_packed8(std::size_t width, std::size_t height,
                                            std::size_t stride,
                                            std::span<const std::uint8_t> bytes, bool bgra,
                                            spare::Floats&& storage);
  // Tables of a value for each of the 256 byte values, one for R, G and B.
  struct ByteTables {
    const float* rgb[3];
  };
  // The same, R, G and B of each pixel taken from the tables at their bytes (alpha as
  // from_byte gives it).
  static ImageResult<ImageBuf> from_packed8(std::size_t width, std::size_t height,
                                            std::size_t stride,
                                            std::span<const std::uint8_t> bytes, bool bgra,
                                            spare::Floats&& storage,
                                            const ByteTables& tables);
  // A reader of one row of `width` 8-bit pixels (B, G, R, A when `bgra`) into width × 4
  // samples, called once per row from the worker pool; it writes every sample of its row
  // and touches nothing another row's call touches.
  struct RowReader {
    void (*fn)(const void* ctx, const std::uint8_t* bytes, std::size_t width, bool bgra,
               float* samples) = nullptr;
    const void* ctx = nullptr;
  };
  // The same checks as from_packed8, every row then read by `reader`; a reader without a
  // function reads nothing and leaves the samples to the caller. Result Encoded.
  static ImageResult<ImageBuf> from_packed8(std::size_t width, std::size_t height,
                                            std::size_t stride,
                                            std::span<const std::uint8_t> bytes, bool bgra,
                                            spare::Floats&& storage, const RowReader& reader);
  // One row of `width` 8-bit pixels read as from_packed8 reads a row (through the
  // tables when given) into width × 4 samples.
  static void read_packed8_row(const std::uint8_t* bytes, std::size_t width, bool bgra,
                               const ByteTables* tables, float* samples);
  // read_packed8_row as a RowReader's function: through the ByteTables at ctx, or plainly
  // when ctx is nullptr.
  static void read_row_through(const void* ctx, const std::uint8_t* bytes, std::size_t width,
                               bool bgra, float* samples);
  // Writes the pixels into a host frame of the same width and layout. Rows that would
  // end beyond the destination, and every row after them, are not written.
  void write_packed8(std::span<std::uint8_t> destination, std::size_t stride, bool bgra) const;
  // One row of `width` Encoded pixels (width × 4 samples) written as write_packed8 writes
  // a row.
  static void write_packed8_row(const float* samples, std::size_t width, std::uint8_t* out,
                                bool bgra);
  // Encoded, tightly packed R, G, B, A bytes.
  std::vector<std::uint8_t> to_rgba8() const;

  // --- colour spaces ------------------------------------------------------------

  // A copy in the requested space; this buffer is unchanged.
  ImageBuf in_space(Space target) const;
  // Converts in place (R, G and B only) on the worker pool.
  void to_space(Space target);

  // --- resampling (source must hold at least one pixel) -------------------------

  // Area average with sums in double precision; meant for shrinking.
  ImageBuf resize_box(std::size_t new_width, std::size_t new_height) const;
  // Pixel-centre bilinear interpolation, one row per pool job; meant for enlarging.
  ImageBuf resize_bilinear(std::size_t new_width, std::size_t new_height) const;
  // The same stretch to the size of `out`, overwriting every sample of it (not its
  // space). `out` must not share storage with this picture.
  void resize_bilinear_into(ImageBuf& out) const;
  // A box-reduced copy whose longer side is max_side, or a plain copy when the
  // picture already fits or max_side is 0.
  ImageBuf downscale_to_fit(std::size_t max_side) const;
  // Box-reduced to the grid and stretched back to this size.
  ImageBuf resample_through(std::size_t grid_width, std::size_t grid_height) const;
  // The same, replacing this picture's samples in their own storage.
  void resample_through_in_place(std::size_t grid_width, std::size_t grid_height);
  // Mixes R, G and B toward the resampled picture by `amount` (x + amount × (r − x)),
  // without holding a second full-size picture.
  void mix_resampled_through(std::size_t grid_width, std::size_t grid_height, float amount);
  // resample_through_in_place at an amount of 1 or more, mix_resampled_through below 1.
  void resample_through_by(std::size_t grid_width, std::size_t grid_height, float amount);
  // What from_packed8 with `reader`, then resample_through_by make of the frame, its rows
  // read as the resample comes to them rather than into a whole picture first: the
  // picture read is never held whole, one pass over the frame fewer. Fails as
  // from_packed8 fails.
  static ImageResult<ImageBuf> from_packed8_resampled_through(
      std::size_t width, std::size_t height, std::size_t stride,
      std::span<const std::uint8_t> bytes, bool bgra, spare::Floats&& storage,
      const RowReader& reader, std::size_t grid_width, std::size_t grid_height, float amount);

  // --- files --------------------------------------------------------------------

  // Decodes a whole PNG or JPEG held in memory, recognised by its content. Pictures of
  // more than max_pixels are refused before their memory is taken.
  static ImageResult<ImageBuf> from_encoded_bytes(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t max_pixels = kMaxDecodedPixels);
  // Reads a whole file and decodes it as from_encoded_bytes does.
  static ImageResult<ImageBuf> load(const std::string& path);
  // Writes the picture (converted to Encoded) to `path`; quality matters for JPEG
  // only. The file takes the destination's place only when everything succeeded
  // (kinoro/common/file_replace.h), so a failed save leaves an existing file untouched;
  // a destination that is not a regular file is refused.
  std::optional<ImageError> save(const std::string& path, SaveFormat format,
                                 std::uint8_t quality) const;
};


}  // namespace kinoro
