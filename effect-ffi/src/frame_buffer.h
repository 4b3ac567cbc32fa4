#pragma once
// The engine-made 8-bit result handed to callers: R, G, B, A bytes, rows packed.

#include <cstdint>
#include <vector>

#include "kinoro/image/image_buf.h"

struct FrameBuffer {
  std::vector<std::uint8_t> data;  // width × height × 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

namespace kinoro::ffi {

// A new result buffer holding the picture's encoded 8-bit bytes. Throws std::bad_alloc.
FrameBuffer* to_frame_buffer(const ImageBuf& result);

}  // namespace kinoro::ffi
