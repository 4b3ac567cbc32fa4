// Every factory preset's audio treatment on a stereo stream: bounded output, the same
// result however the stream is cut, and the same bits on every lane path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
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

// FNV-1a over the bits of every sample.
std::uint32_t digest(const std::vector<float>& v) {
  std::uint32_t h = 2166136261u;
  for (float x : v) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    for (int k = 0; k < 4; ++k) {
      h = (h ^ ((b >> (8 * k)) & 0xFFu)) * 16777619u;
    }
  }
  return h;
}

// Each treatment of two seconds of stereo at 48 kHz, an hour into the stream (where the
// hum, the wobbles and the dropout slots keep the precision they have at its start),
// against the digests of its output.
TEST(PresetAudio, TreatmentsGiveTheirDigests) {
  const struct {
    const char* id;
    std::uint32_t digest;
  } table[] = {
#include "presets_audio_digests.inc"
  };
  const std::size_t frames = 96000;
  std::vector<float> input(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    input[2 * i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * t));
    input[2 * i + 1] = static_cast<float>(0.9 * std::sin(2.0 * M_PI * 3300.0 * t));
  }
  std::size_t checked = 0;
  for (const recipe::Recipe& r : presets::factory_presets()) {
    auto proc = AudioProcessor::create(r.audio, 2, 48000.0f);
    ASSERT_NE(proc, nullptr);
    if (proc->neutral()) continue;
    std::vector<float> v = input;
    proc->process(v.data(), v.size(), 48000ull * 3600);
    const std::uint32_t got = digest(v);
    bool found = false;
    for (const auto& row : table) {
      if (r.id == row.id) {
        EXPECT_EQ(got, row.digest) << r.id;
        found = true;
      }
    }
    EXPECT_TRUE(found) << "{\"" << r.id << "\", 0x" << std::hex << got << "u},";
    ++checked;
  }
  EXPECT_EQ(checked, std::size(table));
}

TEST(PresetAudio, EveryLanePathGivesTheSameDigests) {
  for (const char* lanes : {"8", "4", "1"}) {
    const auto run = testutil::run_self("PresetAudio.TreatmentsGiveTheirDigests",
                                        std::string("KINORO_LANES=") + lanes);
    EXPECT_EQ(run.status, 0) << lanes << "\n" << run.output;
  }
}

}  // namespace
}  // namespace kinoro::audio
