// Reading PNG and JPEG files into frames and writing frames as JPEG or PNG.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec.h"
#include "kinoro/common/file_read.h"
#include "kinoro/common/file_replace.h"
#include "kinoro/common/numerics.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/image/image_buf.h"

namespace kinoro {

namespace {

// Larger files cannot hold a picture the decoder accepts; reading stops there (this also
// bounds what a file that grows while it is read can make us allocate).
constexpr std::size_t kMaxFileBytes = std::size_t{4} << 30;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The system's reason in the same words whatever the process's locale.
std::string os_error(int err) { return files::describe(files::Failure{err}); }

// A 16-bit sample of the decoded layout: bytes are widened by ×257 so 255 becomes 65535.
std::uint16_t sample16(const codec::Decoded& d, std::size_t index) {
  if (d.depth == 8) {
    return static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(d.pixels)[index] * 257u);
  }
  return static_cast<const std::uint16_t*>(d.pixels)[index];
}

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

// Grey is copied to R, G and B; a missing alpha becomes fully opaque. The picture is
// stood upright as its orientation says.
ImageBuf to_image(const codec::Decoded& d) {
  const Turn turn = kTurns[d.orientation >= 1 && d.orientation <= 8 ? d.orientation - 1 : 0];
  const std::size_t w = d.width, h = d.height;
  ImageBuf img(turn.transpose ? h : w, turn.transpose ? w : h, Space::Encoded);
  const auto c = static_cast<std::size_t>(d.channels);
  std::size_t i = 0;
  for (std::size_t sy = 0; sy < h; ++sy) {
    const std::size_t row = turn.mirror_rows ? h - 1 - sy : sy;
    for (std::size_t sx = 0; sx < w; ++sx, i += c) {
      const std::size_t column = turn.mirror_columns ? w - 1 - sx : sx;
      const std::size_t at = turn.transpose ? column * h + row : row * w + column;
      std::uint16_t r, g, b, a = 65535;
      if (c <= 2) {
        r = g = b = sample16(d, i);
        if (c == 2) a = sample16(d, i + 1);
      } else {
        r = sample16(d, i);
        g = sample16(d, i + 1);
        b = sample16(d, i + 2);
        if (c == 4) a = sample16(d, i + 3);
      }
      float* out = img.data.data() + at * 4;
      out[0] = color::from_word(r);
      out[1] = color::from_word(g);
      out[2] = color::from_word(b);
      out[3] = color::from_word(a);
    }
  }
  return img;
}

// JPEG has no alpha: each pixel is laid over white.
std::vector<std::uint8_t> over_white_rgb(const ImageBuf& enc) {
  const std::size_t pixels = enc.width * enc.height;
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    const float* px = enc.data.data() + p * 4;
    const float a = num::clamp(px[3], 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
      const float c = num::clamp(px[k], 0.0f, 1.0f);
      const std::uint32_t v = num::to_u32(((1.0f - a) + a * c) * 255.0f + 0.5f);
      rgb[p * 3 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::min(v, 255u));
    }
  }
  return rgb;
}

// The encoded file in memory, or the encoder's message.
bool encode(const ImageBuf& enc, SaveFormat format, std::uint8_t quality, codec::Blob& blob,
            std::string& message) {
  char text[codec::kMessageSize];
  bool ok = false;
  switch (format) {
    case SaveFormat::Jpeg: {
      const int q = quality == 0 ? 1 : std::min<int>(quality, 100);
      const std::vector<std::uint8_t> rgb = over_white_rgb(enc);
      ok = codec::jpeg_encode(rgb.data(), enc.width, enc.height, q, &blob, text);
      break;
    }
    case SaveFormat::Png8: {
      const std::vector<std::uint8_t> bytes = enc.to_rgba8();
      ok = codec::png_encode(bytes.data(), enc.width, enc.height, 8, &blob, text);
      break;
    }
    case SaveFormat::Png16: {
      std::vector<std::uint16_t> words(enc.data.size());
      for (std::size_t i = 0; i < words.size(); ++i) words[i] = color::quantise16(enc.data[i]);
      ok = codec::png_encode(words.data(), enc.width, enc.height, 16, &blob, text);
      break;
    }
    default:
      std::snprintf(text, sizeof text, "unknown format %d", static_cast<int>(format));
      break;
  }
  if (!ok) message = text;
  return ok;
}

}  // namespace

ImageResult<ImageBuf> ImageBuf::from_encoded_bytes(std::span<const std::uint8_t> bytes,
                                                   std::uint64_t max_pixels) {
  char text[codec::kMessageSize];
  codec::Decoded d;
  bool ok = false;
  if (codec::is_png(bytes.data(), bytes.size())) {
    ok = codec::png_decode(bytes.data(), bytes.size(), max_pixels, &d, text);
  } else if (codec::is_jpeg(bytes.data(), bytes.size())) {
    ok = codec::jpeg_decode(bytes.data(), bytes.size(), max_pixels, &d, text);
  } else {
    return ImageError::decode("unrecognised image format (not PNG or JPEG)");
  }
  if (!ok) return ImageError::decode(text);
  const std::unique_ptr<void, FreeDeleter> owned(d.pixels);
  try {
    return to_image(d);
  } catch (const std::bad_alloc&) {
    return ImageError::decode("not enough memory for a " + std::to_string(d.width) + "x" +
                              std::to_string(d.height) + " picture");
  }
}

ImageResult<ImageBuf> ImageBuf::load(const std::string& path) {
  // Only a regular file is read: a pipe or a device named like a picture would hold the
  // caller for ever.
  const files::InputFile file(path);
  if (!file.ok()) return ImageError::io(files::describe(file.failure()));
  std::vector<std::uint8_t> bytes;
  try {
    struct stat st {};
    if (fstat(file.fd(), &st) == 0 && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes) {
      bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = read(file.fd(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return ImageError::io(os_error(errno));
      }
      if (n == 0) break;
      if (static_cast<std::size_t>(n) > kMaxFileBytes - bytes.size()) {
        return ImageError::io("file too large");
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    return ImageError::io("out of memory");
  }
  return from_encoded_bytes(bytes);
}

std::optional<ImageError> ImageBuf::save(const std::string& path, SaveFormat format,
                                         std::uint8_t quality) const {
  // The destination is replaced only once the whole file is written; every failure
  // before that leaves it as it was and no file of ours behind.
  files::Replacement file(path);
  if (!file.ok()) return ImageError::io(files::describe(file.failure()));

  codec::Blob blob;
  std::string message;
  bool encoded = false;
  try {
    const ImageBuf* enc = this;
    ImageBuf converted;
    if (space != Space::Encoded) {
      converted = in_space(Space::Encoded);
      enc = &converted;
    }
    encoded = encode(*enc, format, quality, blob, message);
  } catch (const std::bad_alloc&) {
    message = "out of memory";
  }
  if (!encoded) return ImageError::encode(message);
  const std::unique_ptr<unsigned char, FreeDeleter> owned(blob.data);

  if (!files::write_all(file.fd(), blob.data, blob.size)) return ImageError::io(os_error(errno));
  if (!file.commit()) return ImageError::io(files::describe(file.failure()));
  return std::nullopt;
}

}  // namespace kinoro
