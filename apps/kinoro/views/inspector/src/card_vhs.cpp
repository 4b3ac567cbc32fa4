// VHS SIGNAL: five signal macros, the drift of the tape's condition, TAPE SPEED, and the
// ADVANCED block of twenty overrides.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"
#include "module_rows.h"

#include "kinoro/app/theme.h"

namespace kinoro::inspector {

namespace {

// The header, rows 1 to 15, the noise-by-luma caption and its five points.
void vhsAdvanced(CardKit& kit, QWidget* content) {
  kit.note(content, kOverridesHeader);
  std::size_t n = 0;
  for (const auto& entry : kVhsOverrides) {
    if (n++ == kRowsBeforeCaption) paddedNote(kit, content, kNoiseByLumaCaption, 5, 0);
    kit.overrideRow(content, entry.row, vhsOverride(entry.key));
  }
}

}  // namespace

QWidget* vhsContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.sliders(body, kVhsRows);
  kit.sliders(body, kConditionRows);
  segmentedRow(kit, body, kTapeSpeedLabel, kTapeSpeedChoices, tapeSpeedBinding(kit.model()),
               app::Theme::current().accent, {}, 3);
  kit.advancedDisclosure(body, Flag::vhsAdvanced,
                         [&kit](QWidget* content) { vhsAdvanced(kit, content); });
  return body;
}

}  // namespace kinoro::inspector
