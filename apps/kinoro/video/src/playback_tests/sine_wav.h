/*
 * Computes a sine for each channel, interleaves the samples in memory as 16-bit values, then
 * writes them after a 44-byte header assembled byte by byte in little-endian order.
 */
#pragma once
// A small 16-bit PCM WAV writer for sound tests: one sine per channel.

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kinoro::app::testing {

// Channel 0 is 220 Hz, channel 1 is 440 Hz and so on; the peak is half of full scale.
inline float testSine(int channel, std::int64_t index, int rate) {
  const double f = 220.0 * (channel + 1);
  return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f * static_cast<double>(index) / rate));
}

inline bool writeSineWav(const QString& path, int channels, int rate, double seconds) {
  // The product is truncated, so a fraction of a frame is dropped: 30 s at 48000 Hz gives 1440000
  // frames.
  const auto frames = static_cast<std::int64_t>(seconds * rate);
  std::vector<std::int16_t> data(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      data[static_cast<std::size_t>(i * channels + c)] =
          static_cast<std::int16_t>(std::lround(testSine(c, i, rate) * 32767.0f));
    }
  }
  const auto bytes = static_cast<std::uint32_t>(data.size() * 2);
  QByteArray h;
  const auto u32 = [&h](std::uint32_t v) { for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xff)); };
  const auto u16 = [&h](std::uint16_t v) { h.append(char(v & 0xff)); h.append(char(v >> 8)); };
  h.append("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the
  // samples.
  u32(36 + bytes);
  h.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  h.append("data");
  u32(bytes);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(h);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(bytes));
  return true;
}

}  // namespace kinoro::app::testing
