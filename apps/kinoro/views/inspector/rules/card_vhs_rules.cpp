// VHS SIGNAL: the tape speed picker.

#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

std::string tapeSpeedSelection(const Recipe& recipe) {
  const auto vhs = recipe.vhs();
  return vhs && vhs->advanced.tapeSpeed ? *vhs->advanced.tapeSpeed : "auto";
}

Bind<std::string> tapeSpeedBinding(AppModel& model) {
  return choiceBinding(model, tapeSpeedSelection, app::inspector::pickTapeSpeed);
}

}  // namespace kinoro::inspector
