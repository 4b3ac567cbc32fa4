// The tape-audio processor: construction (rate, channel and delay-line set-up) and the
// per-frame treatment.

#include "kinoro/audio/processor.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "kinoro/common/numerics.h"
#include "kinoro/noise/noise.h"

namespace audio {

namespace {

constexpr float kTau = 6.2831855f;  // 2*pi in single precision
constexpr float kPi = 3.1415927f;

constexpr std::uint32_t kSaltDropoutTrigger = 0xD00A00;
constexpr std::uint32_t kSaltDropoutDepth = 0xD00A01;
constexpr std::uint32_t kSaltWow = 0x1010;
constexpr std::uint32_t kSaltFlutter = 0xF10002;
// The gaussian's second hash uses this salt XOR 0x5BF03635, i.e. 0x5BE56634.
constexpr std::uint32_t kSaltNoise = 0x155001;

float clamp_amount(float amount) { return num::clamp(amount, 0.0f, 4.0f); }

// Delay swing in samples of a wobble of `depth` at `rateHz`; a rate at or below 0.01 Hz
// gives none. Overrides are unclamped, so an infinite or undefined swing counts as none,
// and a single swing never exceeds one second of samples.
float wobble_swing(float sampleRate, float a, float depth, float rateHz) {
  if (!(rateHz > 0.01f)) return 0.0f;
  const float swing = sampleRate * (a * depth) / (rateHz * kTau);
  if (!std::isfinite(swing)) return 0.0f;
  return num::clamp(swing, -sampleRate, sampleRate);
}

// Coefficient of a one-pole stage with its corner kept between 20 Hz and 0.45 * rate.
float pole_coeff(float cornerHz, float sampleRate) {
  const float f = num::min_num(num::max_num(cornerHz, 20.0f), 0.45f * sampleRate);
  return std::exp(-kTau * f / sampleRate);
}

inline float smooth(OnePole& s, float x) {
  s.state = (1.0f - s.coeff) * x + s.coeff * s.state;
  return s.state;
}

inline std::size_t wrap_index(std::int64_t j, std::size_t n) {
  const std::int64_t m = j % static_cast<std::int64_t>(n);
  return static_cast<std::size_t>(m < 0 ? m + static_cast<std::int64_t>(n) : m);
}

}  // namespace

std::unique_ptr<AudioProcessor> AudioProcessor::create(const AudioParams& params,
                                                       std::uint32_t channels,
                                                       float sampleRate) noexcept {
  std::unique_ptr<AudioProcessor> p(new (std::nothrow) AudioProcessor());
  if (!p) return nullptr;
  p->params_ = params;
  p->resolved_ = params.resolve();
  p->neutral_ = params.is_neutral();
  p->sampleRate_ = (std::isfinite(sampleRate) && sampleRate > 1000.0f) ? sampleRate : 48000.0f;
  p->channels_ = channels == 0 ? 1 : (channels > kMaxChannels ? kMaxChannels : channels);

  const ResolvedAudio& r = p->resolved_;
  const float sr = p->sampleRate_;
  const float a = clamp_amount(params.amount);
  float dw = wobble_swing(sr, a, r.wowDepth, r.wowRateHz);
  float df = wobble_swing(sr, a, r.flutterDepth, r.flutterRateHz);
  // The two swings together stay within one second of samples, so the ring stays bounded.
  if (dw + df > sr) {
    const float scale = sr / (dw + df);
    dw = dw * scale;
    df = df * scale;
  }
  p->wowSwing_ = dw;
  p->flutterSwing_ = df;
  p->depth_ = dw + df;
  p->centreDelay_ = p->depth_ + 4.0f;

  const float ringLen = num::max_num(4.0f, std::ceil(2.0f * p->centreDelay_ + 16.0f));
  const std::size_t n = num::sat_cast<std::size_t>(ringLen);
  if (n > std::numeric_limits<std::size_t>::max() / sizeof(float) / p->channels_) return nullptr;
  p->ringLength_ = n;
  p->rings_ = static_cast<float*>(std::calloc(n * p->channels_, sizeof(float)));
  if (!p->rings_) return nullptr;

  const float aLp = pole_coeff(r.highCutHz, sr);
  const float aHp = pole_coeff(r.lowCutHz, sr);
  const float aPost = pole_coeff(1.25f * r.highCutHz, sr);
  for (std::uint32_t c = 0; c < p->channels_; ++c) {
    ChannelState& st = p->states_[c];
    st.delay = p->rings_ + static_cast<std::size_t>(c) * n;
    for (OnePole& s : st.lowPass) s.coeff = aLp;
    for (OnePole& s : st.highPass) s.coeff = aHp;
    for (OnePole& s : st.postLowPass) s.coeff = aPost;
  }
  return p;
}

AudioProcessor::~AudioProcessor() { std::free(rings_); }

void AudioProcessor::process(float* samples, std::size_t count, std::uint64_t startFrame) noexcept {
  if (neutral_ || samples == nullptr || count < channels_) return;
  const std::size_t frames = count / channels_;
  const ResolvedAudio& r = resolved_;
  const float sr = sampleRate_;
  const std::uint32_t seed = params_.seed;

  // Per-block values.
  const float a = clamp_amount(params_.amount);
  const float dw = wowSwing_;
  const float df = flutterSwing_;
  const float c0 = centreDelay_;
  const bool wobble = depth_ > 0.01f;
  const float agcMix = num::clamp(a * r.agc, 0.0f, 1.0f);
  const bool agcOn = agcMix > 0.0001f;
  const float attack = std::exp(-1.0f / (sr * (num::max_num(r.agcAttackMs, 0.01f) * 0.001f)));
  const float release = std::exp(-1.0f / (sr * (num::max_num(r.agcReleaseMs, 0.01f) * 0.001f)));
  const float slot = num::max_num(1.0f, r.dropoutMs * 0.001f * sr);
  const float chance = num::clamp(a * r.dropoutRate * slot / sr, 0.0f, 0.9f);
  const bool dropoutsOn = chance > 0.00001f;
  const float hissA = a * r.hissLevel;
  const float modA = a * r.modulationNoise;
  const bool noiseOn = num::max_num(hissA, modA) > 0.0000001f;
  const float drive = a * (r.drive - 1.0f) + 1.0f;
  const bool saturate = drive > 1.001f;
  const float width = 1.0f - num::min_num(a, 1.0f) * (1.0f - r.stereoWidth);
  const bool narrow = width < 0.999f && channels_ >= 2;
  const float humA = a * r.humLevel;
  const bool humOn = humA > 0.000001f;
  const float humW = kTau * r.humHz;

  const std::size_t ringLen = ringLength_;
  const float ringLenF = static_cast<float>(ringLen);

  for (std::size_t i = 0; i < frames; ++i) {
    float* frame = samples + i * channels_;
    const std::uint64_t t = startFrame + i;
    const float tf = static_cast<float>(t);
    const float ts = tf / sr;

    if (narrow) {
      const float left = frame[0];
      const float right = frame[1];
      const float m = (left + right) * 0.5f;
      frame[0] = m + width * (left - m);
      frame[1] = m + width * (right - m);
    }

    // Dropout: a slot of `slot` samples dips by 15..85 % along half a sine.
    float g = 1.0f;
    if (dropoutsOn) {
      const std::int32_t k = num::to_i32(tf / slot);
      const std::uint32_t kx = static_cast<std::uint32_t>(k);
      const float u = noise::hash01(kx, 0, 0, seed, kSaltDropoutTrigger);
      if (u < chance) {
        const float phi = std::fmod(tf, slot) / slot;
        const float dip = 0.15f + 0.7f * noise::hash01(kx, 1, 0, seed, kSaltDropoutDepth);
        g = 1.0f - dip * std::sin(kPi * phi);
      }
    }

    float hum = 0.0f;
    if (humOn) {
      const float theta = humW * ts;
      hum = humA * (std::sin(theta) + 0.35f * std::sin(3.0f * theta));
    }

    // Read delay of the wow and flutter line; without a swing the line is bypassed.
    float delay = 0.0f;
    if (wobble) {
      const float nw = 2.0f * noise::value_noise(r.wowRateHz * ts, 0, seed, kSaltWow) - 1.0f;
      const float nf = 2.0f * noise::value_noise(r.flutterRateHz * ts, 0, seed, kSaltFlutter) - 1.0f;
      delay = dw * nw + df * nf + c0;
      if (!std::isfinite(delay)) delay = 0.0f;
    }

    const std::uint32_t t32 = static_cast<std::uint32_t>(t);
    for (std::uint32_t c = 0; c < channels_; ++c) {
      ChannelState& st = states_[c];
      float x = frame[c];

      if (agcOn) {
        const float ax = std::fabs(x);
        const float k1 = ax > st.envelope ? attack : release;
        st.envelope = ax + (st.envelope - ax) * k1;
        const float target =
            st.envelope > 0.00001f ? num::clamp(r.agcTarget / st.envelope, 0.25f, 8.0f) : 8.0f;
        const float k2 = target < st.gain ? attack : release;
        st.gain = target + (st.gain - target) * k2;
        x = x * (1.0f + agcMix * (st.gain - 1.0f));
      }

      for (OnePole& s : st.highPass) x = x - smooth(s, x);
      for (OnePole& s : st.lowPass) x = smooth(s, x);

      if (saturate) x = std::tanh(drive * x) / drive;

      if (noiseOn) {
        const float n = noise::gaussian(t32, c, 0, seed, kSaltNoise);
        x = x + n * (hissA + modA * std::sqrt(std::fabs(x)));
      }

      if (wobble) {
        float* ring = st.delay;
        const std::size_t w = st.writeIndex;
        ring[w] = x;
        float pos = std::fmod(static_cast<float>(w) - delay, ringLenF);
        if (pos < 0.0f) pos += ringLenF;
        const float jf = std::floor(pos);
        const float f = pos - jf;
        const std::int64_t j = num::to_i64(jf);
        const float y0 = ring[wrap_index(j - 1, ringLen)];
        const float y1 = ring[wrap_index(j, ringLen)];
        const float y2 = ring[wrap_index(j + 1, ringLen)];
        const float y3 = ring[wrap_index(j + 2, ringLen)];
        const float a1 = -0.5f * y0 + 0.5f * y2;
        const float a2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
        const float a3 = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
        x = y1 + f * (a1 + f * (a2 + f * a3));
        st.writeIndex = (w + 1) % ringLen;
      }

      for (OnePole& s : st.postLowPass) x = smooth(s, x);

      // Never leaves -1..1; an undefined result (from undefined input or infinite
      // settings) becomes silence rather than reaching the caller.
      const float out = num::clamp(hum + g * x, -1.0f, 1.0f);
      frame[c] = out == out ? out : 0.0f;
    }
  }
}

}  // namespace audio
