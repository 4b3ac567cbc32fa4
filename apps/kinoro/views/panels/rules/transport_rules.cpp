/*
 * Holds the arithmetic and the texts of the transport bar. Positions along the strip are turned
 * into frames and back, time windows into bands to draw, and a volume into slider steps, a symbol
 * and a mute action. The functions keep no state, so the caller passes in the current width, frame
 * count or volume each time. Inputs out of range are mostly clamped rather than refused.
 */
#include "kinoro/views/panels/transport_rules.h"

#include "kinoro/app/language.h"
#include "kinoro/views/rules.h"

#include <algorithm>
#include <cmath>

namespace kinoro::views::panels {
namespace {

QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }

// A value at or below 0 (and not-a-number) is 0, above 1 is 1.
double unitClamp(double f) {
  if (!(f > 0)) return 0;
  return f > 1 ? 1 : f;
}

}  // namespace

// The distance from the first frame to the last; at least 1, since knobX divides by it and a
// one-frame clip would give 0.
std::int64_t scrubSpan(std::int64_t frameCount) { return std::max<std::int64_t>(frameCount - 1, 1); }

double knobX(double width, std::int64_t playhead, std::int64_t frameCount) {
  return width * static_cast<double>(playhead) / static_cast<double>(scrubSpan(frameCount));
}

// Goes the other way from knobX: at x = 100 of 200 with 101 frames, 0.5 × 100 gives frame 50. With
// one frame the right end gives 1, so the caller has to clamp the result to the clip.
std::int64_t scrubFrame(double x, double width, std::int64_t frameCount) {
  const double f = unitClamp(x / std::max(width, 1.0));
  return static_cast<std::int64_t>(std::round(f * static_cast<double>(scrubSpan(frameCount))));
}

double bandDuration(double seconds) {
  // Infinity, not-a-number and anything up to 0.001 become 0.001, so windowBand never divides by
  // zero.
  return std::isfinite(seconds) && seconds > 0.001 ? seconds : 0.001;
}

// Both ends are clamped before the width is taken: 1 to 3 s of 8 on a 256 wide strip starts at 32
// and is 96 − 32 = 64 wide.
Band windowBand(const app::TimeWindow& window, double durationSeconds, double width) {
  const double d = bandDuration(durationSeconds);
  const double x0 = width * unitClamp(window.start / d);
  const double x1 = width * unitClamp(window.end / d);
  // At least 3 wide, so an empty or reversed window can still be seen. A band that starts at the
  // right end reaches 3 past it.
  return {x0, std::max(x1 - x0, 3.0)};
}

// Moments without a window are left out, so a band's index need not match its moment's.
std::vector<Band> momentBands(const std::vector<app::Recipe>& moments, double durationSeconds,
                              double width) {
  std::vector<Band> bands;
  for (const app::Recipe& moment : moments) {
    if (moment.timeWindow) bands.push_back(windowBand(*moment.timeWindow, durationSeconds, width));
  }
  return bands;
}

QString muteSymbol(double volume) {
  if (volume > 0.66) return QStringLiteral("speaker.wave.2.fill");
  // The same limit as in muteAudible, so the crossed-out symbol shows exactly when a click would
  // turn the sound on.
  if (volume > 0.01) return QStringLiteral("speaker.wave.1.fill");
  return QStringLiteral("speaker.slash.fill");
}

bool muteAudible(double volume) { return volume > 0.01; }

// Unmuting goes to full volume, not to the level before the mute.
double muteTarget(double volume) { return muteAudible(volume) ? 0.0 : 1.0; }

int volumeToSlider(double volume) {
  return static_cast<int>(std::lround(unitClamp(volume) * volumeSteps));
}

double sliderToVolume(int position) {
  // The cast comes first, as dividing two integers would drop the fraction.
  return std::clamp(static_cast<double>(position) / volumeSteps, 0.0, 1.0);
}

QString rateText(bool playing, double playbackFps, double videoFps) {
  // The measured rate is shown whole while playing; at rest the video's own rate keeps two
  // decimals, as in 29.97.
  if (playing) return QString::fromStdString(formatFixed(playbackFps, 0)) + say(" к/с", " fps");
  return QString::fromStdString(formatFixed(videoFps, 2)) + say(" к/с", " fps");
}

TransportParts transportParts(int available, int essentials, int volume, int rate) {
  TransportParts parts;
  // All the widths are in one unit. The rate gives way first, then the volume; the essentials are
  // never dropped, even when they do not fit alone.
  int needed = essentials + volume + rate;
  if (needed <= available) return parts;
  parts.rate = false;
  needed -= rate;
  if (needed <= available) return parts;
  parts.volume = false;
  return parts;
}

QString stepBackHelp() { return say("Кадр назад (←)", "Step back (←)"); }
QString stepForwardHelp() { return say("Кадр вперёд (→)", "Step forward (→)"); }
QString playHelp(bool playing) {
  return playing ? say("Пауза (пробел)", "Pause (Space)")
                 : say("Воспроизвести (пробел)", "Play (Space)");
}
QString muteHelp() {
  return say("Звук превью: щелчок — выключить/включить", "Preview sound: click to mute or unmute");
}
QString volumeHelp() { return say("Громкость звука превью", "Preview volume"); }
QString rateHelp() {
  return say("Слева — реальная скорость показа. Превью считается на прокси 854 px.",
            "On the left is the real playback rate. The preview renders on an 854 px proxy.");
}

}  // namespace kinoro::views::panels
