// Loaded pictures and result buffers: loading, accessors and release.

#include <memory>
#include <span>
#include <string>

#include "frame_buffer.h"
#include "guard.h"
#include "kinoro.h"
#include "kinoro/image/image_buf.h"
#include "last_error.h"

extern "C" {

KN_API ImageBuf* kn_image_load(const uint8_t* bytes, size_t len) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<ImageBuf*>(nullptr, [&]() -> ImageBuf* {
    if (bytes == nullptr || len == 0) {
      kinoro::ffi::set_error("пустые данные изображения");
      return nullptr;
    }
    auto decoded = ImageBuf::from_encoded_bytes(std::span<const std::uint8_t>(bytes, len));
    if (!decoded) {
      kinoro::ffi::set_error(decoded.error().display());
      return nullptr;
    }
    return std::make_unique<ImageBuf>(std::move(decoded).value()).release();
  });
}

KN_API ImageBuf* kn_image_load_path(const char* path) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<ImageBuf*>(nullptr, [&]() -> ImageBuf* {
    const auto p = kinoro::ffi::check_text(path, "путь");
    if (!p) return nullptr;
    auto loaded = ImageBuf::load(std::string(*p));
    if (!loaded) {
      kinoro::ffi::set_error(loaded.error().display());
      return nullptr;
    }
    return std::make_unique<ImageBuf>(std::move(loaded).value()).release();
  });
}

KN_API uint32_t kn_image_width(const ImageBuf* image) {
  return image != nullptr ? static_cast<uint32_t>(image->width) : 0;
}

KN_API uint32_t kn_image_height(const ImageBuf* image) {
  return image != nullptr ? static_cast<uint32_t>(image->height) : 0;
}

KN_API void kn_image_free(ImageBuf* image) { delete image; }

KN_API const uint8_t* kn_buffer_data(const FrameBuffer* buffer) {
  return buffer != nullptr ? buffer->data.data() : nullptr;
}

KN_API size_t kn_buffer_len(const FrameBuffer* buffer) {
  return buffer != nullptr ? buffer->data.size() : 0;
}

KN_API uint32_t kn_buffer_width(const FrameBuffer* buffer) {
  return buffer != nullptr ? buffer->width : 0;
}

KN_API uint32_t kn_buffer_height(const FrameBuffer* buffer) {
  return buffer != nullptr ? buffer->height : 0;
}

KN_API void kn_buffer_free(FrameBuffer* buffer) { delete buffer; }

}  // extern "C"
