// Without a session bus the file viewer opens the file's folder through the desktop's URL
// handler.
#include "kinoro/app/file_viewer_qt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

class FolderCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

class FileViewerTest : public QObject {
  Q_OBJECT
 private slots:
  void opensTheFolderWithoutASessionBus() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FolderCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    kinoro::app::QtFileViewer viewer;
    viewer.showFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("clip-kinoro.mp4"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.opened, (QList<QUrl>{QUrl::fromLocalFile(dir.path())}));
  }
};

int main(int argc, char** argv) {
  // No session bus: the D-Bus file manager cannot be asked.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kinoro-test-bus", 1);
  QApplication app(argc, argv);
  FileViewerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "file_viewer_qtest.moc"
