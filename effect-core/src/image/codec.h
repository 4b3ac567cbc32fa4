#pragma once
// The PNG and JPEG codecs behind the image files. libpng and libjpeg report errors by
// longjmp, so these functions are written C-style: no object with a destructor is live
// across their setjmp, every buffer is malloc'd, and the caller frees what they return.

#include <cstddef>
#include <cstdint>

#include "kinoro/image/decoded_image.h"

namespace kinoro::codec {

inline constexpr std::size_t kMessageSize = 200;
// The message for a picture refused for its size or for data that cannot describe it.
inline constexpr const char* kTooLargeOrDamaged = "image too large or damaged";
// The message of a decode stopped by its caller.
inline constexpr const char* kCancelled = "cancelled";
// Larger files cannot hold a picture the decoder accepts; reading stops there (this also
// bounds what a file that grows while it is read can make us read or allocate).
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 30;

// A decoded picture in the layout the file had after palette and low-bit-depth
// expansion: `channels` of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA), each
// sample one byte (depth 8) or one native 16-bit word (depth 16), rows packed.
struct Decoded {
  void* pixels = nullptr;  // malloc'd
  std::size_t width = 0;
  std::size_t height = 0;
  int channels = 0;
  int depth = 8;
  // How the picture is to be turned to stand upright, as the Exif orientation numbers it:
  // 1 as stored, 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom,
  // 5 mirrored along the diagonal from the top left, 6 turned a quarter clockwise, 7
  // mirrored along the other diagonal, 8 turned a quarter anticlockwise.
  int orientation = 1;
};

// An encoded file held in memory.
struct Blob {
  unsigned char* data = nullptr;  // malloc'd
  std::size_t size = 0;
};

bool is_png(const std::uint8_t* data, std::size_t size);
bool is_jpeg(const std::uint8_t* data, std::size_t size);

// The orientation (1..8) that the first Exif block of a JPEG file gives in its first
// picture's directory (tag 0x0112), looked for in the segments before the picture data;
// 1 when there is none, or when the block is damaged or the value out of range.
int jpeg_orientation(const std::uint8_t* data, std::size_t size);

// Each returns true on success (a JPEG with its orientation); on failure it frees what it
// allocated, leaves `out` empty and writes a NUL-terminated message into `message`
// (kMessageSize bytes).
// Pictures of more than max_pixels pixels are refused after the header is read, before
// the picture's memory is taken, with kTooLargeOrDamaged. Rows are decoded straight into
// the memory handed out, and `cancel` is asked before every row (and, for a JPEG of
// several scans, as the scans are read): once it says stop, the decode ends with
// kCancelled.
bool png_decode(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels,
                const CancelCheck& cancel, Decoded* out, char* message);
// The same for a PNG read from the open file `fd`, from its current position, a piece at a
// time, so the file is never held whole; at most kMaxFileBytes are read. When reading
// fails, `read_errno` gets the system's error number (else 0).
bool png_decode_file(int fd, std::uint64_t max_pixels, const CancelCheck& cancel, Decoded* out,
                     char* message, int* read_errno);
bool jpeg_decode(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels,
                 const CancelCheck& cancel, Decoded* out, char* message);

// `samples` is width × height × 4 values: bytes for depth 8, native 16-bit words for
// depth 16. Writes an RGBA PNG with default compression and filters and no extra chunks.
bool png_encode(const void* samples, std::size_t width, std::size_t height, int depth,
                Blob* out, char* message);
// `rgb` is width × height × 3 bytes; quality 1..100.
bool jpeg_encode(const std::uint8_t* rgb, std::size_t width, std::size_t height, int quality,
                 Blob* out, char* message);

}  // namespace kinoro::codec
