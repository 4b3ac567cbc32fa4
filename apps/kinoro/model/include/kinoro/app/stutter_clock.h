#pragma once
// The stutter clock: which media time's picture stands in for a given media time. Time is
// cut into cells (2.8 s for freezes, 0.9 s for jerks); a cell may hold once, and inside a
// hold every time maps to the hold's start. Whether and where a cell holds comes from a
// stateless hash of its seed and the cell number, so preview, playback and export
// stutter in the same places.

#include <cstdint>

namespace kinoro::app::StutterClock {

// Freeze and jerk chances at or below this do nothing.
inline constexpr double kThreshold = 0.001;

// Whether a stutter with these chances ever holds a picture: either is above kThreshold
// (NaN is not).
constexpr bool acts(double freeze, double jerk) {
  return freeze > kThreshold || jerk > kThreshold;
}

// The media time whose picture is shown at `time` (seconds): `time` itself or the start
// of the hold containing it, never later than `time`. `freeze` and `jerk` are the
// chances that a cell holds; at or below kThreshold they do nothing. A time that is not finite,
// or whose cell number does not fit in 64 bits, is returned unchanged. Pure and
// thread-safe.
double remap(double time, double freeze, double jerk, std::uint32_t seed);

}  // namespace kinoro::app::StutterClock
