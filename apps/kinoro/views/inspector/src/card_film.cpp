// FILM: the note and the eight macro sliders; film has no overrides.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

QWidget* filmContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.note(body, kFilmNote);
  kit.sliders(body, kFilmRows);
  return body;
}

}  // namespace kinoro::inspector
