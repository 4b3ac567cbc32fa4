// Basic tone: exposure in linear light, then contrast, highlights and shadows, and
// whites and blacks on the encoded luminance, carried back to the colour channels
// so that hue and saturation are kept.

#include "kinoro/tone/tone.h"

#include <cmath>

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/srgb_fast.h"

namespace tone {
namespace {

constexpr float kAtRest = 1e-6f;
// 1 − 0.85 in single precision, the width of the soft shoulders.
constexpr float kShoulder = 0.14999998f;
static_assert(1.0f - 0.85f == kShoulder);

// Samples per pool job.
constexpr std::size_t kChunk = 16384;

// Slider values derived once per call.
struct Derived {
  float gain;
  float contrast;
  float pivot;  // clamped to 0.05..0.95
  float highlights;
  float shadows;
  float whites;
  float blacks;
  float black_point;
  float range;
  bool do_contrast;
  bool do_light;  // highlights or shadows
  bool do_ends;   // whites or blacks
  const color::SrgbTables* srgb;
  // The exposure and encode steps for an input that is exactly the linear value of
  // byte b, as 8-bit sources are: the formula's result, computed once per call.
  float exposed_encoded[256];
};

float unit(float slider) { return num::clamp(slider / 100.0f, -1.0f, 1.0f); }

// Steps 1 and 2 for one channel: exposure gain, negatives raised to 0, encode.
float expose_encode(const Derived& d, float x) {
  if (d.gain != 1.0f) x *= d.gain;
  return color::linear_to_srgb(num::max_num(x, 0.0f));
}

Derived derive(const BasicTone& t) {
  Derived d{};
  d.gain = std::pow(2.0f, num::clamp(t.exposure, -10.0f, 10.0f));
  d.contrast = unit(t.contrast);
  d.pivot = num::clamp(t.contrastPivot, 0.05f, 0.95f);
  d.highlights = unit(t.highlights);
  d.shadows = unit(t.shadows);
  d.whites = unit(t.whites);
  d.blacks = unit(t.blacks);
  d.black_point = d.blacks * -0.3f;
  d.range = num::max_num(num::max_num(d.whites * -0.45f + 1.0f, 0.05f) - d.black_point, 0.05f);
  d.do_contrast = std::fabs(d.contrast) > kAtRest;
  d.do_light = std::fabs(d.highlights) > kAtRest || std::fabs(d.shadows) > kAtRest;
  d.do_ends = std::fabs(d.whites) > kAtRest || std::fabs(d.blacks) > kAtRest;
  d.srgb = &color::srgb_tables();
  for (int b = 0; b < 256; ++b) d.exposed_encoded[b] = expose_encode(d, d.srgb->linear_of_byte[b]);
  return d;
}

float luma(float r, float g, float b) { return (r * 0.299f + g * 0.587f) + b * 0.114f; }

float smooth(float k) { return k * k * (3.0f - 2.0f * k); }

// Moves the pixel's luminance from y to y2: additively near black, multiplicatively
// once the luminance reaches 0.085, and a blend of the two between.
void transfer(float& r, float& g, float& b, float y, float y2) {
  const float d = y2 - y;
  if (y <= 1e-6f) {
    r += d;
    g += d;
    b += d;
    return;
  }
  const float ratio = y2 / y;
  const float k0 = num::min_num(y / 0.085f, 1.0f);
  const float k = k0 * k0 * (3.0f - 2.0f * k0);
  if (k >= 0.999f) {
    r *= ratio;
    g *= ratio;
    b *= ratio;
    return;
  }
  const auto blend = [&](float x) {
    const float a = x + d;
    return a + k * (x * ratio - a);
  };
  r = blend(r);
  g = blend(g);
  b = blend(b);
}

// Rounds a soft shoulder above 0.85 so the value approaches 1 without passing it.
float shoulder(float v) {
  if (v > 0.85f) {
    const float k = (v - 0.85f) / kShoulder;
    v = k * kShoulder / (k + 1.0f) + 0.85f;
  }
  return v;
}

void apply_contrast(const Derived& d, float& r, float& g, float& b) {
  const float Y = luma(r, g, b);
  const float y = num::clamp(Y, 0.0f, 1.0f);
  const float p = d.pivot;
  float u = y < p ? (y / p) * 0.5f : ((y - p) / (1.0f - p)) * 0.5f + 0.5f;
  u = num::clamp(u, 0.0f, 1.0f);
  const float c = d.contrast;
  float u2 = u;
  if (c > 0.0f) {
    u2 = u + c * ((u * u) * (3.0f - 2.0f * u) - u);
  } else if (c < 0.0f) {
    const float z = num::clamp(1.0f - 2.0f * u, -1.0f, 1.0f);
    u2 = u - c * (std::sin(std::asin(z) / -3.0f) + 0.5f - u);
  }
  const float m = u2 < 0.5f ? p * (2.0f * u2) : p + (1.0f - p) * ((u2 - 0.5f) * 2.0f);
  transfer(r, g, b, Y, (Y - y) + m);
}

void apply_light(const Derived& d, float& r, float& g, float& b) {
  const float Y = luma(r, g, b);
  const float y = num::clamp(Y, 0.0f, 1.0f);
  float t = y;
  const float h = d.highlights;
  const float s = d.shadows;
  if (std::fabs(h) > kAtRest) {
    const float k = num::clamp((y - 0.35f) / 0.65f, 0.0f, 1.0f);
    const float q = h > 0.0f ? 1.0f - y : y;
    t = t + q * ((h * 0.55f) * smooth(k));
  }
  if (std::fabs(s) > kAtRest) {
    const float k = num::clamp(y / 0.62f, 0.0f, 1.0f);
    const float q = s > 0.0f ? 1.0f - y : y;
    t = t + ((1.0f - smooth(k)) * (s * 0.55f)) * q;
  }
  transfer(r, g, b, Y, (Y - y) + num::max_num(t, 0.0f));
}

void apply_ends(const Derived& d, float& r, float& g, float& b) {
  const float Y = luma(r, g, b);
  const float y = num::clamp(Y, 0.0f, 1.0f);
  const float v = shoulder((y - d.black_point) / d.range);
  const float q = shoulder(1.0f - v);
  transfer(r, g, b, Y, (Y - y) + (1.0f - q));
}

void apply_pixel(const Derived& d, float* px) {
  const auto encode = [&](float x) {
    const int byte = d.srgb->byte_of_linear(x);
    return byte >= 0 ? d.exposed_encoded[byte] : expose_encode(d, x);
  };
  float r = encode(px[0]);
  float g = encode(px[1]);
  float b = encode(px[2]);
  if (d.do_contrast) apply_contrast(d, r, g, b);
  if (d.do_light) apply_light(d, r, g, b);
  if (d.do_ends) apply_ends(d, r, g, b);
  px[0] = d.srgb->to_linear(num::max_num(r, 0.0f));
  px[1] = d.srgb->to_linear(num::max_num(g, 0.0f));
  px[2] = d.srgb->to_linear(num::max_num(b, 0.0f));
}

}  // namespace

bool is_identity(const BasicTone& t) {
  return std::fabs(t.exposure) < kAtRest && std::fabs(t.contrast) < kAtRest &&
         std::fabs(t.highlights) < kAtRest && std::fabs(t.shadows) < kAtRest &&
         std::fabs(t.whites) < kAtRest && std::fabs(t.blacks) < kAtRest;
}

void apply_basic_tone(ImageBuf& image, const BasicTone& t) {
  if (is_identity(t)) return;
  const Derived d = derive(t);  // about 1 KB, shared read-only by the jobs
  float* samples = image.data.data();
  pool::parallel_for_chunks(image.data.size(), kChunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; i += 4) apply_pixel(d, samples + i);
  });
}

}  // namespace tone
