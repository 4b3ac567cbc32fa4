// Feeds arbitrary bytes to the PNG/JPEG decoder: it must return a picture or a decode
// error, never crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kinoro/image/image_buf.h"

namespace kinoro {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto r = ImageBuf::from_encoded_bytes({data, size});
  if (r.ok()) {
    const ImageBuf& img = r.value();
    if (img.data.size() != img.width * img.height * 4) std::abort();
    for (float v : img.data) {
      if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    }
  } else if (r.error().kind != ImageError::Kind::Decode) {
    std::abort();
  }
  return 0;
}

}  // namespace kinoro
