// Frame-sized working planes kept by each rendering thread from one frame to the next, so
// that a video does not pay for fresh pages on every frame.

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "film_stages.h"

namespace kinoro::film {
namespace {

// Large planes are aligned to 2 MiB and asked for huge pages, which makes their first
// touch far cheaper.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct Plane {
  float* data = nullptr;
  std::size_t capacity = 0;  // floats
  Plane() = default;
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  ~Plane() { std::free(data); }
};

}  // namespace

float* scratch_plane(int which, std::size_t floats) {
  thread_local Plane planes[kScratchPlanes];
  Plane& p = planes[which];
  if (p.capacity < floats) {
    std::free(p.data);
    p.data = nullptr;
    p.capacity = 0;
    if (floats > (SIZE_MAX - kHugePage) / sizeof(float)) throw std::bad_alloc();
    std::size_t bytes = floats * sizeof(float);
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* mem = std::aligned_alloc(kHugePage, bytes);
    if (mem == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(mem, bytes, MADV_HUGEPAGE);
#endif
    p.data = static_cast<float*>(mem);
    p.capacity = bytes / sizeof(float);
  }
  return p.data;
}

}  // namespace kinoro::film
