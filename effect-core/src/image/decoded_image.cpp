// Pictures kept as their files decoded them, and the frames made from them.

#include "kinoro/image/decoded_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec.h"
#include "kinoro/common/file_read.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/detail/color.h"
#include "resample_box.h"

namespace kinoro {

namespace {

// The system's reason in the same words whatever the process's locale.
ImageError io_error(int err) { return ImageError::io(files::describe(files::Failure{err})); }

// How each orientation stands the stored picture upright: first mirrored left to right
// and/or top to bottom, then, for 5 to 8, mirrored along the diagonal from the top left
// (rows become columns, so width and height swap).
struct Turn {
  bool mirror_columns;
  bool mirror_rows;
  bool transpose;
};
constexpr Turn kTurns[8] = {
    {false, false, false},  // 1
    {true, false, false},   // 2
    {true, true, false},    // 3
    {false, true, false},   // 4
    {false, false, true},   // 5
    {false, true, true},    // 6: a quarter clockwise
    {true, true, true},     // 7
    {true, false, true},    // 8: a quarter anticlockwise
};

Turn turn_of(int orientation) {
  return kTurns[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
}

// A 16-bit sample of the decoded layout: bytes are widened by ×257 so 255 becomes 65535.
template <int kDepth>
std::uint16_t sample16(const void* pixels, std::ptrdiff_t index) {
  if constexpr (kDepth == 8) {
    return static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(pixels)[index] * 257u);
  } else {
    return static_cast<const std::uint16_t*>(pixels)[index];
  }
}

// `count` pixels of kChannels samples, the first at sample `at`, each next one `step`
// samples on, into R G B A samples. Grey is copied to R, G and B; a missing alpha becomes
// fully opaque.
template <int kChannels, int kDepth>
void convert(const void* pixels, std::ptrdiff_t at, std::ptrdiff_t step, std::size_t count,
             float* out) {
  for (std::size_t x = 0; x < count; ++x, at += step, out += 4) {
    std::uint16_t r, g, b, a = 65535;
    if constexpr (kChannels <= 2) {
      r = g = b = sample16<kDepth>(pixels, at);
      if constexpr (kChannels == 2) a = sample16<kDepth>(pixels, at + 1);
    } else {
      r = sample16<kDepth>(pixels, at);
      g = sample16<kDepth>(pixels, at + 1);
      b = sample16<kDepth>(pixels, at + 2);
      if constexpr (kChannels == 4) a = sample16<kDepth>(pixels, at + 3);
    }
    out[0] = color::from_word(r);
    out[1] = color::from_word(g);
    out[2] = color::from_word(b);
    out[3] = color::from_word(a);
  }
}

template <int kDepth>
void convert_channels(int channels, const void* pixels, std::ptrdiff_t at, std::ptrdiff_t step,
                      std::size_t count, float* out) {
  switch (channels) {
    case 1: convert<1, kDepth>(pixels, at, step, count, out); break;
    case 2: convert<2, kDepth>(pixels, at, step, count, out); break;
    case 3: convert<3, kDepth>(pixels, at, step, count, out); break;
    default: convert<4, kDepth>(pixels, at, step, count, out); break;
  }
}

}  // namespace

DecodedImage::DecodedImage(const codec::Decoded& d)
    : pixels_(d.pixels),
      stored_width_(d.width),
      stored_height_(d.height),
      channels_(d.channels),
      depth_(d.depth),
      orientation_(d.orientation) {}

ImageResult<DecodedImage> DecodedImage::from_encoded_bytes(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t max_pixels,
                                                           const CancelCheck& cancel) {
  char text[codec::kMessageSize];
  codec::Decoded d;
  bool ok = false;
  if (codec::is_png(bytes.data(), bytes.size())) {
    ok = codec::png_decode(bytes.data(), bytes.size(), max_pixels, cancel, &d, text);
  } else if (codec::is_jpeg(bytes.data(), bytes.size())) {
    ok = codec::jpeg_decode(bytes.data(), bytes.size(), max_pixels, cancel, &d, text);
  } else {
    return ImageError::decode("unrecognised image format (not PNG or JPEG)");
  }
  if (!ok) return ImageError::decode(text);
  return DecodedImage(d);
}

ImageResult<DecodedImage> DecodedImage::load(const std::string& path, const CancelCheck& cancel) {
  // Only a regular file is read: a pipe or a device named like a picture would hold the
  // caller for ever.
  const files::InputFile file(path);
  if (!file.ok()) return ImageError::io(files::describe(file.failure()));
  std::uint8_t head[8];
  const ssize_t got = pread(file.fd(), head, sizeof head, 0);
  if (got < 0) return io_error(errno);
  if (codec::is_png(head, static_cast<std::size_t>(got))) {
    char text[codec::kMessageSize];
    codec::Decoded d;
    int read_errno = 0;
    if (!codec::png_decode_file(file.fd(), kMaxDecodedPixels, cancel, &d, text, &read_errno)) {
      if (read_errno != 0) return io_error(read_errno);
      return ImageError::decode(text);
    }
    return DecodedImage(d);
  }
  // A JPEG (or a file of no known kind) is read whole, then decoded from memory.
  std::vector<std::uint8_t> bytes;
  try {
    struct stat st {};
    if (fstat(file.fd(), &st) == 0 && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= codec::kMaxFileBytes) {
      bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = read(file.fd(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return io_error(errno);
      }
      if (n == 0) break;
      if (static_cast<std::size_t>(n) > codec::kMaxFileBytes - bytes.size()) {
        return ImageError::io("file too large");
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    return ImageError::io("out of memory");
  }
  return from_encoded_bytes(bytes, kMaxDecodedPixels, cancel);
}

std::size_t DecodedImage::width() const {
  return turn_of(orientation_).transpose ? stored_height_ : stored_width_;
}

std::size_t DecodedImage::height() const {
  return turn_of(orientation_).transpose ? stored_width_ : stored_height_;
}

void DecodedImage::read_row(std::size_t y, float* samples) const {
  // The stored pixel that shows at (0, y) of the upright picture, and the step to the one
  // at (x + 1, y): along a stored row, or down a stored column when the turn transposes.
  const Turn turn = turn_of(orientation_);
  const auto w = static_cast<std::ptrdiff_t>(stored_width_);
  const auto h = static_cast<std::ptrdiff_t>(stored_height_);
  const auto c = static_cast<std::ptrdiff_t>(channels_);
  const auto line = static_cast<std::ptrdiff_t>(y);
  std::ptrdiff_t sx = 0, sy = 0, step = 0;
  if (turn.transpose) {
    sx = turn.mirror_columns ? w - 1 - line : line;
    sy = turn.mirror_rows ? h - 1 : 0;
    step = (turn.mirror_rows ? -w : w) * c;
  } else {
    sy = turn.mirror_rows ? h - 1 - line : line;
    sx = turn.mirror_columns ? w - 1 : 0;
    step = turn.mirror_columns ? -c : c;
  }
  const std::ptrdiff_t at = (sy * w + sx) * c;
  if (depth_ == 16) {
    convert_channels<16>(channels_, pixels_.get(), at, step, width(), samples);
  } else {
    convert_channels<8>(channels_, pixels_.get(), at, step, width(), samples);
  }
}

ImageBuf DecodedImage::to_image() const {
  // Every sample is written below, so the storage is taken without clearing it.
  const std::size_t w = width(), h = height();
  const std::optional<std::size_t> count = ImageBuf::sample_count(w, h);
  if (!count) throw std::length_error("picture too large");
  spare::Floats samples;
  samples.resize(*count);
  ImageBuf image(w, h, Space::Encoded, std::move(samples));
  pool::parallel_rows(h, [&](std::size_t y) { read_row(y, image.data.data() + y * w * 4); });
  return image;
}

ImageBuf DecodedImage::downscale_to_fit(std::size_t max_side) const {
  const auto size = resample::fit_size(width(), height(), max_side);
  if (!size) return to_image();
  ImageBuf out(size->first, size->second, Space::Encoded);
  const resample::RowSource source{
      [](const void* ctx, std::size_t y, float* row) {
        static_cast<const DecodedImage*>(ctx)->read_row(y, row);
      },
      this};
  resample::box_rows_into(width(), height(), source, out);
  return out;
}

}  // namespace kinoro
