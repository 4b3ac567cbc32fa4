#include "kinoro/views/window/commands.h"

namespace kinoro::views::commands {

// Opening and export belong to the model's document operations; until those are in the
// model these commands do nothing.

void togglePlayback(app::AppModel& model) {
  if (!model.videoSource()) return;
  if (model.playbackSession()) {
    model.stopPlayback();
  } else {
    model.startPlayback();
  }
}

void step(app::AppModel& model, int frames) { model.seek(model.playhead() + frames); }

void open(app::AppModel& model, const QUrl& url) {
  static_cast<void>(model);
  static_cast<void>(url);
}

void openDocument(app::AppModel& model) { static_cast<void>(model); }

void exportDocument(app::AppModel& model) { static_cast<void>(model); }

bool canExportFromMenu(const app::AppModel& model) { return model.source() != nullptr; }

void resetEverything(app::AppModel& model) { static_cast<void>(model); }

void cancelExport(app::AppModel& model) { static_cast<void>(model); }

}  // namespace kinoro::views::commands
