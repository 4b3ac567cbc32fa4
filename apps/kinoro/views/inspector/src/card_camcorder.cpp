// CAMCORDER: the note, eight macro sliders, then the SENSOR and CHROMA choices.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"
#include "module_rows.h"

#include "kinoro/app/theme.h"

namespace kinoro::inspector {

QWidget* camcorderContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.note(body, kCamcorderNote);
  kit.sliders(body, kCamcorderRows);
  const QColor accent = app::Theme::current().accent;
  segmentedRow(kit, body, kSensorLabel, kSensorChoices, sensorBinding(kit.model()), accent,
               kSensorHelp, 3);
  segmentedRow(kit, body, kChromaLabel, kChromaChoices, subsamplingBinding(kit.model()), accent,
               {}, 0);
  return body;
}

}  // namespace kinoro::inspector
