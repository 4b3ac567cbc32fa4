#pragma once
// What the running application does with a later start's files: opens the first, as an
// open-file request from the desktop, and brings its window to the front.

#include "kinoro/app/app_model.h"
#include "kinoro/app/single_instance.h"
#include "kinoro/views/window/main_window.h"

#include <QStringList>

namespace kinoro {

// The files a start hands to a running application: the command line's file (the first
// argument that is not an option, when something exists there), as an absolute path.
QStringList handedFiles(const QStringList& arguments, const QString& workingDirectory);

// Answers every later start that `instance` hears for as long as `window` lives.
void followLaterStarts(app::SingleInstance& instance, app::AppModel& model,
                       views::MainWindow& window);

}  // namespace kinoro
