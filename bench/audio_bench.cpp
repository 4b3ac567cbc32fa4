// Tape-audio throughput: 60 s of 48 kHz stereo through the "VHS Clean SP" treatment,
// in blocks of 4096 frames as playback and export feed it. Reports the real-time factor
// (seconds of sound treated per second of processing) on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kinoro/audio/processor.h"
#include "kinoro/recipe/presets.h"

namespace kinoro {

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kFrames = 48000 * 60;
constexpr std::size_t kBlock = 4096;

audio::AudioParams vhs_clean_sp() { return presets::find("vhs-clean-sp")->audio; }

std::vector<float> program_material() {
  std::vector<float> v(kFrames * kChannels);
  for (std::size_t i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    v[2 * i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 220.0 * t) +
                                  0.2 * std::sin(2.0 * M_PI * 3300.0 * t));
    v[2 * i + 1] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 330.0 * t));
  }
  return v;
}

void BM_TapeAudioSixtySecondsStereo(benchmark::State& state) {
  const std::vector<float> source = program_material();
  std::vector<float> buf;
  for (auto _ : state) {
    state.PauseTiming();
    buf = source;
    auto proc = audio::AudioProcessor::create(vhs_clean_sp(), kChannels, kRate);
    state.ResumeTiming();
    for (std::size_t f = 0; f < kFrames; f += kBlock) {
      const std::size_t n = f + kBlock <= kFrames ? kBlock : kFrames - f;
      proc->process(buf.data() + f * kChannels, n * kChannels, f);
    }
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  // Seconds of sound per second of wall time.
  state.counters["realtime_x"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames * kChannels));
}
BENCHMARK(BM_TapeAudioSixtySecondsStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace kinoro
