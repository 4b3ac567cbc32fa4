// AUDIO: which note the card shows.

#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

AudioNote audioNote(const AppModel& model) {
  const auto& video = model.videoSource();
  if (!video) return AudioNote::noVideo;
  return video->hasAudio() ? AudioNote::none : AudioNote::noAudioTrack;
}

}  // namespace kinoro::inspector
