// The desktop application: one window over the one model. A file named on the command line
// is opened once the window shows. One application runs per user: a later start (a second
// launch, the desktop's "Open with") hands its file to the running one and ends.
#include "kinoro/main/app_icon.h"
#include "kinoro/main/areas.h"
#include "kinoro/main/hand_off.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/ffmpeg_log.h"
#include "kinoro/app/file_viewer_qt.h"
#include "kinoro/app/qt_dialogs.h"
#include "kinoro/app/qt_texts.h"
#include "kinoro/app/settings_store.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/main_window.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace {

// Qt's own failure without a display is a fatal message about platform plugins; say
// plainly what is missing and how to run the application anyway.
bool haveDisplay() {
  return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  // FFmpeg's warnings (a damaged clip's, packet by packet) go to the log, collapsed.
  kinoro::app::routeFfmpegLog();
  if (!haveDisplay()) {
    std::fprintf(stderr,
                 "kinoro: there is no display to open the window on (DISPLAY and "
                 "WAYLAND_DISPLAY are not set).\n"
                 "Start it from a desktop session, or on a virtual display with "
                 "xvfb-run -a %s [file].\n",
                 argc > 0 ? argv[0] : "kinoro");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kinoro");
  QApplication::setQuitOnLastWindowClosed(true);
  // The desktop shows the window under its entry's name and icon.
  QApplication::setDesktopFileName(QString::fromLatin1(kinoro::kDesktopName));
  QApplication::setWindowIcon(kinoro::applicationIcon());

  kinoro::app::SingleInstance instance(kinoro::app::SingleInstance::defaultSocketPath());
  const QStringList files = kinoro::handedFiles(QCoreApplication::arguments(), QDir::currentPath());
  if (instance.start(files) == kinoro::app::SingleInstance::Start::handedOff) return 0;

  kinoro::app::Engine::engineThreadsConfigured();
  const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(configDir);
  auto settings =
      std::make_shared<kinoro::app::SettingsStore>(QDir(configDir).filePath("settings.ini"));
  // The model outlives the window: it is declared first.
  kinoro::app::AppModel model(settings);
  // Qt's own texts (panels, standard buttons, text menus) follow the interface language.
  kinoro::app::QtTexts qtTexts(model);
  kinoro::views::MainWindow window(model, kinoro::windowAreas());
  model.setDialogs(std::make_shared<kinoro::app::QtDialogs>(&window));
  model.setAlert(std::make_shared<kinoro::app::QtAlert>(&window));
  model.setFileViewer(std::make_shared<kinoro::app::QtFileViewer>());
  kinoro::followLaterStarts(instance, model, window);
  window.placeFirstTime();
  window.show();

  kinoro::views::commands::openFromCommandLine(model, QCoreApplication::arguments(),
                                               QDir::currentPath());
  const int code = QApplication::exec();
  // The window is gone, but the model still finishes its queued work before the process
  // ends: a start in that time becomes the running application at once.
  instance.stopListening();
  return code;
}
