// Every factory preset's audio treatment on a stereo stream: bounded output and the same
// result however the stream is cut.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kinoro/audio/processor.h"
#include "kinoro/recipe/presets.h"

namespace kinoro::audio {
namespace {

TEST(PresetAudio, EveryTreatmentIsBoundedAndBlockInvariant) {
  const std::size_t frames = 12000;
  std::vector<float> input(frames * 2);
  std::uint32_t s = 99;
  for (float& x : input) {
    s = s * 1664525u + 1013904223u;
    x = 1.2f * (static_cast<float>(s >> 8) * 0x1p-23f - 1.0f);
  }
  for (const recipe::Recipe& r : presets::factory_presets()) {
    auto whole = AudioProcessor::create(r.audio, 2, 44100.0f);
    auto cut = AudioProcessor::create(r.audio, 2, 44100.0f);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(cut, nullptr);
    std::vector<float> a = input, b = input;
    whole->process(a.data(), a.size(), 5000);
    for (std::size_t f = 0; f < frames; f += 333) {
      const std::size_t n = f + 333 <= frames ? 333 : frames - f;
      cut->process(b.data() + 2 * f, 2 * n, 5000 + f);
    }
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << r.id;
    if (whole->neutral()) {
      EXPECT_EQ(a, input) << r.id;
    } else {
      for (float x : a) ASSERT_TRUE(x >= -1.0f && x <= 1.0f) << r.id;
    }
  }
}

}  // namespace
}  // namespace kinoro::audio
