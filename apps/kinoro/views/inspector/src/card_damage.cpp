// TAPE DAMAGE: its header (title, switch, reset, dot) is the panel's; the rows come here.
#include "kinoro/inspector/card_kit.h"

namespace kinoro::inspector {

QWidget* damageContent(CardKit& kit) { return kit.body(); }

}  // namespace kinoro::inspector
