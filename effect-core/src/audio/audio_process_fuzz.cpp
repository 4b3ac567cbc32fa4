// Builds a processor from arbitrary settings (any float bit pattern in every macro,
// override, amount and seed) and treats a short stream in two blocks: it must never
// crash, read or write out of bounds, or let a non-neutral output leave -1..1.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "kinoro/audio/processor.h"

namespace kinoro {

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;

  std::uint32_t u32() {
    std::uint8_t b[4] = {0, 0, 0, 0};
    for (std::uint8_t& x : b) x = pos < size ? data[pos++] : 0;
    std::uint32_t v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  float f32() {
    const std::uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // An override is set when its flag byte is odd.
  std::optional<float> maybe() {
    const bool set = pos < size && (data[pos++] & 1u);
    const float v = f32();
    return set ? std::optional<float>(v) : std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  audio::AudioParams p;
  audio::AudioMacros& m = p.macro;
  for (float* f : {&m.bandwidth, &m.hiss, &m.wowFlutter, &m.saturation, &m.agc, &m.dropouts,
                   &m.hum, &m.stereoWidth}) {
    *f = in.f32();
  }
  audio::AudioAdvanced& a = p.advanced;
  for (std::optional<float>* o :
       {&a.lowCutHz, &a.highCutHz, &a.hissLevel, &a.modulationNoise, &a.wowDepth, &a.wowRateHz,
        &a.flutterDepth, &a.flutterRateHz, &a.drive, &a.agcTarget, &a.agcAttackMs,
        &a.agcReleaseMs, &a.dropoutRate, &a.dropoutMs, &a.humHz, &a.humLevel}) {
    *o = in.maybe();
  }
  p.seed = in.u32();
  p.amount = in.f32();
  p.enabled = (in.u32() & 1u) != 0;
  const std::uint32_t channels = in.u32() % 12;
  // Rates stay in the range of real streams: a delay line of one second at an absurd rate
  // is a legitimate allocation that the fuzzer's memory limit would flag.
  const float rate = 1000.0f + static_cast<float>(in.u32() % 200000);
  const std::uint64_t start = in.u32() * 4099ull;

  auto proc = audio::AudioProcessor::create(p, channels, rate);
  if (!proc) std::abort();
  const std::size_t frames = 600;
  std::vector<float> buf(frames * proc->channels() + 1);
  for (float& x : buf) x = in.pos < size ? in.f32() : 0.5f;
  const std::vector<float> before = buf;
  const std::size_t split = (frames / 3) * proc->channels();
  proc->process(buf.data(), split, start);
  proc->process(buf.data() + split, buf.size() - split, start + frames / 3);
  if (proc->neutral()) {
    if (std::memcmp(buf.data(), before.data(), buf.size() * sizeof(float)) != 0) std::abort();
    return 0;
  }
  // One float more than whole frames: for more than one channel it is a partial frame
  // and stays as it was; for one channel it is a frame of its own.
  const std::size_t treated = proc->channels() == 1 ? buf.size() : buf.size() - 1;
  for (std::size_t i = 0; i < treated; ++i) {
    if (!(buf[i] >= -1.0f && buf[i] <= 1.0f)) std::abort();
  }
  if (treated < buf.size() &&
      std::memcmp(&buf.back(), &before.back(), sizeof(float)) != 0) {
    std::abort();
  }
  return 0;
}

}  // namespace kinoro
