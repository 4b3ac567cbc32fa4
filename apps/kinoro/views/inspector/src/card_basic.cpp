// BASIC: the recipe's basic tone. The switch (the model's bypass) and the reset are the
// panel's; the body is six sliders.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/basic_color_finish.h"

namespace kinoro::inspector {

QWidget* basicContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.sliders(body, kBasicRows);
  return body;
}

}  // namespace kinoro::inspector
