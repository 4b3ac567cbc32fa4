// The box blurs on whole planes, and the rows a row-pass job takes together.

#include <algorithm>
#include <vector>

#include "box_blur.h"
#include "film_stages.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/spare_pool.h"

namespace kinoro::film {

// blur_group and the blur_interleaved it calls both come here with the same width, so the second
// call resizes nothing and pointers from the first stay valid.
GroupScratch& group_scratch(std::size_t width) {
  thread_local spare::ThreadCache<GroupScratch> kept;
  GroupScratch& s = kept.get();
  s.filled.resize(width * 4 * kMaxGroup);
  s.spare.resize(width * 4);
  s.sink.resize(width);
  return s;
}

std::size_t group_rows() {
  return lanes::path() == lanes::Path::Sixteen ? 16 : narrow_group_rows();
}

std::size_t narrow_group_rows() {
  return lanes::by_path(
      [](auto w) __attribute__((always_inline)) { return lanes::kWidth<typename decltype(w)::type>; });
}

void box_blur_h(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  // The starting sum reads samples 0 to m, so m stays inside the row: width 5 and radius 9 give m
  // = 4, n = 9. A width of 0 would wrap around.
  const std::size_t m = std::min(radius, width - 1);
  const lanes::FixedDivisor n(static_cast<float>(2 * m + 1));
  const std::size_t group = group_rows();
  auto source = [&](std::size_t y, float*) { return src + y * width; };
  auto dest = [&](std::size_t, std::size_t y) { return dst + y * width; };
  // Rounded up so a partial group gets a job: 20 rows in groups of 16 make two, the second with 4
  // rows.
  pool::parallel_rows((height + group - 1) / group, [&](std::size_t g) {
    lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
      blur_group<typename decltype(w)::type, 1, 1>(width, g * group,
                                                std::min(group, height - g * group), m, n,
                                                source, dest);
    });
  });
}

// Needs src and dst apart: the row leaving the window, m rows up, is read after its output row has
// been written.
void box_blur_v(const float* src, float* dst, std::size_t width, std::size_t height,
                std::size_t radius) {
  const std::size_t m = std::min(radius, height - 1);
  const lanes::FixedDivisor n(static_cast<float>(2 * m + 1));
  // One running sum per column; the sweep covers all rows as a single band starting at 0, so it
  // sets them itself and nothing carries over.
  std::vector<float> sums(width);
  float* const acc[1] = {sums.data()};
  auto in = [&](std::size_t, std::size_t y) -> const float* { return src + y * width; };
  auto out = [&](std::size_t, std::size_t y) { return dst + y * width; };
  auto done = [](std::size_t) {};
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    sweep<typename decltype(w)::type, 1>(in, out, done, acc, width, height, m, n, 0, height);
  });
}
}  // namespace kinoro::film
