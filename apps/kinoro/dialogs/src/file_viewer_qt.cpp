#include "kinoro/app/file_viewer_qt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#ifdef KINORO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace kinoro::app {

namespace {
// Opens the folder holding `file` with the desktop's handler for folders.
void openFolder(const QUrl& file) {
  const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
}  // namespace

void QtFileViewer::showFile(const QUrl& file) {
#ifdef KINORO_HAVE_DBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: starting a file manager may take a while, and the window must not wait.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file](QDBusPendingCallWatcher* finished) {
                       if (finished->isError()) openFolder(file);
                       finished->deleteLater();
                     });
    return;
  }
#endif
  openFolder(file);
}

}  // namespace kinoro::app
