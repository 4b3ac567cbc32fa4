// Processing caller frames: 8-bit frames into a new result or in place, float frames in
// place.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "frame_buffer.h"
#include "guard.h"
#include "kinoro.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/pipeline.h"
#include "last_error.h"
#include "recipe_text.h"
#include "render_auto.h"

namespace kinoro::ffi {
namespace {

constexpr std::string_view kEmptyFrame = "пустой буфер кадра";
constexpr std::string_view kShortStride = "шаг строки меньше ширины кадра";

// A rendered sample as a host receives it: always finite. A recipe's extreme numbers can
// turn a frame, or part of it, into infinities or NaN; a host that composites or filters
// such samples spreads them further, and the pack to 8 bits already makes them bytes. Not
// a number becomes 0 and an infinity the largest finite value of its sign, as the 8-bit
// pack makes them 0 and the top or bottom of its range. Written without branches, so a row
// goes through it at the speed of the copy it replaces.
inline float finite_sample(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const bool finite = (bits & 0x7F800000u) != 0x7F800000u;
  const bool nan = (bits & 0x7FFFFFFFu) > 0x7F800000u;
  const float bounded = std::bit_cast<float>((bits & 0x80000000u) | 0x7F7FFFFFu);
  return finite ? x : (nan ? 0.0f : bounded);
}

void put_finite(const float* in, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = finite_sample(in[i]);
}

bool ranges_overlap(const void* a, std::size_t a_len, const void* b, std::size_t b_len) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + b_len && pb < pa + a_len;
}

// Elements a frame spans: stride × (height − 1) + row length; nothing when that does
// not fit in memory's address range.
std::optional<std::size_t> frame_extent(std::size_t stride, std::size_t height,
                                        std::size_t row_len, std::size_t elem_size) {
  std::size_t body = 0, total = 0, bytes = 0;
  if (__builtin_mul_overflow(stride, height - 1, &body) ||
      __builtin_add_overflow(body, row_len, &total) ||
      __builtin_mul_overflow(total, elem_size, &bytes)) {
    return std::nullopt;
  }
  return total;
}

// What a frame call works from once its first checks pass: the recipe, a row's length in
// elements and the source's and destination's strides, a stride of 0 standing for the
// row's length. `status` is KN_OK, or the first check's that failed.
struct FrameCall {
  int32_t status = KN_OK;
  std::shared_ptr<const recipe::Recipe> recipe;
  std::size_t row_len = 0, src_stride = 0, dst_stride = 0;

  static FrameCall failed(int32_t status) {
    FrameCall call;
    call.status = status;
    return call;
  }
};

// The checks every frame call starts with, in this order: a frame to work on, the recipe
// text, the recipe itself; a failure's message is stored. Frames of a stream come with the
// same text, whose recipe is read once and kept (read_recipe_kept).
FrameCall begin_frame_call(const void* src, uint32_t src_stride, const void* dst,
                           uint32_t dst_stride, uint32_t width, uint32_t height,
                           const char* recipe_json) {
  if (src == nullptr || dst == nullptr || width == 0 || height == 0) {
    set_error(kEmptyFrame);
    return FrameCall::failed(KN_FRAME_EMPTY);
  }
  const auto text = check_text(recipe_json, "рецепт");
  if (!text) return FrameCall::failed(KN_FRAME_BAD_RECIPE_TEXT);
  FrameCall call;
  call.recipe = read_recipe_kept(*text);
  if (call.recipe == nullptr) return FrameCall::failed(KN_FRAME_BAD_RECIPE);
  call.row_len = std::size_t{width} * 4;
  call.src_stride = src_stride != 0 ? src_stride : call.row_len;
  call.dst_stride = dst_stride != 0 ? dst_stride : call.row_len;
  return call;
}

int32_t process_into(const std::uint8_t* src, uint32_t src_stride, std::uint8_t* dst,
                     uint32_t dst_stride, uint32_t width, uint32_t height, int32_t format,
                     const char* recipe_json, int64_t frame_index, float fps) {
  const FrameCall call =
      begin_frame_call(src, src_stride, dst, dst_stride, width, height, recipe_json);
  if (call.status != KN_OK) return call.status;
  const recipe::Recipe& recipe = *call.recipe;
  const std::size_t row_len = call.row_len, ss = call.src_stride, ds = call.dst_stride;
  const auto src_len = frame_extent(ss, height, row_len, 1);
  const auto dst_len = frame_extent(ds, height, row_len, 1);
  if (!src_len || !dst_len) {
    set_error(kOutOfMemory);
    return KN_FRAME_FAULT;
  }
  const bool bgra = format == KN_FORMAT_BGRA;
  if (ss < row_len) {
    // The picture's own reading refuses the frame and says why, before allocating.
    auto refused = ImageBuf::from_packed8(width, height, ss,
                                          std::span<const std::uint8_t>(src, *src_len), bgra);
    if (!refused) {
      set_error(refused.error().display());
      return KN_FRAME_REFUSED;
    }
  }
  if (!ImageBuf::sample_count(width, height)) {
    set_error(kOutOfMemory);
    return KN_FRAME_FAULT;
  }
  // Rows of a shorter destination stride would overlap: refused before anything is
  // rendered or written.
  if (ds < row_len) {
    set_error(kShortStride);
    return KN_FRAME_REFUSED;
  }
  // Rows of the result may be written while later rows of the source are still to be
  // read only when the frames do not share memory, or share it row for row.
  const bool rows_apart =
      (src == dst && ss == ds) || !ranges_overlap(src, *src_len, dst, *dst_len);
  render_packed8_auto(
      pipeline::PackedFrames{src, ss, *src_len, dst, ds, width, height, bgra, rows_apart},
      recipe, frame_index, effective_fps(fps));
  return KN_OK;
}

FrameBuffer* process_frame(const std::uint8_t* pixels, uint32_t width, uint32_t height,
                           uint32_t stride, int32_t format, const char* recipe_json,
                           int64_t frame_index, uint32_t max_side, float fps) {
  const FrameCall call =
      begin_frame_call(pixels, stride, pixels, stride, width, height, recipe_json);
  if (call.status != KN_OK) return nullptr;
  const recipe::Recipe& recipe = *call.recipe;
  const std::size_t st = call.src_stride;
  const auto len = frame_extent(st, height, call.row_len, 1);
  if (!len) {
    set_error(kOutOfMemory);
    return nullptr;
  }
  auto frame = ImageBuf::from_packed8(width, height, st,
                                      std::span<const std::uint8_t>(pixels, *len), format == KN_FORMAT_BGRA);
  if (!frame) {
    set_error(frame.error().display());
    return nullptr;
  }
  const float rate = effective_fps(fps);
  if (max_side != 0) {
    return to_frame_buffer(
        render_at_auto(frame.value().downscale_to_fit(max_side), recipe, frame_index, rate));
  }
  return to_frame_buffer(render_at_auto(std::move(frame).value(), recipe, frame_index, rate));
}

int32_t process_f32_into(const float* src, uint32_t src_stride, float* dst,
                         uint32_t dst_stride, uint32_t width, uint32_t height,
                         const char* recipe_json, int64_t frame_index, uint32_t flags,
                         float fps) {
  const FrameCall call =
      begin_frame_call(src, src_stride, dst, dst_stride, width, height, recipe_json);
  if (call.status != KN_OK) return call.status;
  const recipe::Recipe& recipe = *call.recipe;
  const std::size_t row_len = call.row_len, ss = call.src_stride, ds = call.dst_stride;
  if (ss < row_len || ds < row_len) {
    set_error(kShortStride);
    return KN_FRAME_REFUSED;
  }
  const auto src_floats = frame_extent(ss, height, row_len, sizeof(float));
  const auto dst_floats = frame_extent(ds, height, row_len, sizeof(float));
  if (!src_floats || !dst_floats) {
    set_error(kOutOfMemory);
    return KN_FRAME_FAULT;
  }
  const bool bottom_up = (flags & KN_F32_BOTTOM_UP) != 0;
  const bool premultiplied = (flags & KN_F32_PREMULTIPLIED) != 0;

  if (!ImageBuf::sample_count(width, height)) {
    set_error(kOutOfMemory);
    return KN_FRAME_FAULT;
  }
  // A premultiplied pixel that comes in at (almost) zero alpha goes out exactly as it
  // came in: transparent black stays transparent black and glow stored at zero alpha
  // keeps its colour. The result's rows are written while later ones are still being
  // rendered, so the pixels as they came in are read from the source at that moment: it
  // is intact when it does not overlap the destination, and when it is the destination
  // with the same rows each source row is read just before the one write that replaces
  // it. Any other overlap reads a copy taken before rendering.
  const float* came_in = src;
  std::size_t came_in_stride = ss;
  spare::Floats kept;
  if (premultiplied && !(src == dst && ss == ds) &&
      ranges_overlap(src, *src_floats * sizeof(float), dst, *dst_floats * sizeof(float))) {
    kept.resize(row_len * height);
    for (std::size_t y = 0; y < height; ++y) {
      std::memcpy(kept.data() + y * row_len, src + y * ss, row_len * sizeof(float));
    }
    came_in = kept.data();
    came_in_stride = row_len;
  }

  spare::Floats storage(row_len * height);  // every sample is written below
  ImageBuf picture(width, height, Space::Encoded, std::move(storage));
  float* picture_samples = picture.data.data();
  pool::parallel_rows(height, [&](std::size_t y) {
    const std::size_t sy = bottom_up ? height - 1 - y : y;
    float* row = picture_samples + y * row_len;
    std::memcpy(row, src + sy * ss, row_len * sizeof(float));
    if (!premultiplied) return;
    for (std::size_t i = 0; i < row_len; i += 4) {
      const float a = row[i + 3];
      if (a > KN_F32_ALPHA_FLOOR) {
        row[i] = row[i] / a;
        row[i + 1] = row[i + 1] / a;
        row[i + 2] = row[i + 2] / a;
      }
    }
  });

  // Each row of the (Encoded) result is written out as soon as it is final; the source
  // was read in full above, so the destination may be the source.
  const auto put = [&](const float* row, std::size_t y) {
    // Source and destination rows follow the same order.
    const std::size_t my = bottom_up ? height - 1 - y : y;
    float* out = dst + my * ds;
    if (!premultiplied) {
      put_finite(row, out, row_len);
      return;
    }
    const float* before = came_in + my * came_in_stride;
    for (std::size_t i = 0; i < row_len; i += 4) {
      const float in_alpha = before[i + 3];
      if (in_alpha > KN_F32_ALPHA_FLOOR) {
        const float a = row[i + 3];
        out[i] = finite_sample(row[i] * a);
        out[i + 1] = finite_sample(row[i + 1] * a);
        out[i + 2] = finite_sample(row[i + 2] * a);
        out[i + 3] = finite_sample(a);
      } else {
        // `before` may be `out` itself: read every channel before writing any.
        const float r = before[i], g = before[i + 1], b = before[i + 2];
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        out[i + 3] = in_alpha;
      }
    }
  };
  const float rate = effective_fps(fps);
  render_at_auto(std::move(picture), recipe, frame_index, rate, RowSink::of(put));
  return KN_OK;
}

}  // namespace
}  // namespace kinoro::ffi

extern "C" {

KN_API FrameBuffer* kn_process_frame(const uint8_t* pixels, uint32_t width, uint32_t height,
                                     uint32_t stride, int32_t format, const char* recipe_json,
                                     int64_t frame_index, uint32_t max_side, float fps) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<FrameBuffer*>(nullptr, [&] {
    return kinoro::ffi::process_frame(pixels, width, height, stride, format, recipe_json, frame_index,
                              max_side, fps);
  });
}

KN_API int32_t kn_process_frame_into(const uint8_t* src, uint32_t src_stride, uint8_t* dst,
                                     uint32_t dst_stride, uint32_t width, uint32_t height,
                                     int32_t format, const char* recipe_json,
                                     int64_t frame_index, float fps) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<int32_t>(KN_FRAME_FAULT, [&] {
    return kinoro::ffi::process_into(src, src_stride, dst, dst_stride, width, height, format,
                             recipe_json, frame_index, fps);
  });
}

KN_API int32_t kn_process_frame_f32_into(const float* src, uint32_t src_stride, float* dst,
                                         uint32_t dst_stride, uint32_t width, uint32_t height,
                                         const char* recipe_json, int64_t frame_index,
                                         uint32_t flags, float fps) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<int32_t>(KN_FRAME_FAULT, [&] {
    return kinoro::ffi::process_f32_into(src, src_stride, dst, dst_stride, width, height,
                                 recipe_json, frame_index, flags, fps);
  });
}

}  // extern "C"
