#pragma once
// The transport bar's geometry and texts, without Qt Widgets: where the knob and the time
// bands stand, which frame a scrub asks for, the mute button and the rate readout.

#include "kinoro/app/recipe.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

// The frame span the scrubber covers: frameCount − 1, at least 1.
std::int64_t scrubSpan(std::int64_t frameCount);
// The knob's x on a strip `width` wide.
double knobX(double width, std::int64_t playhead, std::int64_t frameCount);
// The frame a scrub at `x` asks for: x over the width (the width taken as at least 1),
// clamped to 0…1, times the span, rounded halves away from zero. Not clamped to the clip;
// seeking does that.
std::int64_t scrubFrame(double x, double width, std::int64_t frameCount);

// A time band's place on the strip.
struct Band {
  double x = 0;
  double width = 0;
  friend bool operator==(const Band&, const Band&) = default;
};
// The duration bands are measured against: `seconds` when finite and above 0.001, else 0.001.
double bandDuration(double seconds);
// The band of a time window: from its start to its end over the duration, both clamped to
// the strip, at least 3 wide.
Band windowBand(const app::TimeWindow& window, double durationSeconds, double width);
// The bands of the moments that carry a time window, in their order.
std::vector<Band> momentBands(const std::vector<app::Recipe>& moments, double durationSeconds,
                              double width);

// Mute button: its symbol, whether it is drawn loud (secondary colour rather than
// tertiary), and the volume a click sets (0 when audible, else full volume).
QString muteSymbol(double volume);
bool muteAudible(double volume);
double muteTarget(double volume);

// The volume slider's integer positions 0…volumeSteps stand for 0…1.
inline constexpr int volumeSteps = 1000;
int volumeToSlider(double volume);
double sliderToVolume(int position);

// Rate readout: "25 fps" while playing, the clip's nominal "25.00 fps" when stopped.
QString rateText(bool playing, double playbackFps, double videoFps);

// Which optional parts of the bar are shown in `available` points: the essentials (the
// buttons, the timecodes and the scrubber at its least) always are; the rate readout goes
// first when they would not fit, then the volume. `volume` and `rate` are each part's
// width with the spacing before it.
struct TransportParts {
  bool volume = true;
  bool rate = true;
  friend bool operator==(const TransportParts&, const TransportParts&) = default;
};
TransportParts transportParts(int available, int essentials, int volume, int rate);

// ---- Actions on the model ----
// The step buttons: a seek `delta` frames from the playhead (the model clamps it).
void stepFrames(app::AppModel& model, std::int64_t delta);
// The play button: stops while a playback session runs, else starts.
void togglePlayback(app::AppModel& model);
// A scrub at `x` on a strip `width` wide; nothing without a video.
void scrubTo(app::AppModel& model, double x, double width);
// The mute button: silence when audible, else full volume.
void toggleMute(app::AppModel& model);
// The slider's position as the preview volume.
void setVolumeFromSlider(app::AppModel& model, int position);

// Help texts.
QString stepBackHelp();
QString stepForwardHelp();
QString playHelp(bool playing);
QString muteHelp();
QString volumeHelp();
QString rateHelp();

}  // namespace kinoro::views::panels
