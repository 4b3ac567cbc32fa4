#include "kinoro/app/audio_output.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kinoro::app {
namespace {

// Waits (at most a generous limit) until `done` holds.
template <class Pred>
bool waitUntil(Pred done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 20000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(NullAudioOutputTest, PullsUntilStoppedAndRefusesBadFormats) {
  auto output = makeNullAudioOutput();
  std::atomic<std::int64_t> pulled{0};
  const auto render = [&](float* out, std::int64_t frames) {
    for (std::int64_t i = 0; i < frames * 2; ++i) out[i] = 1.0f;  // the whole block is writable
    pulled += frames;
  };
  EXPECT_FALSE(output->start(48000, 3, render));
  EXPECT_FALSE(output->start(0, 2, render));
  EXPECT_FALSE(output->start(48000, 2, nullptr));
  ASSERT_TRUE(output->start(48000, 2, render));
  ASSERT_TRUE(waitUntil([&] { return pulled.load() >= 4800; }));
  output->stop();
  const std::int64_t after = pulled.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(pulled.load(), after);
  output->stop();  // stopping twice is harmless
}

// The system's device may or may not exist here; either way the output starts or
// refuses cleanly, and stops.
TEST(SystemAudioOutputTest, StartsOrRefusesAndStops) {
  auto output = makeSystemAudioOutput();
  output->setVolume(0.5f);
  std::atomic<std::int64_t> pulled{0};
  const bool started = output->start(48000, 2, [&](float* out, std::int64_t frames) {
    for (std::int64_t i = 0; i < frames * 2; ++i) out[i] = 0.0f;
    pulled += frames;
  });
  if (started) {
    // A device pulls at its own pace, on the output's thread.
    EXPECT_TRUE(waitUntil([&] { return pulled.load() >= 4800; }));
  }
  output->stop();
  const std::int64_t after = pulled.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(pulled.load(), after);
  EXPECT_FALSE(output->start(48000, 5, [](float*, std::int64_t) {}));
}

}  // namespace
}  // namespace kinoro::app
