#pragma once
// The model operations the window's bars, menus, keys and drops run, one function each,
// so the widgets and the key monitor never decide anything themselves.

#include "kinoro/app/app_model.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kinoro::views::commands {

// Space: stops a running playback, starts one otherwise; nothing without a video.
void togglePlayback(app::AppModel& model);
// The arrow keys: moves the playhead by `frames` (the model clamps; nothing without a video).
void step(app::AppModel& model, int frames);
// A file from the command line or a drop.
void open(app::AppModel& model, const QUrl& url);
// The file the command line names (see commandLineFile), opened on the next turn of the
// event loop, once the window is up; nothing when the argument names nothing.
void openFromCommandLine(app::AppModel& model, const QStringList& arguments,
                         const QString& workingDirectory);
// The desktop's request to open files (a later start of the application handed them over):
// the first is opened on the next turn of the event loop, the others are ignored; an empty
// list opens nothing.
void openRequested(app::AppModel& model, const QStringList& files);
// OPEN and "Open…".
void openDocument(app::AppModel& model);
// EXPORT and "Export…".
void exportDocument(app::AppModel& model);
// "Export…" in the menu: only a still picture exports from there.
bool canExportFromMenu(const app::AppModel& model);
// "Reset everything": the neutral recipe applied as a preset (one undo step).
void resetEverything(app::AppModel& model);
// Whether a video export runs (its progress is shown): the window then takes no commands
// but Quit.
bool exportRunning(const app::AppModel& model);
// Dismissing the progress sheet: raises the running exporter's cancel flag under its lock.
// The progress itself stays until the export ends.
void cancelExport(app::AppModel& model);

}  // namespace kinoro::views::commands
