// Feeds arbitrary bytes to the PNG/JPEG decoder: it must return a picture or a decode
// error, never crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kinoro/image/image_buf.h"

namespace kinoro {

// A file of a few hundred bytes may rightly describe a picture of the full size the
// decoder accepts (an arithmetic-coded JPEG of one colour); decoding that is long work,
// not a fault. As the codec's own fuzzing does, larger pictures are refused here before
// their memory is taken.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto r = ImageBuf::from_encoded_bytes({data, size}, kFuzzMaxPixels);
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
