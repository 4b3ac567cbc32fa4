#include "premultiply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace obvara {
namespace {

// Pixels whose alphas and colours mix every case in every lane position: alphas at, just
// above and just below the floor, zeros of both signs, NaN, infinities, subnormal, large
// and negative values.
std::vector<float> mixed_pixels(std::size_t pixels, unsigned salt) {
  const float inf = std::numeric_limits<float>::infinity();
  const float floor = KN_F32_ALPHA_FLOOR;
  const float alphas[] = {0.0f, -0.0f, floor, std::nextafter(floor, 1.0f),
                          std::nextafter(floor, 0.0f), 0.00005f, 0.5f, 1.0f, 2.0f, -0.5f,
                          std::nanf(""), inf, -inf, std::numeric_limits<float>::denorm_min(),
                          1e30f, 0.1f, 0.7f};
  const float colours[] = {0.25f, -0.75f, 1.5f, std::nanf(""), inf, -inf, 0.0f, -0.0f,
                           1e-38f, 3e38f, 0.3f, 0.00003f, 1.0f};
  std::vector<float> v(pixels * 4);
  for (std::size_t k = 0; k < pixels; ++k) {
    for (std::size_t c = 0; c < 3; ++c) {
      v[k * 4 + c] = colours[(3 * k + 5 * c + salt) % std::size(colours)];
    }
    v[k * 4 + 3] = alphas[(k + salt) % std::size(alphas)];
  }
  return v;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const std::size_t kPixelCounts[] = {1, 2, 3, 37, 256};

// The read's division, pixel by pixel as the copy path made it before it ran on lanes.
TEST(Premultiply, UnpremultiplyOnEveryPathIsThePixelByPixelForm) {
  for (const std::size_t pixels : kPixelCounts) {
    const std::vector<float> in = mixed_pixels(pixels, 0);
    std::vector<float> want = in;
    for (std::size_t i = 0; i < want.size(); i += 4) {
      float* v = &want[i];
      if (v[3] > KN_F32_ALPHA_FLOOR) {
        v[0] /= v[3];
        v[1] /= v[3];
        v[2] /= v[3];
      }
    }
    for (const lanes::Path p : lanes::paths()) {
      std::vector<float> got = in;
      unpremultiply_row(got.data(), pixels, p);
      EXPECT_TRUE(same_bits(got, want)) << pixels << " pixels, " << lanes::lane_count(p);
    }
  }
}

// The write-back's pixels, as it made them one at a time: a premultiplied source pixel at
// or below the floor as it came in, every other multiplied by its processed alpha when
// the output is premultiplied.
TEST(Premultiply, FinishOnEveryPathIsThePixelByPixelForm) {
  for (const std::size_t pixels : kPixelCounts) {
    const std::vector<float> processed = mixed_pixels(pixels, 0);
    const std::vector<float> came = mixed_pixels(pixels, 7);
    for (const bool came_in : {false, true}) {
      for (const bool premultiply : {false, true}) {
        std::vector<float> want(processed.size());
        for (std::size_t i = 0; i < want.size(); i += 4) {
          float v[4] = {processed[i], processed[i + 1], processed[i + 2], processed[i + 3]};
          if (came_in && !(came[i + 3] > KN_F32_ALPHA_FLOOR)) {
            std::memcpy(v, &came[i], sizeof v);
          } else if (premultiply) {
            v[0] *= v[3];
            v[1] *= v[3];
            v[2] *= v[3];
          }
          std::memcpy(&want[i], v, sizeof v);
        }
        for (const lanes::Path p : lanes::paths()) {
          std::vector<float> got(processed.size(), 9.0f);
          finish_row(processed.data(), came_in ? came.data() : nullptr, premultiply, got.data(),
                     pixels, p);
          EXPECT_TRUE(same_bits(got, want)) << pixels << " pixels, came in " << came_in
                                            << ", premultiply " << premultiply << ", "
                                            << lanes::lane_count(p);
        }
      }
    }
  }
}

}  // namespace
}  // namespace obvara
