/*
 * Turns transport gestures into calls on the app model, with the arithmetic for scrubbing, muting
 * and the volume slider left to the transport rules.
 */
#include "kinoro/views/panels/transport_rules.h"

#include "kinoro/app/app_model.h"

namespace kinoro::views::panels {

void stepFrames(app::AppModel& model, std::int64_t delta) { model.seek(model.playhead() + delta); }

void togglePlayback(app::AppModel& model) {
  if (model.playbackSession()) model.stopPlayback();
  else model.startPlayback();
}

void scrubTo(app::AppModel& model, double x, double width) {
  const std::shared_ptr<app::VideoMedia>& video = model.videoSource();
  if (!video) return;
  // For a one-frame clip scrubFrame() can give 1, past the only frame 0; seek() brings it back
  // into range.
  model.seek(scrubFrame(x, width, video->frameCount()));
}

void toggleMute(app::AppModel& model) { model.setPreviewVolume(muteTarget(model.previewVolume())); }

void setVolumeFromSlider(app::AppModel& model, int position) {
  model.setPreviewVolume(sliderToVolume(position));
}

}  // namespace kinoro::views::panels
