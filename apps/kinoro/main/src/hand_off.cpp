/*
 * Reduces a start's command line to at most one file, and has the running application open what
 * later starts send.
 */
#include "kinoro/main/hand_off.h"

#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/window_rules.h"

namespace kinoro {

QStringList handedFiles(const QStringList& arguments, const QString& workingDirectory) {
  if (const std::optional<QString> file = views::commandLineFile(arguments, workingDirectory)) {
    return {*file};
  }
  return {};
}

void followLaterStarts(app::SingleInstance& instance, app::AppModel& model,
                       views::MainWindow& window) {
  // With the window as context, Qt drops this connection when the window is destroyed; the model,
  // captured by reference, must live as long.
  QObject::connect(&instance, &app::SingleInstance::requested, &window,
                   [&model, &window](const QStringList& files) {
                     views::commands::openRequested(model, files);
                     window.bringToFront();
                   });
}

}  // namespace kinoro
