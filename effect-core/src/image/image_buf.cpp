// The frame buffer and its conversions from and to 8-bit pixels.

#include "kinoro/image/image_buf.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/detail/color.h"

namespace kinoro {

namespace {

bool mul_overflows(std::size_t a, std::size_t b, std::size_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

std::string fmt2(const char* a, std::size_t x, const char* b, std::size_t y) {
  return a + std::to_string(x) + b + std::to_string(y);
}

// The 8-bit rule of color::quantise8 on every lane: each lane takes the same
// single-precision steps, and the result lies in 0..255. greater_of(v, 0) gives 0 for NaN
// (its second operand), then lesser_of(·, 1) leaves v in 0..1, so v · 255 + 0.5 lies in
// 0.5..255.5 and its truncation is the byte.
template <class V>
KN_LANE lanes::IntOf<V> quantise_lanes(V v) {
  v = lanes::lesser_of(lanes::greater_of(v, V{}), V{} + 1.0f);
  return __builtin_convertvector(v * 255.0f + 0.5f, lanes::IntOf<V>);
}

// R and B of every pixel in the lanes swapped.
template <class V>
KN_LANE V swap_red_blue(V v) {
  return lanes::each_pixel<2, 1, 0, 3>(v);
}

// Quantises pixels x0.. of a row from `src` into `dst`, one sample at a time.
void quantise_rest(const float* src, std::uint8_t* dst, std::size_t x0, std::size_t pixels,
                   bool bgra) {
  for (std::size_t x = x0; x < pixels; ++x) {
    const float* in = src + x * 4;
    std::uint8_t* out = dst + x * 4;
    out[0] = color::quantise8(in[bgra ? 2 : 0]);
    out[1] = color::quantise8(in[1]);
    out[2] = color::quantise8(in[bgra ? 0 : 2]);
    out[3] = color::quantise8(in[3]);
  }
}

// Quantises `pixels` RGBA pixels from `src` into `dst`, 8 at a time, V lanes to a vector,
// R and B swapped when `bgra`, and returns how many it did.
template <class V>
KN_LANE std::size_t quantise_blocks(const float* src, std::uint8_t* dst, std::size_t pixels,
                                    bool bgra) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t x = 0;
  for (; x + 8 <= pixels; x += 8) {
    lanes::IntOf<V> q[32 / w];
    for (std::size_t k = 0; k < 32 / w; ++k) {
      V v = lanes::load<V>(src + x * 4 + k * w);
      if (bgra) v = swap_red_blue(v);
      q[k] = quantise_lanes(v);
    }
    lanes::narrow_bytes<V>(q, dst + x * 4);
  }
  return x;
}

// Runs `blocks` on the widest lane path, which returns how many pixels it did; on one lane
// it does none and the caller's per-sample loop takes the whole row.
template <class Blocks>
KN_LANE std::size_t blocks_on_widest_path(const Blocks& blocks) {
  return lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    if constexpr (lanes::kWidth<typename decltype(w)::type> == 1) {
      return std::size_t{0};
    } else {
      return blocks(w);
    }
  });
}

void quantise_row(const float* src, std::uint8_t* dst, std::size_t pixels, bool bgra) {
  const std::size_t x = blocks_on_widest_path([&](auto w) __attribute__((always_inline)) {
    return quantise_blocks<typename decltype(w)::type>(src, dst, pixels, bgra);
  });
  quantise_rest(src, dst, x, pixels, bgra);
}

// Unpacks pixels x0.. of a row of 8-bit pixels, one sample at a time.
void unpack_rest(const std::uint8_t* src, float* dst, std::size_t x0, std::size_t pixels,
                 bool bgra) {
  for (std::size_t x = x0; x < pixels; ++x) {
    const std::uint8_t* in = src + x * 4;
    float* out = dst + x * 4;
    out[0] = color::from_byte(in[bgra ? 2 : 0]);
    out[1] = color::from_byte(in[1]);
    out[2] = color::from_byte(in[bgra ? 0 : 2]);
    out[3] = color::from_byte(in[3]);
  }
}

// Samples as color::from_byte gives them: each byte converted to a float exactly, times
// kByteToUnit; R and B of every pixel swapped back when `bgra`.
template <class V>
KN_LANE V unit_lanes(lanes::IntOf<V> bytes, bool bgra) {
  const V v = __builtin_convertvector(bytes, V) * color::kByteToUnit;
  return bgra ? swap_red_blue(v) : v;
}

// Unpacks `pixels` 8-bit pixels from `src` into samples at `dst`, 8 at a time, and
// returns how many it did.
template <class V>
KN_LANE std::size_t unpack_blocks(const std::uint8_t* src, float* dst, std::size_t pixels,
                                  bool bgra) {
  constexpr std::size_t w = lanes::kWidth<V>;
  std::size_t x = 0;
  for (; x + 8 <= pixels; x += 8) {
    lanes::IntOf<V> bytes[32 / w];
    lanes::widen_bytes<V>(src + x * 4, bytes);
    for (std::size_t k = 0; k < 32 / w; ++k) {
      lanes::store(dst + x * 4 + k * w, unit_lanes<V>(bytes[k], bgra));
    }
  }
  return x;
}

void unpack_row(const std::uint8_t* src, float* dst, std::size_t pixels, bool bgra) {
  const std::size_t x = blocks_on_widest_path([&](auto w) __attribute__((always_inline)) {
    return unpack_blocks<typename decltype(w)::type>(src, dst, pixels, bgra);
  });
  unpack_rest(src, dst, x, pixels, bgra);
}

// Unpacking through tables: R, G and B of each pixel are its tables' entries at its bytes,
// alpha is from_byte of its byte.

// Pixels x0.. of a row, one sample at a time.
void unpack_tables_rest(const ImageBuf::ByteTables& t, const std::uint8_t* src, float* dst,
                        std::size_t x0, std::size_t pixels, bool bgra) {
  for (std::size_t x = x0; x < pixels; ++x) {
    const std::uint8_t* in = src + x * 4;
    float* out = dst + x * 4;
    out[0] = t.rgb[0][in[bgra ? 2 : 0]];
    out[1] = t.rgb[1][in[1]];
    out[2] = t.rgb[2][in[bgra ? 0 : 2]];
    out[3] = color::from_byte(in[3]);
  }
}

// kWidth<V> pixels at a time, each table entry read on its own; returns how many it did.
template <class V>
KN_LANE std::size_t unpack_tables_lanes(const ImageBuf::ByteTables& t, const std::uint8_t* src,
                                        float* dst, std::size_t pixels, bool bgra) {
  using I = lanes::IntOf<V>;
  constexpr std::size_t w = lanes::kWidth<V>;
  const int rs = bgra ? 16 : 0;
  std::size_t x = 0;
  for (; x + w <= pixels; x += w) {
    I px;
    std::memcpy(&px, src + x * 4, sizeof px);
    const V r = lanes::gather<V>(t.rgb[0], (px >> rs) & 0xFF);
    const V g = lanes::gather<V>(t.rgb[1], (px >> 8) & 0xFF);
    const V b = lanes::gather<V>(t.rgb[2], (px >> (16 - rs)) & 0xFF);
    const V a = __builtin_convertvector((px >> 24) & 0xFF, V) * color::kByteToUnit;
    lanes::store_pixels(dst + x * 4, lanes::to_pixel_lanes(r), lanes::to_pixel_lanes(g),
                        lanes::to_pixel_lanes(b), lanes::to_pixel_lanes(a));
  }
  return x;
}

// Sixteen pixels' channels, each a lane, interleaved back into pixels at `out`.
KN_LANE void store_sixteen_pixels(float* out, lanes::F16 r, lanes::F16 g, lanes::F16 b,
                                  lanes::F16 a) {
  using lanes::F16;
  // R G of pixels 0 1 and B A of pixels 0 1 side by side, then whole pixels, four
  // vectors of four pixels each.
  const F16 rg_lo = __builtin_shufflevector(r, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const F16 rg_hi = __builtin_shufflevector(r, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const F16 ba_lo = __builtin_shufflevector(b, a, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const F16 ba_hi = __builtin_shufflevector(b, a, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  lanes::store(out, F16(__builtin_shufflevector(rg_lo, ba_lo, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23)));
  lanes::store(out + 16, F16(__builtin_shufflevector(rg_lo, ba_lo, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31)));
  lanes::store(out + 32, F16(__builtin_shufflevector(rg_hi, ba_hi, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23)));
  lanes::store(out + 48, F16(__builtin_shufflevector(rg_hi, ba_hi, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31)));
}

// Sixteen pixels at a time, the tables read by register permutes (lanes::look_up) and the
// four channels interleaved back into pixels.
KN_LANE std::size_t unpack_tables_sixteen(const ImageBuf::ByteTables& t, const std::uint8_t* src,
                                          float* dst, std::size_t pixels, bool bgra) {
  using lanes::F16;
  using lanes::I16;
  const int rs = bgra ? 16 : 0;
  const int shifts[3] = {rs, 8, 16 - rs};
  const auto alpha = [](I16 px) __attribute__((always_inline)) {
    return F16(__builtin_convertvector((px >> 24) & 0xFF, F16) * color::kByteToUnit);
  };
  std::size_t x = 0;
  if (t.rgb[0] == t.rgb[1] && t.rgb[1] == t.rgb[2]) {
    // One table for every channel, held in sixteen registers throughout.
    const lanes::Table16<16> shared = lanes::load_table<16>(t.rgb[0]);
    for (; x + 16 <= pixels; x += 16) {
      I16 px;
      std::memcpy(&px, src + x * 4, sizeof px);
      store_sixteen_pixels(dst + x * 4, lanes::look_up(shared, (px >> shifts[0]) & 0xFF),
                           lanes::look_up(shared, (px >> shifts[1]) & 0xFF),
                           lanes::look_up(shared, (px >> shifts[2]) & 0xFF), alpha(px));
    }
    return x;
  }
  // Three tables would not fit in the 32 registers there are: each is loaded once for
  // the same channel of four blocks of sixteen pixels, then once for each block left.
  constexpr std::size_t kBlocks = 4;
  const auto blocks = [&](std::size_t count) __attribute__((always_inline)) {
    I16 px[kBlocks];
    for (std::size_t k = 0; k < count; ++k) std::memcpy(&px[k], src + (x + 16 * k) * 4, sizeof(I16));
    F16 rgb[3][kBlocks];
    for (int c = 0; c < 3; ++c) {
      const lanes::Table16<16> table = lanes::load_table<16>(t.rgb[c]);
      for (std::size_t k = 0; k < count; ++k) rgb[c][k] = lanes::look_up(table, (px[k] >> shifts[c]) & 0xFF);
    }
    for (std::size_t k = 0; k < count; ++k) {
      store_sixteen_pixels(dst + (x + 16 * k) * 4, rgb[0][k], rgb[1][k], rgb[2][k], alpha(px[k]));
    }
  };
  for (; x + 16 * kBlocks <= pixels; x += 16 * kBlocks) blocks(kBlocks);
  for (; x + 16 <= pixels; x += 16) blocks(1);
  return x;
}

void unpack_tables_row(const ImageBuf::ByteTables& t, const std::uint8_t* src, float* dst,
                       std::size_t pixels, bool bgra) {
  const std::size_t x = lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    if constexpr (lanes::kWidth<V> == 16) {
      return unpack_tables_sixteen(t, src, dst, pixels, bgra);
    } else if constexpr (lanes::kWidth<V> == 1) {
      return std::size_t{0};
    } else {
      return unpack_tables_lanes<V>(t, src, dst, pixels, bgra);
    }
  });
  unpack_tables_rest(t, src, dst, x, pixels, bgra);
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

ImageBuf::ImageBuf(std::size_t w, std::size_t h, Space s, spare::Floats&& samples)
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
    unpack_row(in + y * row_len, out + y * row_len, width, false);
  });
  return img;
}

namespace {

// from_packed8's checks, then every row read by `reader`.
ImageResult<ImageBuf> unpack_frame(std::size_t width, std::size_t height, std::size_t stride,
                                   std::span<const std::uint8_t> bytes, bool bgra,
                                   spare::Floats&& storage, const ImageBuf::RowReader& reader) {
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
  const auto count = ImageBuf::sample_count(width, height);
  if (!count) throw std::length_error("image size overflows");
  storage.resize(*count);  // every sample is overwritten below
  ImageBuf img(width, height, Space::Encoded, std::move(storage));
  if (reader.fn == nullptr) return img;  // the caller writes every sample
  float* samples = img.data.data();
  pool::parallel_rows(height, [&](std::size_t y) {
    reader.fn(reader.ctx, bytes.data() + y * stride, width, bgra, samples + y * row_len);
  });
  return img;
}

}  // namespace

ImageResult<ImageBuf> ImageBuf::from_packed8(std::size_t width, std::size_t height,
                                             std::size_t stride,
                                             std::span<const std::uint8_t> bytes, bool bgra,
                                             spare::Floats&& storage) {
  return unpack_frame(width, height, stride, bytes, bgra, std::move(storage), {read_row_through, nullptr});
}

ImageResult<ImageBuf> ImageBuf::from_packed8(std::size_t width, std::size_t height,
                                             std::size_t stride,
                                             std::span<const std::uint8_t> bytes, bool bgra,
                                             spare::Floats&& storage,
                                             const ByteTables& tables) {
  return unpack_frame(width, height, stride, bytes, bgra, std::move(storage), {read_row_through, &tables});
}

ImageResult<ImageBuf> ImageBuf::from_packed8(std::size_t width, std::size_t height,
                                             std::size_t stride,
                                             std::span<const std::uint8_t> bytes, bool bgra,
                                             spare::Floats&& storage, const RowReader& reader) {
  return unpack_frame(width, height, stride, bytes, bgra, std::move(storage), reader);
}

ImageResult<ImageBuf> ImageBuf::from_packed8(std::size_t width, std::size_t height,
                                             std::size_t stride,
                                             std::span<const std::uint8_t> bytes, bool bgra) {
  return from_packed8(width, height, stride, bytes, bgra, {});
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

void ImageBuf::read_packed8_row(const std::uint8_t* bytes, std::size_t width, bool bgra,
                                const ByteTables* tables, float* samples) {
  if (tables != nullptr) {
    unpack_tables_row(*tables, bytes, samples, width, bgra);
  } else {
    unpack_row(bytes, samples, width, bgra);
  }
}

void ImageBuf::read_row_through(const void* ctx, const std::uint8_t* bytes, std::size_t width,
                                bool bgra, float* samples) {
  read_packed8_row(bytes, width, bgra, static_cast<const ByteTables*>(ctx), samples);
}

void ImageBuf::write_packed8_row(const float* samples, std::size_t width, std::uint8_t* out,
                                 bool bgra) {
  quantise_row(samples, out, width, bgra);
}

std::vector<std::uint8_t> ImageBuf::to_rgba8() const {
  std::vector<std::uint8_t> out(data.size());
  write_packed8(out, 0, false);  // every row fits: the rows are packed
  return out;
}

}  // namespace kinoro
