// GRAIN: size and intensity, MONO or COLOR, the luminance placement strip, and in
// ADVANCED the zone amounts, anisotropy, angle and the three text pickers.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"
#include "module_rows.h"

#include "kinoro/app/theme.h"

namespace kinoro::inspector {

QWidget* grainContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.sliders(body, kGrainRows);
  segmentedRow(kit, body, "", kGrainColourChoices, monoBinding(kit.model()),
               app::Theme::current().green, {}, 3);
  luminanceStrip(kit, body);
  kit.advancedDisclosure(body, Flag::grainAdvanced, [&kit](QWidget* content) {
    kit.sliders(content, kGrainAdvancedRows);
    for (const GrainPicker& p : kGrainPickers)
      kit.pickerRow(content, p.title, grainString(kit.model(), p.key), options(p.choices));
  });
  return body;
}

}  // namespace kinoro::inspector
