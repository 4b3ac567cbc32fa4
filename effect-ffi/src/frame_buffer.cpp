// Kept apart from the calls that write image files, so that a program using only the
// frame calls (the plug-in) does not link the image codecs.

#include "frame_buffer.h"

#include <memory>

namespace kinoro::ffi {

FrameBuffer* to_frame_buffer(const ImageBuf& result) {
  auto out = std::make_unique<FrameBuffer>();
  out->data = result.to_rgba8();
  out->width = static_cast<std::uint32_t>(result.width);
  out->height = static_cast<std::uint32_t>(result.height);
  return out.release();
}

}  // namespace kinoro::ffi
