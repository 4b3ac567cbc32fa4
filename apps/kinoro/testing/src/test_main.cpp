// GoogleTest main for the application's tests: a QGuiApplication on the offscreen
// platform, so queued results and timers run through a real event loop. User data (the
// presets folder) goes to a temporary folder, never into the home folder.
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir data;
  if (data.isValid()) ::setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
