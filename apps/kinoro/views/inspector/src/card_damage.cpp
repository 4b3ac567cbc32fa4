// TAPE DAMAGE: the five worn-tape sliders. The switch, which bypasses four of them
// through the model's memory, and the reset are the panel's.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

QWidget* damageContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.sliders(body, kDamageRows);
  return body;
}

}  // namespace kinoro::inspector
