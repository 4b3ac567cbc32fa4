// Rendering a loaded picture into a result buffer or a file.

#include <memory>
#include <string>

#include "frame_buffer.h"
#include "guard.h"
#include "kinoro.h"
#include "kinoro/image/decoded_image.h"
#include "last_error.h"
#include "recipe_text.h"
#include "render_auto.h"

namespace kinoro::ffi {
namespace {

FrameBuffer* render_image(const DecodedImage* image, const char* recipe_json, uint32_t max_side,
                          int64_t frame_index, float fps) {
  if (image == nullptr) {
    set_error("изображение не загружено");
    return nullptr;
  }
  const auto text = check_text(recipe_json, "рецепт");
  if (!text) return nullptr;
  recipe::Recipe recipe;
  if (!read_recipe(*text, recipe)) return nullptr;
  // The picture reduced as it is read (or whole, at full size or when it already fits),
  // and rendered in that frame's own storage.
  return to_frame_buffer(render_at_auto(
      max_side != 0 ? image->downscale_to_fit(max_side) : image->to_image(), recipe, frame_index,
      fps));
}

}  // namespace
}  // namespace kinoro::ffi

extern "C" {

KN_API FrameBuffer* kn_render(const ImageBuf* image, const char* recipe_json,
                              uint32_t max_side) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<FrameBuffer*>(
      nullptr, [&] { return kinoro::ffi::render_image(image, recipe_json, max_side, 0, 30.0f); });
}

KN_API FrameBuffer* kn_render_frame(const ImageBuf* image, const char* recipe_json,
                                    uint32_t max_side, int64_t frame_index, float fps) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<FrameBuffer*>(nullptr, [&] {
    return kinoro::ffi::render_image(image, recipe_json, max_side, frame_index,
                             kinoro::ffi::effective_fps(fps));
  });
}

KN_API int32_t kn_export(const ImageBuf* image, const char* recipe_json, const char* path,
                         int32_t format, uint8_t quality) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded<int32_t>(KN_EXPORT_FAULT, [&]() -> int32_t {
    if (image == nullptr) {
      kinoro::ffi::set_error("изображение не загружено");
      return KN_EXPORT_NO_IMAGE;
    }
    const auto text = kinoro::ffi::check_text(recipe_json, "рецепт");
    if (!text) return KN_EXPORT_BAD_RECIPE_TEXT;
    const auto file = kinoro::ffi::check_text(path, "путь экспорта");
    if (!file) return KN_EXPORT_BAD_PATH_TEXT;
    kinoro::recipe::Recipe recipe;
    if (!kinoro::ffi::read_recipe(*text, recipe)) return KN_EXPORT_BAD_RECIPE;
    kinoro::SaveFormat save_format;
    std::uint8_t q = quality;
    switch (format) {
      case KN_EXPORT_JPEG:
        save_format = kinoro::SaveFormat::Jpeg;
        if (q == 0) q = 1;
        if (q > 100) q = 100;
        break;
      case KN_EXPORT_PNG8: save_format = kinoro::SaveFormat::Png8; break;
      case KN_EXPORT_PNG16: save_format = kinoro::SaveFormat::Png16; break;
      default:
        kinoro::ffi::set_error("неизвестный формат экспорта: " + std::to_string(format));
        return KN_EXPORT_BAD_FORMAT;
    }
    const kinoro::ImageBuf result =
        kinoro::ffi::render_at_auto(image->to_image(), recipe, 0, 30.0f);
    if (auto error = result.save(std::string(*file), save_format, q)) {
      kinoro::ffi::set_error(error->display());
      return KN_EXPORT_NOT_WRITTEN;
    }
    return KN_OK;
  });
}

}  // extern "C"
