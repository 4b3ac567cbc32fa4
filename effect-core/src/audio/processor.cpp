// The tape-audio processor: construction (rate, channel and delay-line set-up) and the
// per-frame treatment.

#include "kinoro/audio/processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/noise/detail/sin_tanh.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/noise/detail/noise_lanes.h"
#include "frame_phase.h"

namespace kinoro::audio {

namespace {

constexpr float kTau = 6.2831855f;  // 2*pi in single precision
constexpr float kPi = 3.1415927f;

// Frames per chunk of the per-frame values (kept on the stack).
constexpr std::size_t kChunk = 256;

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

// floor(x), bit for bit, without the library call that the baseline instruction set
// needs: below 2^23 in magnitude, truncate and step down for negative fractions; from
// 2^23 on, and for NaN and infinities, x is already its own floor.
inline float floor_f32(float x) {
  if (!(std::fabs(x) < 0x1p23f)) return x;
  float t = static_cast<float>(static_cast<std::int32_t>(x));
  if (t > x) t -= 1.0f;
  return std::copysign(t, x);  // keeps floor(-0) == -0
}

// One-dimensional value noise on lattice row 0 (hash lattice values blended with the
// smoothstep of the cell fraction), at the place of a steady motion through the lattice.
// The wobbles move slowly, so the two lattice hashes are kept until the cell changes.
struct SlowNoise {
  std::uint32_t seed;
  std::uint32_t salt;
  bool valid = false;
  std::uint32_t cell = 0;
  float z0 = 0.0f;
  float z1 = 0.0f;

  float at(const FramePhase& x) {
    const std::uint32_t c = x.cycles();
    if (!valid || c != cell) {
      z0 = noise::hash01(c, 0, 0, seed, salt);
      z1 = noise::hash01(c + 1u, 0, 0, seed, salt);
      cell = c;
      valid = true;
    }
    return z0 + (z1 - z0) * noise::fade(x.fraction());
  }
};

// The read delay of the wow and flutter line, frame by frame: each wobble's value noise
// runs through its lattice at its rate in cells per second.
struct Wobble {
  float wowSwing, flutterSwing, centre;
  FramePhase wowAt, flutterAt;
  SlowNoise wow, flutter;

  void step() {
    wowAt.step();
    flutterAt.step();
  }
  float delay() {
    const float nw = 2.0f * wow.at(wowAt) - 1.0f;
    const float nf = 2.0f * flutter.at(flutterAt) - 1.0f;
    const float d = wowSwing * nw + flutterSwing * nf + centre;
    return std::isfinite(d) ? d : 0.0f;
  }
};

// The wobbles of swings `dw` and `df` about the centre delay `c0`, at frame t.
Wobble wobble_at(const ResolvedAudio& r, float sampleRate, std::uint32_t seed, float dw, float df,
                 float c0, std::uint64_t t) {
  Wobble w{dw,
           df,
           c0,
           FramePhase(r.wowRateHz, sampleRate),
           FramePhase(r.flutterRateHz, sampleRate),
           SlowNoise{seed, kSaltWow},
           SlowNoise{seed, kSaltFlutter}};
  w.wowAt.seek(t);
  w.flutterAt.seek(t);
  return w;
}

// The hum's angle at each frame. Worked out as (2π·hz)·(t/rate) in single precision it
// would lose its precision as the stream goes on; it is taken instead from the frame's
// place r within a stretch, (2π·hz)·(r/rate), plus the exact angle of the stretch's first
// frame. A stretch holds at most kHumCycles cycles (at least one frame) and at most 2^24
// frames, so that r is an exact float, and is a whole number of hum periods where one
// period fits: each stretch then starts at angle 0 and the hum repeats the first stretch
// bit for bit. Over the first stretch the angle is (2π·hz)·(t/rate) itself.
constexpr double kHumCycles = 256.0;

struct HumClock {
  float w;     // 2π·hz
  float turn;  // 2π with the sign of hz
  float rate;
  FramePhase phase;  // of |hz|, at the stretch's first frame
  std::uint64_t stretch;
  std::uint64_t t = 0;
  std::uint64_t r = 0;
  float start = 0.0f;  // the angle of the stretch's first frame

  HumClock(float hz, float sampleRate)
      : w(kTau * hz),
        turn(std::copysign(kTau, hz)),
        rate(sampleRate),
        phase(std::fabs(hz), sampleRate),
        stretch(std::uint64_t{1} << 24) {
    const double span = std::floor(kHumCycles * static_cast<double>(sampleRate) /
                                   std::fabs(static_cast<double>(hz)));
    if (span < 0x1p24) stretch = span >= 1.0 ? static_cast<std::uint64_t>(span) : 1;
    const std::uint64_t period = phase.period();
    if (period != 0 && period <= stretch) stretch -= stretch % period;
  }

  void seek(std::uint64_t frame) {
    t = frame;
    r = frame % stretch;
    phase.seek(frame - r);
    start = turn * phase.fraction();
  }
  void step() {
    ++t;
    if (++r == stretch) seek(t);
  }
  float angle() const { return w * (static_cast<float>(r) / rate) + start; }
};

// The dropout draws of one slot: whether it dips, and by how much. Slots span many
// frames, so the draws are kept until the slot changes.
struct DropoutSlot {
  std::uint32_t seed;
  bool valid = false;
  std::uint32_t slot = 0;
  float trigger = 0.0f;
  float depth = 0.0f;

  void select(std::uint32_t k) {
    if (valid && k == slot) return;
    trigger = noise::hash01(k, 0, 0, seed, kSaltDropoutTrigger);
    depth = noise::hash01(k, 1, 0, seed, kSaltDropoutDepth);
    slot = k;
    valid = true;
  }
};

// A memory that has decayed below the smallest normal float is zero. Left alone it would
// linger at a subnormal value (its decay rounds back to itself) and every later sample
// would pay for subnormal arithmetic.
inline float settle(float q) { return std::fabs(q) < std::numeric_limits<float>::min() ? 0.0f : q; }

inline void settle(ChannelState& st) {
  for (OnePole& s : st.highPass) s.state = settle(s.state);
  for (OnePole& s : st.lowPass) s.state = settle(s.state);
  for (OnePole& s : st.postLowPass) s.state = settle(s.state);
  st.envelope = settle(st.envelope);
}

// Largest input magnitude taken in. The gain control multiplies by up to 8 and each
// high-pass stage can double a value, so far larger samples could overflow to infinity.
constexpr float kLoudestSample = 1.0e30f;

// An input sample that is not a number, infinite or beyond any real level would poison
// every filter memory it reaches for the rest of the stream; it enters as silence instead,
// and so does a subnormal one, which would only slow the filters down.
inline float sample_in(float x) {
  const float m = std::fabs(x);
  return m <= kLoudestSample && m >= std::numeric_limits<float>::min() ? x : 0.0f;
}

// The gain control and the band filters of one channel, with its memories in locals.
struct FrontEnd {
  float envelope;
  float gain;
  OnePole hp0, hp1, lp0, lp1, lp2;

  explicit FrontEnd(const ChannelState& st)
      : envelope(st.envelope),
        gain(st.gain),
        hp0(st.highPass[0]),
        hp1(st.highPass[1]),
        lp0(st.lowPass[0]),
        lp1(st.lowPass[1]),
        lp2(st.lowPass[2]) {}

  void store(ChannelState& st) const {
    st.envelope = envelope;
    st.gain = gain;
    st.highPass[0] = hp0;
    st.highPass[1] = hp1;
    st.lowPass[0] = lp0;
    st.lowPass[1] = lp1;
    st.lowPass[2] = lp2;
  }
};

// The loudest level the gain control's detector takes in: four times full scale. A
// single absurd but finite sample would otherwise lift the envelope so high that the
// release took many seconds to bring it back, ducking the sound after it all that while.
constexpr float kDetectorCeiling = 4.0f;

// Constants of the gain control for one block.
struct Agc {
  bool on;
  float mix, target, attack, release;
};

inline float front_end(FrontEnd& s, float x, const Agc& agc) {
  x = sample_in(x);
  if (agc.on) {
    const float ax = num::min_num(std::fabs(x), kDetectorCeiling);
    const float k1 = ax > s.envelope ? agc.attack : agc.release;
    s.envelope = ax + (s.envelope - ax) * k1;
    const float target =
        s.envelope > 0.00001f ? num::clamp(agc.target / s.envelope, 0.25f, 8.0f) : 8.0f;
    const float k2 = target < s.gain ? agc.attack : agc.release;
    s.gain = target + (s.gain - target) * k2;
    x = x * (1.0f + agc.mix * (s.gain - 1.0f));
  }
  x = x - smooth(s.hp0, x);
  x = x - smooth(s.hp1, x);
  x = smooth(s.lp0, x);
  x = smooth(s.lp1, x);
  return smooth(s.lp2, x);
}

// j modulo n into 0..n-1. Ring reads land within one ring length of the range almost
// always, so the division is only the fallback.
inline std::size_t wrap_index(std::int64_t j, std::size_t n) {
  const std::int64_t len = static_cast<std::int64_t>(n);
  if (j >= 0 && j < len) return static_cast<std::size_t>(j);
  if (j < 0 && j >= -len) return static_cast<std::size_t>(j + len);
  if (j >= len && j < 2 * len) return static_cast<std::size_t>(j - len);
  const std::int64_t m = j % len;
  return static_cast<std::size_t>(m < 0 ? m + len : m);
}

// f(v) for the n values at p, in place, on the widest lanes (the rest one by one); f is
// an always_inline generic lambda over a lane type.
template <class F>
inline void on_lanes(float* p, std::size_t n, F f) {
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    using V = typename decltype(w)::type;
    lanes::map<V>(p, p, n, f);
  });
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
  // The rings are only ever touched when there is a swing to follow.
  if (p->line_in_use()) {
    p->rings_ = static_cast<float*>(std::calloc(n * p->channels_, sizeof(float)));
    if (!p->rings_) return nullptr;
  }

  const float aLp = pole_coeff(r.highCutHz, sr);
  const float aHp = pole_coeff(r.lowCutHz, sr);
  const float aPost = pole_coeff(1.25f * r.highCutHz, sr);
  for (std::uint32_t c = 0; c < p->channels_; ++c) {
    ChannelState& st = p->states_[c];
    st.delay = p->rings_ ? p->rings_ + static_cast<std::size_t>(c) * n : nullptr;
    for (OnePole& s : st.lowPass) s.coeff = aLp;
    for (OnePole& s : st.highPass) s.coeff = aHp;
    for (OnePole& s : st.postLowPass) s.coeff = aPost;
  }
  return p;
}

AudioProcessor::~AudioProcessor() { std::free(rings_); }

float AudioProcessor::read_delay(std::uint64_t frame) const {
  if (!line_in_use()) return 0.0f;
  return wobble_at(resolved_, sampleRate_, params_.seed, wowSwing_, flutterSwing_, centreDelay_,
                   frame)
      .delay();
}

void AudioProcessor::process(float* samples, std::size_t count, std::uint64_t startFrame) noexcept {
  if (neutral_ || samples == nullptr || count < channels_) return;
  const std::size_t frames = count / channels_;
  const ResolvedAudio& r = resolved_;
  const float sr = sampleRate_;
  const std::uint32_t seed = params_.seed;

  // Per-block values.
  const float a = clamp_amount(params_.amount);
  const bool wobble = line_in_use();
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

  const std::size_t ringLen = ringLength_;
  const float ringLenF = static_cast<float>(ringLen);
  const std::uint32_t channels = channels_;

  // The stream is treated in chunks: first the values shared by every channel of a
  // frame, then each channel's chain over the chunk with its memories held in locals.
  // Per frame: the dropout's gain (first the argument of its sine, and its depth) and
  // the hum (first its angle); the sines are taken over the whole chunk on the lanes.
  float dropGain[kChunk];
  float dipDepth[kChunk];
  float humAdd[kChunk];
  // Every channel's write index advances once per frame from the same start, so the
  // delay line's read positions are worked out once per frame for all channels.
  std::size_t tap[4][kChunk];
  float tapFrac[kChunk];
  float work_[kMaxChannels][kChunk];  // each channel's samples between stage groups
  const Agc agc{agcOn, agcMix, r.agcTarget, attack, release};

  // The stream's clocks, each set at the block's first frame and then stepped frame by
  // frame: the dropout slots, the hum and the wobbles.
  DropoutSlot dropout{seed};
  FramePhase slots(1.0f, slot);
  HumClock hum(r.humHz, sr);
  Wobble wobbles =
      wobble_at(resolved_, sr, seed, wowSwing_, flutterSwing_, centreDelay_, startFrame);
  if (dropoutsOn) slots.seek(startFrame);
  if (humOn) hum.seek(startFrame);

  // Chunks end at multiples of kChunk in absolute frames, and the memories settle to zero
  // at each such frame: where a stream is cut into blocks then changes nothing.
  for (std::size_t base = 0, n = 0; base < frames; base += n) {
    const std::uint64_t chunkStart = startFrame + base;
    const std::size_t phase = static_cast<std::size_t>(chunkStart % kChunk);
    n = std::min(kChunk - phase, frames - base);
    float* chunk = samples + base * channels;
    if (phase == 0) {
      for (std::uint32_t c = 0; c < channels; ++c) settle(states_[c]);
    }
    std::size_t frameWrite = states_[0].writeIndex;
    bool dips = false;

    for (std::size_t i = 0; i < n; ++i) {
      float* frame = chunk + i * channels;

      if (narrow) {
        const float left = sample_in(frame[0]);
        const float right = sample_in(frame[1]);
        const float m = (left + right) * 0.5f;
        frame[0] = m + width * (left - m);
        frame[1] = m + width * (right - m);
      }

      // Dropout: a slot of `slot` samples dips by 15..85 % along half a sine; a frame
      // outside a dipping slot keeps a depth and an argument of 0, hence a gain of 1.
      float depth = 0.0f;
      float arg = 0.0f;
      if (dropoutsOn) {
        dropout.select(slots.cycles());
        if (dropout.trigger < chance) {
          depth = 0.15f + 0.7f * dropout.depth;
          arg = kPi * slots.fraction();
          dips = true;
        }
        slots.step();
      }
      dipDepth[i] = depth;
      dropGain[i] = arg;

      if (humOn) {
        humAdd[i] = hum.angle();
        hum.step();
      } else {
        humAdd[i] = 0.0f;
      }

      // Read delay of the wow and flutter line; without a swing the line is bypassed.
      if (wobble) {
        const float delay = wobbles.delay();
        wobbles.step();
        const std::size_t w = frameWrite;
        frameWrite = w + 1 == ringLen ? 0 : w + 1;
        // fmod returns its argument unchanged when it is already within one ring length.
        const float back = static_cast<float>(w) - delay;
        float pos = std::fabs(back) < ringLenF ? back : std::fmod(back, ringLenF);
        if (pos < 0.0f) pos += ringLenF;
        const float jf = floor_f32(pos);
        const std::int64_t j = num::to_i64(jf);
        tapFrac[i] = pos - jf;
        for (int k = 0; k < 4; ++k) tap[k][i] = wrap_index(j - 1 + k, ringLen);
      }
    }

    if (dips) {
      lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
        using V = typename decltype(w)::type;
        constexpr std::size_t kw = lanes::kWidth<V>;
        std::size_t i = 0;
        for (; i + kw <= n; i += kw) {
          const V arg = lanes::load<V>(dropGain + i);
          lanes::store(dropGain + i, 1.0f - lanes::load<V>(dipDepth + i) * math::sin_lanes(arg));
        }
        for (; i < n; ++i) dropGain[i] = 1.0f - dipDepth[i] * math::sin_lanes(dropGain[i]);
      });
    } else {
      std::fill(dropGain, dropGain + n, 1.0f);
    }
    if (humOn) {
      on_lanes(humAdd, n, [&](auto theta) __attribute__((always_inline)) {
        return humA * (math::sin_lanes(theta) + 0.35f * math::sin_lanes(3.0f * theta));
      });
    }

    // The chain runs stage group by stage group over the chunk: the gain control and
    // the filters carry state from sample to sample (two channels side by side, so that
    // their recurrences overlap), while saturation and noise are independent per sample.
    // Each sample still goes through the stages in order.
    for (std::uint32_t c = 0; c < channels; c += 2) {
      FrontEnd a0(states_[c]);
      float* const w0 = work_[c];
      if (c + 1 < channels) {
        FrontEnd a1(states_[c + 1]);
        float* const w1 = work_[c + 1];
        for (std::size_t i = 0; i < n; ++i) {
          w0[i] = front_end(a0, chunk[i * channels + c], agc);
          w1[i] = front_end(a1, chunk[i * channels + c + 1], agc);
        }
        a1.store(states_[c + 1]);
      } else {
        for (std::size_t i = 0; i < n; ++i) w0[i] = front_end(a0, chunk[i * channels + c], agc);
      }
      a0.store(states_[c]);
    }

    for (std::uint32_t c = 0; c < channels; ++c) {
      ChannelState& st = states_[c];
      OnePole post0 = st.postLowPass[0], post1 = st.postLowPass[1];
      float* const ring = st.delay;
      std::size_t w = st.writeIndex;
      float* const work = work_[c];

      if (saturate) {
        on_lanes(work, n, [&](auto x) __attribute__((always_inline)) {
          return math::tanh_lanes(drive * x) / drive;
        });
      }

      if (noiseOn) {
        // The gaussians of lattice points (frame, channel), on the vector lanes.
        float nz[kChunk];
        noise::gaussian_row(static_cast<std::uint32_t>(chunkStart), c, 0, seed, kSaltNoise, nz, n);
        for (std::size_t i = 0; i < n; ++i) {
          const float x = work[i];
          work[i] = x + nz[i] * (hissA + modA * std::sqrt(std::fabs(x)));
        }
      }

      for (std::size_t i = 0; i < n; ++i) {
        float x = work[i];
        if (wobble) {
          ring[w] = x;
          const float f = tapFrac[i];
          const float y0 = ring[tap[0][i]];
          const float y1 = ring[tap[1][i]];
          const float y2 = ring[tap[2][i]];
          const float y3 = ring[tap[3][i]];
          const float a1 = -0.5f * y0 + 0.5f * y2;
          const float a2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
          const float a3 = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
          x = y1 + f * (a1 + f * (a2 + f * a3));
          w = w + 1 == ringLen ? 0 : w + 1;
        }
        x = smooth(post0, x);
        x = smooth(post1, x);
        // Never leaves -1..1; an undefined result (from infinite or overflowing
        // settings) becomes silence rather than reaching the caller.
        const float out = num::clamp(humAdd[i] + dropGain[i] * x, -1.0f, 1.0f);
        chunk[i * channels + c] = out == out ? out : 0.0f;
      }

      st.postLowPass[0] = post0;
      st.postLowPass[1] = post1;
      st.writeIndex = w;
    }
  }
}

}  // namespace kinoro::audio
