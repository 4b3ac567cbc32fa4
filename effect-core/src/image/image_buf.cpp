// The frame buffer and its conversions from and to 8-bit pixels.

#include "kinoro/image/image_buf.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "kinoro/common/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/color.h"

namespace kinoro {

namespace {

bool mul_overflows(std::size_t a, std::size_t b, std::size_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

std::string fmt2(const char* a, std::size_t x, const char* b, std::size_t y) {
  return a + std::to_string(x) + b + std::to_string(y);
}

// Four samples (one pixel) at a time by the 8-bit rule of color::quantise8; each lane
// takes the same single-precision steps.
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::uint8_t B4 __attribute__((vector_size(4)));

inline B4 quantise_pixel(lanes::F4 v) {
  const lanes::F4 zero = lanes::F4{};
  v = v < 0.0f ? zero : v;
  v = v > 1.0f ? zero + 1.0f : v;
  lanes::F4 s = v * 255.0f + 0.5f;
  s = s != s ? zero : s;                   // NaN gives 0
  I4 q = __builtin_convertvector(s, I4);  // s lies in 0..255.5: truncation is exact
  q = q > 255 ? I4{} + 255 : q;
  return __builtin_convertvector(q, B4);
}

// Quantises `pixels` RGBA pixels from `src` into `dst`, swapping R and B when `bgra`.
void quantise_row(const float* src, std::uint8_t* dst, std::size_t pixels, bool bgra) {
  for (std::size_t x = 0; x < pixels; ++x) {
    lanes::F4 v = lanes::load<lanes::F4>(src + x * 4);
    if (bgra) v = __builtin_shufflevector(v, v, 2, 1, 0, 3);
    const B4 b = quantise_pixel(v);
    std::memcpy(dst + x * 4, &b, sizeof b);
  }
}

}  // namespace

std::optional<std::size_t> ImageBuf::sample_count(std::size_t width, std::size_t height) {
  std::size_t pixels = 0;
  std::size_t samples = 0;
  if (mul_overflows(width, height, pixels) || mul_overflows(pixels, 4, samples)) {
    return std::nullopt;
  }
  return samples;
}

ImageBuf::ImageBuf(std::size_t w, std::size_t h, Space s) : width(w), height(h), space(s) {
  const auto n = sample_count(w, h);
  if (!n) throw std::length_error("image size overflows");
  data.assign(*n, 0.0f);
}

ImageBuf::ImageBuf(std::size_t w, std::size_t h, Space s, std::vector<float>&& samples)
    : width(w), height(h), space(s) {
  const auto n = sample_count(w, h);
  if (!n) throw std::length_error("image size overflows");
  if (samples.size() != *n) throw std::invalid_argument("sample count does not match the size");
  data = std::move(samples);
}

ImageResult<ImageBuf> ImageBuf::from_rgba8(std::size_t width, std::size_t height,
                                           std::span<const std::uint8_t> bytes) {
  const auto expected = sample_count(width, height);
  if (!expected || *expected != bytes.size()) {
    // An overflowing size can never match; report the largest count instead.
    return ImageError::decode(fmt2("ожидалось ", expected ? *expected : SIZE_MAX,
                                   " байт, получено ", bytes.size()));
  }
  ImageBuf img(width, height, Space::Encoded);
  float* out = img.data.data();
  const std::uint8_t* in = bytes.data();
  const std::size_t row_len = width * 4;
  pool::parallel_rows(height, [&](std::size_t y) {
    const std::size_t begin = y * row_len;
    for (std::size_t i = begin; i < begin + row_len; ++i) out[i] = color::from_byte(in[i]);
  });
  return img;
}

ImageResult<ImageBuf> ImageBuf::from_packed8(std::size_t width, std::size_t height,
                                             std::size_t stride,
                                             std::span<const std::uint8_t> bytes, bool bgra) {
  std::size_t row_len = 0;
  if (mul_overflows(width, 4, row_len)) {
    return ImageError::decode(fmt2("буфер короче кадра: нужно минимум ", SIZE_MAX,
                                   ", получено ", bytes.size()));
  }
  if (stride == 0) stride = row_len;
  if (stride < row_len) {
    return ImageError::decode(fmt2("шаг строки ", stride, " меньше ширины ", row_len));
  }
  std::size_t needed = 0;
  if (height > 0) {
    std::size_t body = 0;
    if (mul_overflows(stride, height - 1, body) || __builtin_add_overflow(body, row_len, &needed)) {
      needed = SIZE_MAX;  // cannot be satisfied by any buffer
    }
  }
  if (bytes.size() < needed || needed == SIZE_MAX) {
    return ImageError::decode(
        fmt2("буфер короче кадра: нужно минимум ", needed, ", получено ", bytes.size()));
  }
  ImageBuf img(width, height, Space::Encoded);
  float* samples = img.data.data();
  pool::parallel_rows(height, [&](std::size_t y) {
    const std::uint8_t* src = bytes.data() + y * stride;
    float* dst = samples + y * row_len;
    if (bgra) {
      for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = color::from_byte(src[2]);
        dst[1] = color::from_byte(src[1]);
        dst[2] = color::from_byte(src[0]);
        dst[3] = color::from_byte(src[3]);
      }
    } else {
      for (std::size_t i = 0; i < row_len; ++i) dst[i] = color::from_byte(src[i]);
    }
  });
  return img;
}

void ImageBuf::write_packed8(std::span<std::uint8_t> destination, std::size_t stride,
                             bool bgra) const {
  // Only a Linear buffer needs an encoded copy.
  ImageBuf converted;
  const ImageBuf* enc = this;
  if (space != Space::Encoded) {
    converted = in_space(Space::Encoded);
    enc = &converted;
  }
  const std::size_t row_len = width * 4;  // cannot overflow: the samples exist
  if (stride == 0) stride = row_len;
  // Rows up to the first that does not fit; that row and every later one are skipped.
  std::size_t rows = 0;
  for (; rows < height; ++rows) {
    std::size_t start = 0;
    std::size_t end = 0;
    if (mul_overflows(rows, stride, start) || __builtin_add_overflow(start, row_len, &end) ||
        end > destination.size()) {
      break;
    }
  }
  const float* samples = enc->data.data();
  std::uint8_t* out = destination.data();
  pool::parallel_rows(rows, [&](std::size_t y) {
    quantise_row(samples + y * row_len, out + y * stride, width, bgra);
  });
}

std::vector<std::uint8_t> ImageBuf::to_rgba8() const {
  std::vector<std::uint8_t> out(data.size());
  write_packed8(out, 0, false);  // every row fits: the rows are packed
  return out;
}

}  // namespace kinoro
