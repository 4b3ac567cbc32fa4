#pragma once
// The film module's working values and stages. `resolve` turns a parameter block into
// its effective values, `plan_frame` adds everything that is fixed for one frame, and
// each stage family (weave, light, damage) works in place on the encoded frame.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/film/film.h"
#include "kinoro/image/image_buf.h"

namespace kinoro::film {

// Effective values of one block: explicit advanced values, else derived from the macros.
struct FilmResolved {
  float halation = 0.0f;
  float halationThreshold = 0.0f;
  float halationRadius = 0.0f;
  float halationWarmth = 0.0f;
  float bloom = 0.0f;
  float bloomThreshold = 0.0f;
  float bloomRadius = 0.0f;
  float dustDensity = 0.0f;
  float dustSize = 0.0f;
  float scratchCount = 0.0f;
  float scratchWidth = 0.0f;
  float scratchDrift = 0.0f;
  float lightLeak = 0.0f;
  float leakHue = 0.0f;
  float leakSoftness = 0.0f;
  float weaveAmount = 0.0f;
  float weaveSpeed = 0.0f;
  float softnessRadius = 0.0f;
  float flickerDepth = 0.0f;

  bool operator==(const FilmResolved&) const = default;
};

FilmResolved resolve(const FilmParams& params);

// The whole module at a frame index, module amount and time in seconds.
void render(ImageBuf& image, const FilmParams& params, std::int64_t frame, float amount,
            float time);

// Edges a light-leak event can glow from; a hash of exactly 1 gives 4, drawn as bottom.
enum LeakEdge : std::int32_t { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3 };

// One light-leak event of the frame.
struct LeakEvent {
  std::int32_t index = 0;  // the leak cycle whose hashes it uses
  float phase = 0.0f;      // 0..1 through its rise and fall
  std::int32_t edge = 0;   // LeakEdge, or 4 (bottom)
  float envelope = 0.0f;   // sin(phase·π) (never below 0) to the power 1.6
  float strength = 0.0f;   // envelope times its random weight
  float offset = 0.0f;     // where along its edge it sits before the drift
  float pos = 0.0f;        // where along its edge it sits this frame
};

// Everything fixed for one frame of one block.
struct FilmFrame {
  FilmResolved r;
  float a = 0.0f;       // module amount, at most 4
  float t = 0.0f;       // time in seconds
  float L = 0.0f;       // long side in pixels
  std::uint32_t seed = 0;
  std::uint32_t f = 0;  // frame index modulo 2^32
  std::size_t width = 0;
  std::size_t height = 0;

  // Gate weave: amplitude, phase and offsets in pixels (dx also moves the scratches).
  float weavePx = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
  bool weave = false;

  bool flicker = false;
  float flickerGain = 1.0f;

  std::uint32_t softRadius = 0;  // 0: no softening
  bool halation = false;
  std::uint32_t halationRadius = 1;
  bool bloom = false;
  std::uint32_t bloomRadius = 1;

  bool leak = false;
  float leakAmount = 0.0f;  // a × lightLeak
  LeakEvent events[2];

  std::int32_t scratchCount = 0;  // round(a × scratchCount); scratches run when ≥ 1
  bool dust = false;
};

// The per-frame plan; `width` and `height` are at least 8.
FilmFrame plan_frame(const FilmParams& params, std::int64_t frame, float amount, float time,
                     std::size_t width, std::size_t height);

// Rise and fall of a light-leak event over its phase 0..1: sin(phase·π)^1.6, never below 0.
float leak_envelope(float phase);

// Non-negative fractional part: x − trunc(x), plus 1 when negative.
float frac1(float x);

// --- working memory ------------------------------------------------------------------

// Two planes per rendering thread, kept between frames and grown when a frame needs more.
// Their contents are undefined; each stage writes before it reads.
inline constexpr int kScratchPlanes = 2;
float* scratch_plane(int which, std::size_t floats);

// --- box blurs on float planes of width × height samples, row by row ---------------
// Running sums with the edge samples repeated; radius ≥ 1, and width (height) ≥ 2.
void box_blur_h(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius);
void box_blur_v(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius);

// --- gate weave and flicker ------------------------------------------------------------

// Where one output coordinate reads from: the two neighbours and the second one's weight.
struct WeaveTap {
  std::size_t i0 = 0;
  std::size_t i1 = 0;
  float f = 0.0f;
};
WeaveTap weave_tap(std::size_t c, float shift, std::size_t n);

// Rows of the frame after the weave and the flicker, made from an RGBA source that is not
// changed meanwhile. Alpha comes from the source row of the same index.
struct WeaveRows {
  WeaveRows(const float* source, const FilmFrame& fr);
  void row(std::size_t y, float* out) const;

  const float* src;
  std::size_t width, height;
  bool weave, flicker;
  float gain, dy;
  std::vector<WeaveTap> cols;
};

// --- stages, in the order the entry runs them ---------------------------------------
void apply_weave_and_flicker(ImageBuf& image, const FilmFrame& fr);  // steps 1 and 2
// Softness; with `rows`, its first pass takes the weave and flicker rows from there instead
// of the frame (steps 1 to 3 in one go).
void apply_softness(ImageBuf& image, const FilmFrame& fr, const WeaveRows* rows);
void apply_glows(ImageBuf& image, const FilmFrame& fr);  // halation, then bloom
void apply_leak(ImageBuf& image, const FilmFrame& fr);
void apply_scratches(ImageBuf& image, const FilmFrame& fr);
void apply_dust(ImageBuf& image, const FilmFrame& fr);
void clamp_rgb(ImageBuf& image);

}  // namespace kinoro::film
