// GRAIN: colour or mono, the text pickers and the luminance strip.

#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

namespace {
// A layer is shown as MONO above this monochrome.
constexpr double kMonoAbove = 0.7;
}  // namespace

std::string monoSelection(const Recipe& recipe) {
  const app::NoiseLayer layer = recipe.grain().value_or(app::NoiseLayer{});
  return layer.monochrome > kMonoAbove ? "mono" : "color";
}

Bind<std::string> monoBinding(AppModel& model) {
  return choiceBinding(model, monoSelection, app::inspector::pickMono);
}

Bind<std::string> grainString(AppModel& model, std::string app::NoiseLayer::*key) {
  return choiceBinding(
      model,
      [key](const Recipe& r) { return r.grain().value_or(app::NoiseLayer{}).*key; },
      [key](Recipe& r, std::string_view choice) { app::inspector::pickGrainText(r, key, choice); });
}

Bind<double> placementBinding(AppModel& model) {
  return {[&model] { return model.grainPlacementPosition(); },
          [&model](double position) { model.setGrainPlacement(position); }};
}

}  // namespace kinoro::inspector
