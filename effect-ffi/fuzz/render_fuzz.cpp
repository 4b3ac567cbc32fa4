// Feeds arbitrary recipe texts to the frame calls on a small frame. Each call either fails
// with a status and a message or renders, never crashing, hanging or touching memory
// outside its frames; the in-place 8-bit call, whatever shortcut it takes and however
// its destination shares memory with the source, gives the bytes of the frame rendered
// whole into a new buffer; a float frame's row padding is left as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kinoro.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::uint32_t kWidth = 23, kHeight = 17;
constexpr std::size_t kRow = std::size_t{kWidth} * 4;

// Where the source and the destination of the in-place call lie in one block of memory,
// in rows.
struct Layout {
  std::size_t src_offset, src_stride, dst_offset, dst_stride;
};
constexpr Layout kLayouts[] = {
    {0, 1, 0, 1},  // the same rows
    {0, 1, 1, 1},  // the destination one row further on
    {0, 2, 0, 1},  // a padded source packed in place
    {1, 1, 0, 2},  // a packed source spread out in place, from one row before
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One worker: the rows of a render run in order, so a row written before it is read
  // shows every time.
  static const bool one_worker = (kn_set_max_threads(1), true);
  (void)one_worker;
  if (size < 2) return 0;
  // The first byte picks the frame index; the second the byte order, the float frame's
  // values, its flags and the in-place layout; the rest is the recipe (as a C text: up to
  // the first NUL byte).
  const std::int64_t frame_index = static_cast<std::int8_t>(data[0]);
  const int format = data[1] & 1;
  const bool hostile = (data[1] & 2) != 0;
  const std::uint32_t flags = (data[1] >> 2) & (KN_F32_BOTTOM_UP | KN_F32_PREMULTIPLIED);
  const Layout& layout = kLayouts[(data[1] >> 4) % std::size(kLayouts)];
  const std::string recipe(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<std::uint8_t> frame(kRow * kHeight);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<std::uint8_t>(i * 97 + 13);
  }
  FrameBuffer* whole = kn_process_frame(frame.data(), kWidth, kHeight, 0, format,
                                        recipe.c_str(), frame_index, 0, 25.0f);
  check(whole != nullptr ? kn_last_error() == nullptr : kn_last_error() != nullptr);

  std::vector<std::uint8_t> memory(kRow * (2 * kHeight + 1), 0xEE);
  for (std::size_t y = 0; y < kHeight; ++y) {
    std::memcpy(&memory[(layout.src_offset + y * layout.src_stride) * kRow], &frame[y * kRow],
                kRow);
  }
  const std::int32_t status = kn_process_frame_into(
      &memory[layout.src_offset * kRow], static_cast<std::uint32_t>(layout.src_stride * kRow),
      &memory[layout.dst_offset * kRow], static_cast<std::uint32_t>(layout.dst_stride * kRow),
      kWidth, kHeight, format, recipe.c_str(), frame_index, 25.0f);
  check(status == KN_OK ? kn_last_error() == nullptr : kn_last_error() != nullptr);
  check((status == KN_OK) == (whole != nullptr));
  if (status != KN_OK) {
    check(status == KN_FRAME_BAD_RECIPE_TEXT || status == KN_FRAME_BAD_RECIPE);
    return 0;
  }
  const std::uint8_t* rendered = kn_buffer_data(whole);
  std::vector<std::uint8_t> want(rendered, rendered + kn_buffer_len(whole));
  kn_buffer_free(whole);
  if (format == KN_FORMAT_BGRA) {
    for (std::size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
  }
  for (std::size_t y = 0; y < kHeight; ++y) {
    check(std::memcmp(&memory[(layout.dst_offset + y * layout.dst_stride) * kRow],
                      &want[y * kRow], kRow) == 0);
  }

  // A host's float frame may hold any value: beyond 0..1, infinite or NaN, in alpha too.
  static constexpr float kValues[] = {0.2f,  0.9f,   1.7f,  -0.5f, 0.0f,     1.0f,
                                      1e30f, -1e30f, 0.05f, 0.6f,  __builtin_inff(),
                                      -__builtin_inff(), __builtin_nanf("")};
  const std::size_t stride = kRow + 3;
  std::vector<float> floats(stride * kHeight, -7.0f);
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t i = 0; i < kRow; ++i) {
      const std::size_t k = (y * kRow + i) * 7 % (hostile ? std::size(kValues) : 10);
      floats[y * stride + i] = kValues[k];
    }
  }
  check(kn_process_frame_f32_into(floats.data(), stride, floats.data(), stride, kWidth, kHeight,
                                  recipe.c_str(), frame_index, flags, 25.0f) == KN_OK);
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t i = kRow; i < stride; ++i) check(floats[y * stride + i] == -7.0f);
  }
  return 0;
}
