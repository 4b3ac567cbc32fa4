// FINISH: vignette, fade and saturation of the finish module. The radius and softness of
// the vignette have no rows; only the card's reset changes them.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/basic_color_finish.h"

namespace kinoro::inspector {

QWidget* finishContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.sliders(body, kFinishRows);
  return body;
}

}  // namespace kinoro::inspector
