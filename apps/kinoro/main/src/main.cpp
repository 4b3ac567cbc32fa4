// The desktop application: one window over the one model. A file named on the command line
// is opened once the window shows.
#include "areas.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/settings_store.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/window_rules.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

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

  kinoro::app::Engine::engineThreadsConfigured();
  const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(configDir);
  auto settings =
      std::make_shared<kinoro::app::SettingsStore>(QDir(configDir).filePath("settings.ini"));
  // The model outlives the window: it is declared first.
  kinoro::app::AppModel model(settings);
  kinoro::views::MainWindow window(model, kinoro::windowAreas());
  window.placeFirstTime();
  window.show();

  if (const auto file = kinoro::views::commandLineFile(QCoreApplication::arguments(),
                                                       QDir::currentPath())) {
    const QUrl url = QUrl::fromLocalFile(*file);
    QMetaObject::invokeMethod(
        &model, [&model, url] { kinoro::views::commands::open(model, url); },
        Qt::QueuedConnection);
  }
  return QApplication::exec();
}
