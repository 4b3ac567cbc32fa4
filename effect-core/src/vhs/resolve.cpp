// Effective values of a frame: the tape condition's drift of five macros, then every
// advanced value either as set or derived from the macros. Pure functions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kinoro/common/numerics.h"
#include "kinoro/noise/detail/noise.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// Bandwidth floors, applied to set and derived values alike.
constexpr float kLumaFloorHz = 150000.0f;
constexpr float kChromaFloorHz = 90000.0f;

// Macros may arrive outside 0 to 1. resolve passes each one through here before a formula reads
// it, and drifted does the same with the five it writes.
float unit(float m) { return num::clamp(m, 0.0f, 1.0f); }

// The sign of d times |d|^p, 0 for 0.
float signed_pow(float d, float p) { return std::copysign(1.0f, d) * std::pow(std::fabs(d), p); }

// The choice rests on presence, not on the value, so a set 0 or false still wins. A set value
// comes back unclamped.
template <class T>
T or_else(const std::optional<T>& set, T derived) {
  return set.has_value() ? *set : derived;
}

}  // namespace

namespace {

// Luma and chroma bandwidths of each tape speed, in the order of TapeSpeed.
struct TapeBandwidth {
  float luma_hz;
  float chroma_hz;
};
// Indexed by the enum's number, so a new speed needs its row at the matching position.
constexpr TapeBandwidth kTapeBandwidths[] = {
    {4200000.0f, 600000.0f},  // none
    {2600000.0f, 450000.0f},  // sp
    {2000000.0f, 400000.0f},  // lp
    {1500000.0f, 350000.0f},  // ep
};

const TapeBandwidth& bandwidth(TapeSpeed speed) {
  const auto k = static_cast<std::size_t>(speed);
  // A number past the table, or a negative one turned huge by the cast, falls back to row 1, the
  // sp row.
  return kTapeBandwidths[k < std::size(kTapeBandwidths) ? k : 1];
}

}  // namespace

float tape_luma_cut_hz(TapeSpeed speed) { return bandwidth(speed).luma_hz; }
float tape_chroma_cut_hz(TapeSpeed speed) { return bandwidth(speed).chroma_hz; }

// One noise value per frame moves the five macros together; the advanced values take no drift.
// resolve does not call this, so the drift counts only when the result is passed on to it.
VhsParams drifted(const VhsParams& recipe_params, std::int64_t frame, float fps) {
  const VhsParams params = recipe::fields::finite(recipe_params);
  VhsParams out = params;
  const float a = params.condition.amount;
  // Negated so that a NaN amount returns here too. On this path even out-of-range macros stay
  // unclamped.
  if (!(a > 0.0001f)) return out;
  // The lower bound also keeps a zero or negative period out of the division below.
  const float period = num::max_num(params.condition.periodSeconds, 0.5f);
  // Time counted in periods: frame 60 at 30 fps with a period of 4 s gives 0.5. fps must not be 0.
  const float t = (static_cast<float>(frame) / fps) / period;
  const std::uint32_t s = params.seed ^ 0x0C0D1710u;
  const float n = noise::fbm_1d(t, 0, 3, s);
  // Centres the noise on 0 and widens it: 0.6 becomes 0.26, and values above about 0.885 are held
  // at 1.
  const float d = num::clamp((n + -0.5f) * 2.6f, -1.0f, 1.0f);
  // The exponent below 1 lifts small swings: 0.25 becomes about 0.54. The amount has no upper
  // limit here, so e can pass 1 and the macros need their own clamp.
  const float e = a * signed_pow(d, 0.45f);
  VhsMacros& m = out.macro;
  m.signalQuality = unit(m.signalQuality + e * -0.55f);
  m.dropouts = unit(e * 0.4f + m.dropouts);
  // Only a positive e, the direction that lowers signal quality, raises tracking; a negative one
  // adds nothing.
  m.tracking = unit(num::max_num(e, 0.0f) * 0.35f + m.tracking);
  m.noise = unit(e * 0.35f + m.noise);
  m.noiseBalance = unit(e * 0.3f + m.noiseBalance);
  return out;
}

TapeSpeed effective_tape_speed(const VhsParams& params) {
  // A set speed wins whatever the wear. This is also the one way to get None, since the thresholds
  // below start at Sp.
  if (params.advanced.tapeSpeed.has_value()) return *params.advanced.tapeSpeed;
  const float tw = unit(params.macro.tapeWear);
  // Each threshold belongs to the slower speed: wear of exactly 0.15 is Lp and exactly 0.55 is Ep.
  if (tw < 0.15f) return TapeSpeed::Sp;
  if (tw < 0.55f) return TapeSpeed::Lp;
  return TapeSpeed::Ep;
}

VhsResolved resolve(const VhsParams& recipe_params) {
  const VhsParams params = recipe::fields::finite(recipe_params);
  const VhsMacros& m = params.macro;
  const VhsAdvanced& v = params.advanced;
  const float SQ = unit(m.signalQuality);
  const float CB = unit(m.colorBleed);
  const float TW = unit(m.tapeWear);
  const float TR = unit(m.tracking);
  const float NZ = unit(m.noise);
  const float JT = unit(m.jitter);
  const float DO = unit(m.dropouts);
  const float SL = unit(m.scanlines);
  const float NB = unit(m.noiseBalance);
  const float SN = unit(m.snow);
  // The speed feeds only the two bandwidths; the other wear effects read TW directly.
  const TapeSpeed speed = effective_tape_speed(params);

  VhsResolved r;
  // At quality 0.5 on lp this is 0.645 × 2 000 000 = 1 290 000. The lowest derived value, 0.14 × 1
  // 500 000 = 210 000, lies above the floor, so here the floor only catches set values.
  r.lumaCutHz = num::max_num(or_else(v.lumaCutHz, (SQ * 1.01f + 0.14f) * tape_luma_cut_hz(speed)),
                             kLumaFloorHz);
  // 0.39999998f is the float one step below 0.4.
  r.chromaCutHz = num::max_num(
      or_else(v.chromaCutHz,
              (1.0f - 0.72f * CB) * ((SQ * 0.39999998f + 0.75f) * tape_chroma_cut_hz(speed))),
      kChromaFloorHz);
  r.lumaSmear = or_else(v.lumaSmear, (1.0f - SQ) * 0.85f + 0.25f * TW);
  r.ghosting = or_else(v.ghosting, 0.0f);
  r.ghostOffset = or_else(v.ghostOffset, 0.014f);
  r.edgeWaveTop = or_else(v.edgeWaveTop, 1.0f);
  r.edgeWaveMiddle = or_else(v.edgeWaveMiddle, 1.0f);
  r.edgeWaveBottom = or_else(v.edgeWaveBottom, 1.0f);
  r.vHold = or_else(v.vHold, 0.0f);
  r.vHoldSpeed = or_else(v.vHoldSpeed, 1.0f);
  r.vHoldBar = or_else(v.vHoldBar, 0.05f);
  // 0.29999998f is the float one step below 0.3.
  r.sharpenIntensity = or_else(v.sharpenIntensity, 0.05f + SQ * 0.29999998f);
  r.ringingFrequency = or_else(v.ringingFrequency, 0.45f);
  r.ringingPower = or_else(v.ringingPower, 4.0f);
  r.ringingIntensity = or_else(v.ringingIntensity, (1.0f - SQ) * 3.4f + 1.2f);
  r.dotCrawl = or_else(v.dotCrawl, num::min_num((1.0f - SQ) * 0.55f + 0.35f * CB, 1.0f));
  r.scanlineStrength = or_else(v.scanlineStrength, SL * 0.13f);
  r.chromaDelayUs = or_else(v.chromaDelayUs, TW * 0.25f + CB * 1.1f);
  r.chromaPhaseNoise = or_else(v.chromaPhaseNoise, TW * 0.03f + JT * 0.09f);
  r.chromaPhaseError = or_else(v.chromaPhaseError, CB * ((1.0f - SQ) * 0.25f));
  r.chromaLoss = or_else(v.chromaLoss, std::pow(TW, 1.7f) * 0.35f);
  r.saturationLoss = or_else(v.saturationLoss, TW * 0.4f);
  r.lineHueDrift = or_else(v.lineHueDrift, TW * 0.05f + JT * 0.12f);
  // Runs from 6 with no wear or tracking to 26 with both at 1.
  r.headSwitchHeight = or_else(v.headSwitchHeight, TW * 4.0f + (TR * 16.0f + 6.0f));
  r.headSwitchOffset = or_else(v.headSwitchOffset, 3.0f);
  r.headSwitchShift = or_else(v.headSwitchShift, 18.0f + 90.0f * TR);
  r.headSwitchMidLine = or_else(v.headSwitchMidLine, 0.95f);
  r.headSwitchJitter = or_else(v.headSwitchJitter, 0.08f * TW + 0.02f);
  r.trackingHeight = or_else(v.trackingHeight, 46.0f * TR);
  r.trackingWave = or_else(v.trackingWave, 26.0f * TR);
  r.trackingSnow = or_else(v.trackingSnow, 0.024f * TR);
  r.trackingNoise = or_else(v.trackingNoise, 0.55f * TR);
  r.edgeWaveIntensity = or_else(v.edgeWaveIntensity, 3.0f * TW + JT * 13.0f);
  r.edgeWaveSpeed = or_else(v.edgeWaveSpeed, 4.0f);
  r.edgeWaveFrequency = or_else(v.edgeWaveFrequency, 0.05f);
  r.edgeWaveDetail = or_else(v.edgeWaveDetail, std::uint32_t{2});
  // The cap sits inside the derived argument, so a set probability may exceed 0.08. The powers
  // keep low settings small: wear and dropouts at 0.5 give 0.0025 + 0.0099.
  r.dropoutProbability = or_else(
      v.dropoutProbability, num::min_num((TW * TW) * 0.01f + std::pow(DO, 1.6f) * 0.03f, 0.08f));
  r.dropoutLength = or_else(v.dropoutLength, DO * 0.9f + 0.62f);
  r.dropoutThickness = or_else(v.dropoutThickness, DO * 0.6f + 1.0f);
  r.dropoutSoftness = or_else(v.dropoutSoftness, 0.35f);
  r.verticalJitter = or_else(v.verticalJitter, TR * 0.5f + JT * 0.7f);
  r.compositeNoise = or_else(v.compositeNoise, 0.1f * NZ);
  r.lumaNoise = or_else(v.lumaNoise, 0.03f * NZ);
  r.chromaNoise = or_else(v.chromaNoise, (NB * 0.071f + 0.004f) * NZ);
  // The weights add up to 1, so q stays within 0 to 1.
  const float q = 0.35f * TW + DO * 0.65f;
  // Snow at 0.5 is the neutral setting, a factor of 1; 0 removes the snow and 1 doubles it.
  r.snowIntensity = or_else(v.snowIntensity, ((q * q) * 0.3f) * (SN + SN));
  r.noiseDetail = or_else(v.noiseDetail, std::uint32_t{2});
  r.noiseBlacks = or_else(v.noiseBlacks, 1.15f);
  r.noiseShadows = or_else(v.noiseShadows, 1.0f);
  r.noiseMids = or_else(v.noiseMids, 0.62f);
  r.noiseHighlights = or_else(v.noiseHighlights, 0.38f);
  r.noiseWhites = or_else(v.noiseWhites, 0.22f);
  r.interlace = or_else(v.interlace, SL > 0.3f);
  r.chromaVerticalBlend = or_else(v.chromaVerticalBlend, CB > 0.25f);
  return r;
}

}  // namespace kinoro::vhs
