/*
 * Turns menu, key and command-line requests into calls on the app model, which holds the state
 * they read and change. A command-line path is first resolved by commandLineFile and then handed
 * to openRequested, which posts the open to the event loop. The URL form of open acts at once.
 */
#include "kinoro/views/window/commands.h"

#include "kinoro/views/window/window_rules.h"

namespace kinoro::views::commands {


void togglePlayback(app::AppModel& model) {
  if (!model.videoSource()) return;
  if (model.playbackSession()) {
    model.stopPlayback();
  } else {
    model.startPlayback();
  }
}

void step(app::AppModel& model, int frames) { model.seek(model.playhead() + frames); }

void open(app::AppModel& model, const QUrl& url) { model.open(url); }

void openFromCommandLine(app::AppModel& model, const QStringList& arguments,
                         const QString& workingDirectory) {
  if (const std::optional<QString> file = commandLineFile(arguments, workingDirectory)) {
    openRequested(model, {*file});
  }
}

void openRequested(app::AppModel& model, const QStringList& files) {
  if (files.isEmpty()) return;
  app::AppModel* m = &model;
  // Further files in the list are ignored.
  const QUrl url = QUrl::fromLocalFile(files.first());
  // Queued, so the open runs after this call has returned. With m as context, Qt drops the call if
  // the model is destroyed first.
  QMetaObject::invokeMethod(m, [m, url] { open(*m, url); }, Qt::QueuedConnection);
}

void openDocument(app::AppModel& model) { model.openDocument(); }

void exportDocument(app::AppModel& model) { model.exportDocument(); }

bool canExportFromMenu(const app::AppModel& model) { return model.source() != nullptr; }

void resetEverything(app::AppModel& model) { model.apply(app::Recipe::neutral()); }

bool exportRunning(const app::AppModel& model) { return model.exportProgress().has_value(); }

void cancelExport(app::AppModel& model) {
  if (const std::shared_ptr<app::VideoExporter>& exporter = model.exporter()) exporter->cancel();
}

}  // namespace kinoro::views::commands
