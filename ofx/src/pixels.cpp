#include "pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

bool plain_float_rgba(const Plane& plane) {
  return plane.depth == kDepthFloat && plane.components == 4 && !plane.premultiplied;
}

// The address of pixel column `column` of memory row `row`, rows counted from data.
unsigned char* pixel_at(const Plane& plane, std::int64_t row, std::int64_t column) {
  return static_cast<unsigned char*>(plane.data) + plane.rowBytes * row +
         column * pixel_bytes(plane);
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

void read_source(const Plane& source, std::int64_t width, std::int64_t height, float* in) {
  const bool plain = plain_float_rgba(source);
  const int channels = source.components;
  const int bytes = sample_bytes(source.depth);
  for (std::int64_t r = 0; r < height; ++r) {
    const unsigned char* row = pixel_at(source, height - 1 - r, 0);
    float* dst = in + r * width * 4;
    if (plain) {
      std::memcpy(dst, row, static_cast<std::size_t>(width) * 16);
      continue;
    }
    for (std::int64_t x = 0; x < width; ++x) {
      const unsigned char* px = row + x * channels * bytes;
      float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      float read[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int c = 0; c < channels; ++c) {
        if (source.depth == kDepthShort) {
          std::uint16_t s;
          std::memcpy(&s, px + c * 2, 2);
          read[c] = static_cast<float>(s) / 65535.0f;
        } else if (source.depth == kDepthFloat) {
          std::memcpy(&read[c], px + c * 4, 4);
        } else {
          read[c] = static_cast<float>(px[c]) / 255.0f;
        }
      }
      if (channels == 1) {
        v[3] = read[0];
      } else {
        v[0] = read[0];
        v[1] = read[1];
        v[2] = read[2];
        if (channels == 4) v[3] = read[3];
      }
      if (source.premultiplied && v[3] > 0.0001f) {
        v[0] /= v[3];
        v[1] /= v[3];
        v[2] /= v[3];
      }
      std::memcpy(dst + x * 4, v, sizeof v);
    }
  }
}

namespace {

// A value clamped to 0..1, scaled and rounded half up, as an integer sample.
template <typename T>
T quantise(float value, float scale) {
  const float clamped = std::clamp(value, 0.0f, 1.0f);  // NaN stays NaN
  if (!(clamped == clamped)) return 0;
  return static_cast<T>(clamped * scale + 0.5f);
}

void write_pixel(const Plane& output, const float* processed, unsigned char* px) {
  float v[4] = {processed[0], processed[1], processed[2], processed[3]};
  if (output.premultiplied) {
    v[0] *= v[3];
    v[1] *= v[3];
    v[2] *= v[3];
  }
  if (output.components == 1) v[0] = v[3];
  for (int c = 0; c < output.components; ++c) {
    if (output.depth == kDepthFloat) {
      std::memcpy(px + c * 4, &v[c], 4);
    } else if (output.depth == kDepthShort) {
      const std::uint16_t s = quantise<std::uint16_t>(v[c], 65535.0f);
      std::memcpy(px + c * 2, &s, 2);
    } else {
      px[c] = quantise<std::uint8_t>(v[c], 255.0f);
    }
  }
}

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
  const bool plain = plain_float_rgba(output);
  const int out_pixel = pixel_bytes(output);
  for (std::int64_t y = ey1; y < ey2; ++y) {
    if (abort_check != nullptr && abort_check(context) != 0) return false;
    const std::int64_t r = std::int64_t{source.y2} - 1 - y;
    if (r < 0 || r >= height || cx1 >= cx2) continue;
    const float* processed = out + (r * width + (cx1 - source.x1)) * 4;
    unsigned char* px = pixel_at(output, y - output.y1, cx1 - output.x1);
    if (plain) {
      std::memcpy(px, processed, static_cast<std::size_t>(cx2 - cx1) * 16);
      continue;
    }
    for (std::int64_t x = cx1; x < cx2; ++x, processed += 4, px += out_pixel) {
      write_pixel(output, processed, px);
    }
  }
  return true;
}

}  // namespace obvara
