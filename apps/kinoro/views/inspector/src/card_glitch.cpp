// GLITCH: the note, ten macro sliders, Freeze and Stutter while a video is open, and the
// ADVANCED block: the strobe delay and six overrides.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"
#include "module_rows.h"

namespace kinoro::inspector {

namespace {

void glitchAdvanced(CardKit& kit, QWidget* content) {
  kit.note(content, kOverridesHeader);
  kit.overrideRow(content, kStrobeDelayRow, strobeDelayAccess());
  for (const auto& entry : kGlitchOverrides)
    kit.overrideRow(content, entry.row, glitchOverride(entry.key));
}

}  // namespace

QWidget* glitchContent(CardKit& kit) {
  QWidget* body = kit.body();
  kit.note(body, kGlitchNote);
  kit.sliders(body, kGlitchRows);
  AppModel* model = &kit.model();
  for (const SliderRow<app::Stutter>& row : kStutterRows) {
    QWidget* slider = kit.slider(body, sliderSpec(row), stutterBind(*model, row.key));
    showWhile(kit, slider, [model] { return showsStutter(*model); });
  }
  kit.advancedDisclosure(body, Flag::glitchAdvanced,
                         [&kit](QWidget* content) { glitchAdvanced(kit, content); });
  return body;
}

}  // namespace kinoro::inspector
