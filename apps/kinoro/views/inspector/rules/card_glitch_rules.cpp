// GLITCH: the stutter rows and the strobe delay of the ADVANCED block.

#include "kinoro/inspector/module_cards.h"

#include <algorithm>
#include <cmath>

namespace kinoro::inspector {

namespace {
// Slower rates all show the slider's longest period.
constexpr double kSlowestShownHz = 0.5;
}  // namespace

bool showsStutter(const AppModel& model) { return model.videoSource() != nullptr; }

Bind<double> stutterBind(AppModel& model, double app::Stutter::*key) {
  return {[&model, key] { return model.recipe().stutter.value_or(app::Stutter{}).*key; },
          [&model, key](double v) {
            if (key == &app::Stutter::freeze) {
              model.setStutterFreeze(v);
            } else {
              model.setStutterJerk(v);
            }
          }};
}

double delayForRate(double hz) { return std::round(1000.0 / std::max(hz, kSlowestShownHz)); }

// Reads and writes the period; a tick sets 8 per second, whatever the row's default.
OverrideAccess strobeDelayAccess() {
  return {[](const Recipe& r) -> std::optional<double> {
            const auto glitch = r.glitch();
            if (!glitch || !glitch->advanced.strobeHz) return std::nullopt;
            return delayForRate(*glitch->advanced.strobeHz);
          },
          [](Recipe& r, bool wasAbsent, double) { app::inspector::toggleStrobe(r, wasAbsent); },
          [](Recipe& r, double ms) { app::inspector::setStrobeDelay(r, ms); }};
}

}  // namespace kinoro::inspector
