// The sound preview's window work: decoding 120 s of 48 kHz stereo from a file and
// treating it with a factory preset's tape audio, as one window load does, on one core.

#include <benchmark/benchmark.h>

#include "kinoro.h"
#include "kinoro/app/audio_window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace kinoro::app {
namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kWindow = 120LL * kRate;

// A 122 s stereo 16-bit WAV of two tones.
QString soundFile(QTemporaryDir& dir) {
  const QString path = dir.filePath("window.wav");
  // 122 s at 48000 gives 5,856,000 frames, two seconds more than the window holds.
  const std::int64_t frames = kWindow + 2 * kRate;
  std::vector<std::int16_t> data(static_cast<std::size_t>(frames * 2));
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    data[static_cast<std::size_t>(2 * i)] =
        static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 220 * t));
    data[static_cast<std::size_t>(2 * i + 1)] =
        static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 330 * t));
  }
  const auto bytes = static_cast<std::uint32_t>(data.size() * 2);
  QByteArray h;
  // WAV numbers are little-endian, so the low byte goes first: 48000 (0xBB80) becomes 80 BB 00 00.
  const auto u32 = [&h](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xff));
  };
  const auto u16 = [&h](std::uint16_t v) {
    h.append(char(v & 0xff));
    h.append(char(v >> 8));
  };
  h.append("RIFF");
  // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of data
  // header, then the samples.
  u32(36 + bytes);
  h.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  // Bytes per second: two channels of two bytes make a 4-byte frame, so 192000. It must agree with
  // the frame size and sample width written next.
  u32(kRate * 4);
  u16(4);
  u16(16);
  h.append("data");
  u32(bytes);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(h);
  // Samples go out in memory order, which matches the WAV layout on a little-endian machine.
  f.write(reinterpret_cast<const char*>(data.data()), bytes);
  return path;
}

// The "VHS Clean SP" look, whose tape audio treats the sound.
std::string treatedPreset() {
  char* json = kn_recipe_from_preset("vhs-clean-sp", nullptr);
  // Copies the text before its C string is released; an empty result tells BM_DecodeAndTreatWindow
  // to skip.
  std::string recipe = json ? json : "";
  kn_string_free(json);
  return recipe;
}

// Times decoding alone, so the difference from BM_DecodeAndTreatWindow shows what treatment and
// sample conversion cost.
void BM_DecodeWindow(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = soundFile(dir);
  const AudioTrackFormat format{kRate, 2, 2};
  for (auto _ : state) {
    auto span = decodeAudioSpan(path, format, kRate, kWindow);
    benchmark::DoNotOptimize(span);
  }
}
BENCHMARK(BM_DecodeWindow)->Unit(benchmark::kMillisecond);

void BM_DecodeAndTreatWindow(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = soundFile(dir);
  const AudioTrackFormat format{kRate, 2, 2};
  const std::string recipe = treatedPreset();
  if (recipe.empty()) {
    state.SkipWithError("no preset treats the sound");
    return;
  }
  for (auto _ : state) {
    auto span = decodeAudioSpan(path, format, kRate, kWindow);
    // Treatment works in place on floats, so the 16-bit samples are widened first and narrowed
    // afterwards, both inside the timed loop. Sizes here count samples of both channels, not
    // frames.
    std::vector<float> samples(span->samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = fromSample16(span->samples[i]);
    treatInterleaved(recipe, kRate, 2, span->startFrame, samples);
    std::vector<std::int16_t> window(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) window[i] = toSample16(samples[i]);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_DecodeAndTreatWindow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kinoro::app
