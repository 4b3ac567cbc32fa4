// Neutrality and resolution of the recipe's audio block.

#include <cmath>

#include "kinoro/audio/audio_params.h"
#include "kinoro/audio/resolved_audio.h"
#include "kinoro/common/at_rest.h"
#include "kinoro/common/numerics.h"

namespace kinoro::audio {

// Looks at the switch and the amount first, as either alone settles the answer. The two macros
// that rest at 1 are tested from below, so values above 1 pass too, while a NaN there fails the
// comparison and counts as not neutral.
bool AudioParams::is_neutral() const {
  using namespace at_rest;
  if (!enabled || amount <= kTiny) return true;
  // A macro below zero counts as at rest; a set override counts even when it equals the
  // derived value.
  const AudioMacros& m = macro;
  return m.bandwidth >= kClean && m.stereoWidth >= kClean &&
         all_at_rest({m.hiss, m.wowFlutter, m.saturation, m.agc, m.dropouts, m.hum}) &&
         nothing_set(advanced);
}

// Does not look at enabled or amount. An override replaces the derived value unclamped.
ResolvedAudio AudioParams::resolve() const {
  const AudioMacros& m = macro;
  const AudioAdvanced& o = advanced;
  const float b = num::clamp(m.bandwidth, 0.0f, 1.0f);
  // The clamp on b must come first, since a fractional power of a negative number is NaN. The
  // curve lifts the middle: b = 0.5 gives p of about 0.616 and a high cut near 12426 Hz, where a
  // straight line would give 10750.
  const float p = num::clamp(std::pow(b, 0.7f), 0.0f, 1.0f);

  ResolvedAudio r;
  r.lowCutHz = o.lowCutHz.value_or(180.0f - 145.0f * b);
  r.highCutHz = o.highCutHz.value_or(3500.0f + 14500.0f * p);
  r.hissLevel = o.hissLevel.value_or(0.02f * m.hiss);
  r.modulationNoise = o.modulationNoise.value_or(0.035f * m.hiss);
  r.wowDepth = o.wowDepth.value_or(0.0035f * m.wowFlutter);
  r.wowRateHz = o.wowRateHz.value_or(1.6f);
  r.flutterDepth = o.flutterDepth.value_or(0.0012f * m.wowFlutter);
  r.flutterRateHz = o.flutterRateHz.value_or(11.0f);
  r.drive = o.drive.value_or(1.0f + 5.0f * m.saturation);
  // Has no override, like stereoWidth below, and is clamped instead.
  r.agc = num::clamp(m.agc, 0.0f, 1.0f);
  r.agcTarget = o.agcTarget.value_or(0.22f);
  r.agcAttackMs = o.agcAttackMs.value_or(8.0f);
  r.agcReleaseMs = o.agcReleaseMs.value_or(420.0f);
  r.dropoutRate = o.dropoutRate.value_or(2.2f * std::pow(m.dropouts, 1.6f));
  r.dropoutMs = o.dropoutMs.value_or(18.0f + 60.0f * m.dropouts);
  r.humHz = o.humHz.value_or(50.0f);
  r.humLevel = o.humLevel.value_or(0.012f * m.hum);
  r.stereoWidth = num::clamp(m.stereoWidth, 0.0f, 1.0f);
  return r;
}

}  // namespace kinoro::audio
