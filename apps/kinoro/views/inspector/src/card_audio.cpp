// AUDIO: a note about where the treatment is heard, then the eight macro sliders. Both
// notes are built once and shown as a video opens or closes.
#include "kinoro/inspector/card_kit.h"
#include "kinoro/inspector/module_cards.h"
#include "module_rows.h"

#include <QLabel>

namespace kinoro::inspector {

QWidget* audioContent(CardKit& kit) {
  QWidget* body = kit.body();
  AppModel* model = &kit.model();
  QLabel* videoOnly = kit.note(body, kAudioVideoOnlyNote);
  showWhile(kit, videoOnly, [model] { return audioNote(*model) == AudioNote::noVideo; });
  QLabel* noTrack = paddedNote(kit, body, kAudioNoTrackNote, 0, 0);
  showWhile(kit, noTrack, [model] { return audioNote(*model) == AudioNote::noAudioTrack; });
  kit.sliders(body, kAudioRows);
  return body;
}

}  // namespace kinoro::inspector
