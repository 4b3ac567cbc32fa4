// Loaded pictures and result buffers: loading, accessors and release.

#include <memory>
#include <span>
#include <string>

#include "frame_buffer.h"
#include "guard.h"
#include "kinoro.h"
#include "kinoro/image/decoded_image.h"
#include "last_error.h"

namespace kinoro::ffi {
namespace {

// A decoded picture as a new handle, or its error as the last error.
DecodedImage* to_handle(ImageResult<DecodedImage>&& decoded) {
  // The message is copied into the calling thread's error slot, so it outlives the failed result
  // destroyed on return.
  if (!decoded) {
    set_error(decoded.error().display());
    return nullptr;
  }
  // Ownership leaves with the raw pointer, and the caller gives it back through kn_image_free. If
  // the allocation throws, the guarded call around this turns it into an out-of-memory error and
  // NULL.
  return std::make_unique<DecodedImage>(std::move(decoded).value()).release();
}

// The caller's question "stop?" as the decoder asks it, and whether the answer was yes.
struct CallerCancel {
  KN_BOOL (*cancelled)(void* context);
  void* context;
  // Holds the latest answer; it lets the export tell a cancelled load from a broken file.
  bool stopped = false;
  static bool ask(void* self) {
    auto* c = static_cast<CallerCancel*>(self);
    c->stopped = c->cancelled(c->context);
    return c->stopped;
  }
};

}  // namespace
}  // namespace kinoro::ffi

extern "C" {

KN_API ImageBuf* kn_image_load(const uint8_t* bytes, size_t len) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<ImageBuf*>(nullptr, [&]() -> ImageBuf* {
    // Checked before the span is built, so the decoder gets at least one byte.
    if (bytes == nullptr || len == 0) {
      kinoro::ffi::set_error("пустые данные изображения");
      return nullptr;
    }
    return kinoro::ffi::to_handle(
        kinoro::DecodedImage::from_encoded_bytes(std::span<const std::uint8_t>(bytes, len)));
  });
}

KN_API ImageBuf* kn_image_load_path(const char* path) {
  return kn_image_load_path_cancellable(path, nullptr, nullptr);
}

KN_API ImageBuf* kn_image_load_path_cancellable(const char* path,
                                                KN_BOOL (*cancelled)(void* context),
                                                void* context) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<ImageBuf*>(nullptr, [&]() -> ImageBuf* {
    // check_text has already stored the message for a NULL or non-UTF-8 path.
    const auto p = kinoro::ffi::check_text(path, "путь");
    if (!p) return nullptr;
    // Lives on this stack frame and is reached by pointer from the check, so it must outlast the
    // load.
    kinoro::ffi::CallerCancel caller{cancelled, context};
    kinoro::CancelCheck cancel;
    // Without a callback the check stays default-made; ask would otherwise call a null pointer.
    if (cancelled != nullptr) cancel = {&kinoro::ffi::CallerCancel::ask, &caller};
    auto loaded = kinoro::DecodedImage::load(std::string(*p), cancel);
    // Both conditions matter: a picture that loaded despite a yes is still returned, and a failure
    // without one keeps its own message.
    if (!loaded && caller.stopped) {
      kinoro::ffi::set_error("загрузка отменена");
      return nullptr;
    }
    return kinoro::ffi::to_handle(std::move(loaded));
  });
}

KN_API uint32_t kn_image_width(const ImageBuf* image) {
  return image != nullptr ? static_cast<uint32_t>(image->width()) : 0;
}

KN_API uint32_t kn_image_height(const ImageBuf* image) {
  return image != nullptr ? static_cast<uint32_t>(image->height()) : 0;
}

KN_API void kn_image_free(ImageBuf* image) { delete image; }

// The pointer is borrowed from the buffer and dies with kn_buffer_free.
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
