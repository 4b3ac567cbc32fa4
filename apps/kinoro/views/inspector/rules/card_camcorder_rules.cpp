// CAMCORDER: the sensor and chroma pickers over the camcorder's advanced choices.

#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

namespace {
constexpr const char* kOneCcd = "oneCcd";
constexpr const char* kAutoChoice = "auto";
}  // namespace

// A missing module and a module without a stored sensor both read as oneCcd. A stored text is
// returned unchanged, even one the picker does not offer.
std::string sensorSelection(const Recipe& recipe) {
  const auto cam = recipe.camcorder();
  return cam && cam->advanced.sensor ? *cam->advanced.sensor : kOneCcd;
}

Bind<std::string> sensorBinding(AppModel& model) {
  return choiceBinding(model, sensorSelection, app::inspector::pickSensor);
}

// Absence reads as auto, so the picker has a selection even before the recipe holds a camcorder
// module.
std::string subsamplingSelection(const Recipe& recipe) {
  const auto cam = recipe.camcorder();
  return cam && cam->advanced.subsampling ? *cam->advanced.subsampling : kAutoChoice;
}

Bind<std::string> subsamplingBinding(AppModel& model) {
  return choiceBinding(model, subsamplingSelection, app::inspector::pickSubsampling);
}

}  // namespace kinoro::inspector
