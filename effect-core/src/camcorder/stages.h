#pragma once
// The camcorder module's working record and stages. Each stage works in place on an
// encoded frame and never touches alpha; the entry runs them in a fixed order.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kinoro/camcorder/camcorder.h"
#include "kinoro/image/image_buf.h"

namespace kinoro::camcorder {

// The effective values of one call: each advanced value as set, or derived from the
// macros and the sensor. Not clamped here; each stage applies its own limits and the
// module amount.
struct CamcorderResolved {
  float smearStrength, smearThreshold, smearDecay;
  float sharpenRadius, sharpenAmount, sharpenHalo;
  float chromaticAberration, cornerSoftness;
  float kneePoint, kneeStrength, blackCrush;
  float noiseLuma, noiseChroma, noiseShadowBias;
  float saturation, moire, registrationError;
  float aeDepth, aeSpeed, wbDepth, wbSpeed;
  Sensor sensor;
  Subsampling subsampling;
};

// Pure; allocates nothing.
CamcorderResolved resolve(const CamcorderParams& params);

// One pass of a box filter of radius r along n floats, the row's end samples repeating
// beyond it; the radius is used at most max(n − 1, 1). src and dst must not overlap.
void box_row(const float* src, float* dst, std::size_t n, std::size_t r);

// Values of one call shared by every stage.
struct Frame {
  float a = 1.0f;             // module amount, at most 4
  float sx = 1.0f;            // width / 720: reference pixels to this frame's pixels
  float t = 0.0f;             // seconds, for the exposure and white-balance drift
  std::uint32_t frame = 0;    // low 32 bits of the frame index, for the sensor noise
  std::uint32_t seed = 2003;  // the block's seed
};

// Full-range BT.601 (the JPEG form); every product and sum rounded on its own, left to
// right.
struct Ycc {
  float y, cb, cr;
};
inline float luma(float r, float g, float b) { return (0.299f * r + 0.587f * g) + 0.114f * b; }
inline Ycc to_ycc(float r, float g, float b) {
  return {luma(r, g, b), (-0.168736f * r - 0.331264f * g) + 0.5f * b,
          (0.5f * r - 0.418688f * g) - 0.081312f * b};
}
inline void from_ycc(const Ycc& c, float* px) {
  px[0] = c.y + 1.402f * c.cr;
  px[1] = (c.y - 0.344136f * c.cb) - 0.714136f * c.cr;
  px[2] = c.y + 1.772f * c.cb;
}

// Multipliers of the exposure and white-balance drift for one frame.
struct DriftGains {
  float exposure = 1.0f;
  float red = 1.0f;
  float blue = 1.0f;
};

// Stage switches, as the entry tests them (on the resolved values, before the amount).
inline constexpr float kSmearOn = 0.0001f;
inline constexpr float kNoiseOn = 1e-5f;
inline constexpr float kSharpenOn = 0.0001f;
inline constexpr float kRegistrationOn = 0.0001f;

// Scratch memory of the calling thread for per-row work: n floats in slot 0..3, kept
// between jobs (its old contents are never read: every job writes before it reads).
float* scratch(int slot, std::size_t n);

// A plane of n floats left uninitialised, for stages that write every element first.
std::unique_ptr<float[]> plane(std::size_t n);

// Blur radius in pixels: max(1, round(v)) as a count, NaN giving 1 and huge values
// saturating (the box filter clips its radius to the row anyway).
std::size_t radius_px(float v);

void apply_lens(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
DriftGains drift_gains(const CamcorderResolved& res, const Frame& f);
void apply_sensor_tone(ImageBuf& image, const CamcorderResolved& res, const Frame& f,
                       const DriftGains& g);
void apply_smear(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_sensor_noise(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_edge_enhancement(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_registration(ImageBuf& image, const CamcorderResolved& res, const Frame& f);
void apply_moire_subsampling(ImageBuf& image, const CamcorderResolved& res, const Frame& f);

// Block size of the chroma averaging (1 × 1 means no averaging).
struct Blocks {
  std::size_t w = 1, h = 1;
};
Blocks chroma_blocks(Subsampling s, float sx);

}  // namespace kinoro::camcorder
