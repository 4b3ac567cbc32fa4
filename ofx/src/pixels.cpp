#include "pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "kinoro.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/image/image_buf.h"
#include "premultiply.h"

namespace obvara {

int depth_from_name(const char* name) {
  if (name == nullptr) return kDepthUnknown;
  if (std::strcmp(name, "OfxBitDepthByte") == 0) return kDepthByte;
  if (std::strcmp(name, "OfxBitDepthShort") == 0) return kDepthShort;
  if (std::strcmp(name, "OfxBitDepthFloat") == 0) return kDepthFloat;
  return kDepthUnknown;
}

int components_from_name(const char* name) {
  if (name == nullptr) return 0;
  if (std::strcmp(name, "OfxImageComponentAlpha") == 0) return 1;
  if (std::strcmp(name, "OfxImageComponentRGB") == 0) return 3;
  if (std::strcmp(name, "OfxImageComponentRGBA") == 0) return 4;
  return 0;
}

namespace {

int sample_bytes(int depth) {
  switch (depth) {
    case kDepthByte: return 1;
    case kDepthShort: return 2;
    case kDepthFloat: return 4;
    default: return 0;
  }
}

// The address of pixel column `column` of memory row `row`, rows counted from data.
unsigned char* pixel_at(const Plane& plane, std::int64_t row, std::int64_t column) {
  return static_cast<unsigned char*>(plane.data) + plane.rowBytes * row +
         column * pixel_bytes(plane);
}

// Pixels converted per job of the engine's pool: a band of whole rows.
constexpr std::int64_t kPixelsPerJob = 16384;

// Bands of the write-back between two questions to the host: several per worker on
// common machines, so that waiting for each round's last band costs little beside the
// round.
constexpr std::int64_t kBandsPerRound = 32;

// Rows of `width` pixels in one job's band.
std::int64_t band_rows(std::int64_t width) {
  return std::max<std::int64_t>(1, kPixelsPerJob / std::max<std::int64_t>(width, 1));
}

// Calls fn(i) for every row i in 0..rows on the engine's pool, in bands of whole rows of
// `width` pixels; each row is written by one job only.
template <class F>
void for_row_bands(std::int64_t rows, std::int64_t width, F&& fn) {
  if (rows <= 0) return;
  const std::int64_t band = band_rows(width);
  kinoro::pool::parallel_for_chunks(
      static_cast<std::size_t>(rows), static_cast<std::size_t>(band),
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) fn(static_cast<std::int64_t>(i));
      });
}

}  // namespace

int pixel_bytes(const Plane& plane) { return plane.components * sample_bytes(plane.depth); }

std::int64_t plane_width(const Plane& plane) {
  return std::int64_t{plane.x2} - std::int64_t{plane.x1};
}
std::int64_t plane_height(const Plane& plane) {
  return std::int64_t{plane.y2} - std::int64_t{plane.y1};
}

bool direct_path_fits(const Plane& source, const Plane& output, const Window& window) {
  const auto float_rgba = [](const Plane& p) { return p.depth == kDepthFloat && p.components == 4; };
  const auto whole_floats = [](const Plane& p) { return p.rowBytes > 0 && p.rowBytes % 4 == 0; };
  return float_rgba(source) && float_rgba(output) &&
         source.premultiplied == output.premultiplied && source.x1 == output.x1 &&
         source.y1 == output.y1 && source.x2 == output.x2 && source.y2 == output.y2 &&
         whole_floats(source) && whole_floats(output) && window.x1 <= output.x1 &&
         output.x2 <= window.x2 && window.y1 <= output.y1 && output.y2 <= window.y2;
}

std::int64_t frame_index(double time) {
  if (!std::isfinite(time)) return 0;
  const double rounded = std::round(time);
  // 2^63 is exact as a double; anything at or beyond it saturates.
  if (rounded >= 9223372036854775808.0) return INT64_MAX;
  if (rounded <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(rounded);
}

float frame_rate(double clip_rate) {
  return static_cast<float>(clip_rate > 0.0 ? clip_rate : 25.0);
}

namespace {

// One pixel of a host image as float RGBA, as it is stored: 16-bit values divided by
// 65535, 8-bit by 255, floats unchanged; an alpha-only pixel is (0, 0, 0, a) and an RGB
// pixel has alpha 1. Premultiplied colour stays premultiplied.
void read_pixel(const Plane& plane, const unsigned char* px, float v[4]) {
  float read[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int c = 0; c < plane.components; ++c) {
    if (plane.depth == kDepthShort) {
      std::uint16_t s;
      std::memcpy(&s, px + c * 2, 2);
      read[c] = static_cast<float>(s) / 65535.0f;
    } else if (plane.depth == kDepthFloat) {
      std::memcpy(&read[c], px + c * 4, 4);
    } else {
      read[c] = static_cast<float>(px[c]) / 255.0f;
    }
  }
  v[0] = 0.0f;
  v[1] = 0.0f;
  v[2] = 0.0f;
  v[3] = 1.0f;
  if (plane.components == 1) {
    v[3] = read[0];
  } else {
    v[0] = read[0];
    v[1] = read[1];
    v[2] = read[2];
    if (plane.components == 4) v[3] = read[3];
  }
}

// n integer samples of type T (8 or 16 bits, as the host stores them, in any alignment)
// as floats, each divided by `largest` as read_pixel divides it: sixteen at a time, where
// each lane's quotient is the one division read_pixel makes.
template <class T>
void samples_to_unit(const unsigned char* in, float* out, std::size_t n, float largest) {
  typedef T Samples __attribute__((vector_size(16 * sizeof(T))));
  typedef float Floats __attribute__((vector_size(64)));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    Samples s;
    std::memcpy(&s, in + i * sizeof(T), sizeof s);
    const Floats f = __builtin_convertvector(s, Floats) / largest;
    std::memcpy(out + i, &f, sizeof f);
  }
  for (; i < n; ++i) {
    T s;
    std::memcpy(&s, in + i * sizeof(T), sizeof s);
    out[i] = static_cast<float>(s) / largest;
  }
}

// A row of `width` RGBA pixels of 8 or 16 bits read into dst as read_pixel reads each.
// Returns false for the other layouts.
bool read_rgba_row(const Plane& source, const unsigned char* row, std::size_t width,
                   float* dst) {
  if (source.components != 4) return false;
  const std::size_t n = width * 4;
  if (source.depth == kDepthByte) {
    samples_to_unit<std::uint8_t>(row, dst, n, 255.0f);
  } else if (source.depth == kDepthShort) {
    samples_to_unit<std::uint16_t>(row, dst, n, 65535.0f);
  } else {
    return false;
  }
  return true;
}

// `width` pixels of a host row as float RGBA, each as read_pixel reads it: float RGBA
// copied, 8- and 16-bit RGBA converted sixteen samples at a time, the others pixel by
// pixel. Premultiplied colour stays premultiplied.
void read_row(const Plane& source, const unsigned char* row, std::size_t width, float* dst) {
  if (source.depth == kDepthFloat && source.components == 4) {
    std::memcpy(dst, row, width * 16);
    return;
  }
  if (read_rgba_row(source, row, width, dst)) return;
  const int bytes = pixel_bytes(source);
  for (std::size_t x = 0; x < width; ++x) read_pixel(source, row + x * bytes, dst + x * 4);
}

}  // namespace

void read_source(const Plane& source, std::int64_t width, std::int64_t height, float* in) {
  const lanes::Path path = lanes::path();
  for_row_bands(height, width, [&](std::int64_t r) {
    float* dst = in + r * width * 4;
    read_row(source, pixel_at(source, height - 1 - r, 0), static_cast<std::size_t>(width), dst);
    if (source.premultiplied) unpremultiply_row(dst, static_cast<std::size_t>(width), path);
  });
}

namespace {

// Writes float RGBA into an output pixel; an alpha-only output takes the alpha.
void write_pixel(const Plane& output, const float* rgba, unsigned char* px) {
  float v[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
  if (output.components == 1) v[0] = v[3];
  for (int c = 0; c < output.components; ++c) {
    if (output.depth == kDepthFloat) {
      std::memcpy(px + c * 4, &v[c], 4);
    } else if (output.depth == kDepthShort) {
      const std::uint16_t s = kinoro::color::quantise16(v[c]);
      std::memcpy(px + c * 2, &s, 2);
    } else {
      px[c] = kinoro::color::quantise8(v[c]);
    }
  }
}

// Writes `width` float RGBA pixels into an output row as write_pixel writes each: float
// RGBA copied, 8-bit RGBA a row at a time by the engine's rule (color::quantise8).
void write_row(const Plane& output, const float* rgba, std::size_t width, unsigned char* px) {
  if (output.depth == kDepthFloat && output.components == 4) {
    std::memcpy(px, rgba, width * 16);
  } else if (output.depth == kDepthByte && output.components == 4) {
    kinoro::ImageBuf::write_packed8_row(rgba, width, px, false);
  } else {
    const int bytes = pixel_bytes(output);
    for (std::size_t x = 0; x < width; ++x) write_pixel(output, rgba + x * 4, px + x * bytes);
  }
}

// Pixels of a row taken at a time where they are multiplied by alpha or compared with the
// source on the way out, in buffers on the stack.
constexpr std::size_t kPixelsPerStep = 256;

}  // namespace

bool write_back(const Plane& source, const Plane& output, const Window& window, const float* out,
                AbortCheck abort_check, void* context) {
  const std::int64_t width = plane_width(source);
  const std::int64_t height = plane_height(source);
  const std::int64_t ex1 = std::max(window.x1, output.x1);
  const std::int64_t ey1 = std::max(window.y1, output.y1);
  const std::int64_t ex2 = std::min(window.x2, output.x2);
  const std::int64_t ey2 = std::min(window.y2, output.y2);
  // Columns inside both the window and the source.
  const std::int64_t cx1 = std::max<std::int64_t>(ex1, source.x1);
  const std::int64_t cx2 = std::min<std::int64_t>(ex2, source.x2);
  const int out_pixel = pixel_bytes(output);
  const int in_pixel = pixel_bytes(source);
  const lanes::Path path = lanes::path();
  // Output pixels x1..x2 of row y become transparent black: zero bytes in every depth.
  const auto clear = [&](std::int64_t y, std::int64_t x1, std::int64_t x2) {
    if (x1 >= x2) return;
    std::memset(pixel_at(output, y - output.y1, x1 - output.x1), 0,
                static_cast<std::size_t>(x2 - x1) * static_cast<std::size_t>(out_pixel));
  };
  const auto write = [&](std::int64_t y) {
    const std::int64_t r = std::int64_t{source.y2} - 1 - y;
    if (r < 0 || r >= height || cx1 >= cx2) {
      clear(y, ex1, ex2);
      return;
    }
    clear(y, ex1, cx1);
    clear(y, cx2, ex2);
    const float* processed = out + (r * width + (cx1 - source.x1)) * 4;
    unsigned char* px = pixel_at(output, y - output.y1, cx1 - output.x1);
    const auto n = static_cast<std::size_t>(cx2 - cx1);
    if (!source.premultiplied && !output.premultiplied) {
      write_row(output, processed, n, px);
      return;
    }
    // The source pixels at the same place, for the premultiplied pixels that were not
    // divided: they go out exactly as they came in.
    const unsigned char* came_row = pixel_at(source, y - source.y1, cx1 - source.x1);
    for (std::size_t x = 0; x < n; x += kPixelsPerStep) {
      const std::size_t step = std::min(kPixelsPerStep, n - x);
      float came[kPixelsPerStep * 4];
      float done[kPixelsPerStep * 4];
      if (source.premultiplied) read_row(source, came_row + x * in_pixel, step, came);
      finish_row(processed + x * 4, source.premultiplied ? came : nullptr, output.premultiplied,
                 done, step, path);
      write_row(output, done, step, px + x * out_pixel);
    }
  };
  const std::int64_t rows = ey2 - ey1;
  if (rows <= 0) return true;
  // The host is asked on the calling thread (the host's render thread) only, which a host
  // may require: before the first row, after each row this thread writes while rows are
  // left, and between rounds of kBandsPerRound bands. The pool's workers may take every
  // band of a call, leaving this thread no row of its own, so the rows go to the pool a
  // round at a time. The pool's other threads read the answer before each row.
  const std::thread::id asking = std::this_thread::get_id();
  const auto asked_to_stop = [&] { return abort_check != nullptr && abort_check(context) != 0; };
  std::atomic<bool> aborted{asked_to_stop()};
  const std::int64_t round = band_rows(ex2 - ex1) * kBandsPerRound;
  for (std::int64_t first = 0; first < rows && !aborted.load(std::memory_order_relaxed);
       first += round) {
    if (first > 0 && asked_to_stop()) {
      aborted.store(true, std::memory_order_relaxed);
      break;
    }
    for_row_bands(std::min(round, rows - first), ex2 - ex1, [&](std::int64_t i) {
      if (aborted.load(std::memory_order_relaxed)) return;
      write(ey1 + first + i);
      if (first + i + 1 < rows && std::this_thread::get_id() == asking && asked_to_stop()) {
        aborted.store(true, std::memory_order_relaxed);
      }
    });
  }
  return !aborted.load(std::memory_order_relaxed);
}

}  // namespace obvara
