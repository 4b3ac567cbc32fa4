// The effective values of a glitch block: an advanced value when set, else its formula of
// the macros, each product and sum rounded on its own.

#include <cmath>
#include <optional>

#include "glitch_run.h"

namespace kinoro::glitch {
namespace {

float clamp01(float x) { return num::clamp(x, 0.0f, 1.0f); }

// The caller works out `derived` even when `set` wins, so a formula that yields NaN does no harm
// to a set value.
float pick(const std::optional<float>& set, float derived) { return set.has_value() ? *set : derived; }

}  // namespace

GlitchResolved resolve(const GlitchParams& recipe_params) {
  // `m` and `v` refer into this local copy, so every formula below reads the cleaned values and
  // the caller's recipe stays unchanged.
  const GlitchParams params = recipe::fields::finite(recipe_params);
  const GlitchMacros& m = params.macro;
  const GlitchAdvanced& v = params.advanced;
  GlitchResolved e;
  e.splitAmount = pick(v.splitAmount, m.channelSplit * 0.018f);
  e.splitVertical = pick(v.splitVertical, 0.25f);
  // The count stays fractional and is not capped: a macro of 0.5 gives 7, and 2 gives 28.
  e.sliceCount = pick(v.sliceCount, m.sliceDisplace * 14.0f);
  e.sliceHeight = pick(v.sliceHeight, (0.05f * m.sliceDisplace) + 0.006f);
  e.sliceShift = pick(v.sliceShift, (m.sliceDisplace * 0.16f) + 0.02f);
  e.blockCount = pick(v.blockCount, m.blockDisplace * 22.0f);
  e.blockSize = pick(v.blockSize, (m.blockDisplace * 0.1f) + 0.03f);
  e.blockShift = pick(v.blockShift, (m.blockDisplace * 0.12f) + 0.02f);
  e.tear = clamp01(m.tear);
  e.tearShift = pick(v.tearShift, (m.tear * 0.22f) + 0.03f);
  e.pixelSort = clamp01(m.pixelSort);
  // The macro is clamped here too, which holds the derived threshold between 0.75 and 0.3.
  e.sortThreshold = pick(v.sortThreshold, 0.75f - (clamp01(m.pixelSort) * 0.45f));
  e.sortLength = pick(v.sortLength, (m.pixelSort * 0.35f) + 0.05f);
  // A negative macro gives NaN levels, which leave posterisation off.
  const float c = clamp01(std::pow(m.posterize, 0.6f));
  // The levels fall as the macro rises: 0 gives 64, 0.5 gives about 23.755 and 1 gives 3.
  e.posterizeLevels = pick(v.posterizeLevels, (c * -61.0f) + 64.0f);
  e.compression = clamp01(m.compression);
  e.compressionBlock = pick(v.compressionBlock, 8.0f);
  e.compressionStrength = pick(v.compressionStrength, m.compression * 0.9f);
  e.echo = clamp01(m.echo);
  e.echoOffset = pick(v.echoOffset, (m.echo * 0.14f) + 0.04f);
  e.strobe = clamp01(m.strobe);
  e.strobeHz = pick(v.strobeHz, 8.0f);
  e.strobeRandom = pick(v.strobeRandom, m.strobe * 0.3f);
  e.strobeDuty = pick(v.strobeDuty, 0.45f);
  e.seek = clamp01(m.seek);
  // Only the derived count is rounded here. A set 2.5 leaves as 2.5, and plan_seek rounds it and
  // keeps at least one band.
  e.seekBands = pick(v.seekBands, num::round_away((m.seek * 1.6f) + 1.0f));
  e.seekHeight = pick(v.seekHeight, (m.seek * 0.16f) + 0.1f);
  e.seekSpeed = pick(v.seekSpeed, 0.35f);
  e.seekShift = pick(v.seekShift, (m.seek * 0.05f) + 0.015f);
  e.seekRainbow = pick(v.seekRainbow, (m.seek * 0.4f) + 0.45f);
  return e;
}

}  // namespace kinoro::glitch
