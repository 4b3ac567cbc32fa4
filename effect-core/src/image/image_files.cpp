// Reading PNG and JPEG files into frames and writing frames as JPEG or PNG.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec.h"
#include "kinoro/common/file_replace.h"
#include "kinoro/common/numerics.h"
#include "kinoro/image/decoded_image.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/image/image_buf.h"

namespace kinoro {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The system's reason in the same words whatever the process's locale.
std::string os_error(int err) { return files::describe(files::Failure{err}); }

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

// The whole picture as floats; a picture too large for memory is refused in words.
ImageResult<ImageBuf> whole(const ImageResult<DecodedImage>& decoded) {
  if (!decoded) return decoded.error();
  const DecodedImage& d = decoded.value();
  try {
    return d.to_image();
  } catch (const std::bad_alloc&) {
    return ImageError::decode("not enough memory for a " + std::to_string(d.width()) + "x" +
                              std::to_string(d.height()) + " picture");
  }
}

}  // namespace

ImageResult<ImageBuf> ImageBuf::from_encoded_bytes(std::span<const std::uint8_t> bytes,
                                                   std::uint64_t max_pixels) {
  return whole(DecodedImage::from_encoded_bytes(bytes, max_pixels));
}

ImageResult<ImageBuf> ImageBuf::load(const std::string& path) {
  return whole(DecodedImage::load(path));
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
