// Host images as the render sees them, and the conversions between them and the engine's
// packed top-down float RGBA frames.
#pragma once

#include <cstdint>
#include <string>

namespace obvara {

enum Depth : int { kDepthUnknown = 0, kDepthByte = 1, kDepthShort = 2, kDepthFloat = 3 };

// One host image. Rows run upwards from data, the pixel at (x1, y1); x2 and y2 exclusive.
struct Plane {
  void* data = nullptr;
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int32_t rowBytes = 0;
  int depth = kDepthUnknown;
  int components = 0;  // 0 not recognised, else 1 (alpha), 3 (RGB) or 4 (RGBA)
  bool premultiplied = false;
  std::string depthName;  // the host's depth text, for log lines
};

int depth_from_name(const char* name);       // 0 for an unknown or missing text
int components_from_name(const char* name);  // 0 for an unknown or missing text

// Bytes of one pixel; 0 when depth or components are not recognised.
int pixel_bytes(const Plane& plane);

std::int64_t plane_width(const Plane& plane);
std::int64_t plane_height(const Plane& plane);

// A render window's four edges: x1, y1, x2, y2.
struct Window {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The engine may read and write the host's memory directly: both images float RGBA with
// the same premultiplication and the same bounds, rows at positive whole-float distances,
// and the window covering the output.
bool direct_path_fits(const Plane& source, const Plane& output, const Window& window);

// The frame index of a host time: rounded, halves away from zero; 0 for a time that is
// not finite, saturated at the ends of the 64-bit range.
std::int64_t frame_index(double time);

// The clip's frame rate as the engine gets it; 25 when it is not above 0.
float frame_rate(double clip_rate);

// Reads the source (width x height) into packed top-down float RGBA, straight alpha:
// a premultiplied pixel is divided by its alpha when that is above the engine's alpha
// floor (KN_F32_ALPHA_FLOOR), and kept as it is otherwise. Bands of rows run on the
// engine's worker pool, each read and divided on the lanes of the chosen path.
void read_source(const Plane& source, std::int64_t width, std::int64_t height, float* in);

// Asked on the thread that called write_back only: before the first row, after each row
// that thread writes while rows are left, and between rounds of bands of rows (so a host
// may answer per thread, or take its render lock in it); non-zero stops the write-back.
using AbortCheck = int (*)(void* context);

// Writes the window's part of the processed frame (packed top-down float RGBA of the
// source's size) into the output, in bands of rows on the engine's worker pool. Pixels
// of the window outside the source become transparent black (every sample 0), so the
// host never shows what its buffer held before. A premultiplied source pixel at or
// below the alpha floor goes out exactly as it came in (transparent black stays
// transparent, glow at zero alpha keeps its colour); every other pixel is multiplied by
// its alpha when the output is premultiplied. False when aborted: the pool's threads
// start no row once the answer is seen; rows already written stay, the others are left
// as they were.
bool write_back(const Plane& source, const Plane& output, const Window& window, const float* out,
                AbortCheck abort_check, void* context);

}  // namespace obvara
