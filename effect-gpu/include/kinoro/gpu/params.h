#pragma once
// The parameter records the kernels read, byte for byte: every field 4 bytes,
// little-endian, in this order, with no gaps.

#include <cstddef>
#include <cstdint>

#include "kinoro/tone/basic_tone.h"

namespace kinoro::gpu {

// The nine values basic tone derives (tone::derive_values).
struct ToneParams {
  float gain;
  float contrast;
  float highlights;
  float shadows;
  float whites;
  float blacks;
  float pivot;  // as stored; the kernel limits it to 0.05..0.95
  float blackPoint;
  float range;
};
static_assert(sizeof(ToneParams) == 36);
static_assert(offsetof(ToneParams, gain) == 0 && offsetof(ToneParams, contrast) == 4 &&
              offsetof(ToneParams, highlights) == 8 && offsetof(ToneParams, shadows) == 12 &&
              offsetof(ToneParams, whites) == 16 && offsetof(ToneParams, blacks) == 20 &&
              offsetof(ToneParams, pivot) == 24 && offsetof(ToneParams, blackPoint) == 28 &&
              offsetof(ToneParams, range) == 32);

ToneParams tone_params(const tone::BasicTone& tone);

}  // namespace kinoro::gpu
