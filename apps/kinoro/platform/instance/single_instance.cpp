#include "kinoro/app/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <optional>

namespace kinoro::app {
namespace {

// A request: its length (4 bytes, big-endian), then "KNR1" and each file's path in UTF-8,
// each ended by a zero byte (which no path holds). The answer is one byte.
const QByteArray kMagic = QByteArrayLiteral("KNR1");
constexpr char kTaken = 'K';
// More than any list of paths a desktop hands over; a longer request is dropped.
constexpr quint32 kMaxRequestBytes = 1u << 20;
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr int kLockMs = 5000;

enum class HandOff { taken, nobody, noAnswer };

QByteArray request(const QStringList& files) {
  QByteArray body = kMagic;
  for (const QString& file : files) body += file.toUtf8() + '\0';
  QByteArray whole;
  QDataStream head(&whole, QIODevice::WriteOnly);
  head << static_cast<quint32>(body.size());
  return whole + body;
}

// The files of a request's body, or nothing when it is not one.
std::optional<QStringList> files(const QByteArray& body) {
  if (!body.startsWith(kMagic)) return std::nullopt;
  const QByteArray rest = body.mid(kMagic.size());
  if (!rest.isEmpty() && !rest.endsWith('\0')) return std::nullopt;
  QStringList list;
  qsizetype from = 0;
  while (from < rest.size()) {
    const qsizetype end = rest.indexOf('\0', from);
    list << QString::fromUtf8(rest.mid(from, end - from));
    from = end + 1;
  }
  return list;
}

HandOff send(const QString& path, const QStringList& files) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectMs)) return HandOff::nobody;
  socket.write(request(files));
  socket.flush();
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(kAnswerMs)) return HandOff::noAnswer;
  }
  char answer = 0;
  socket.getChar(&answer);
  return answer == kTaken ? HandOff::taken : HandOff::noAnswer;
}

}  // namespace

QString SingleInstance::defaultSocketPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return QString();
  return QDir(folder).filePath(QStringLiteral("kinoro.socket"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

SingleInstance::Start SingleInstance::start(const QStringList& files) {
  if (path_.isEmpty()) return Start::alone;
  // Two starts at the same moment take turns: the second one finds the first listening.
  QLockFile lock(path_ + QStringLiteral(".lock"));
  lock.tryLock(kLockMs);
  switch (send(path_, files)) {
    case HandOff::taken:
      return Start::handedOff;
    case HandOff::noAnswer:
      // An instance is there but does not answer: it keeps its socket, this one runs alone.
      return Start::alone;
    case HandOff::nobody:
      break;
  }
  return listen() ? Start::first : Start::alone;
}

void SingleInstance::stopListening() {
  if (!server_) return;
  // Closing removes the socket file; nobody else can have replaced it while it listened.
  server_->close();
  delete server_;
  server_ = nullptr;
}

bool SingleInstance::listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path_)) {
    // Nobody answered on the socket: it was left by a program that ended without closing
    // it.
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) {
      delete server_;
      server_ = nullptr;
      return false;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
      read(socket);
    }
  });
  return true;
}

void SingleInstance::read(QLocalSocket* socket) {
  if (socket->bytesAvailable() < 4) return;
  quint32 length = 0;
  {
    QDataStream head(socket->peek(4));
    head >> length;
  }
  if (length > kMaxRequestBytes) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < 4 + static_cast<qint64>(length)) return;
  socket->read(4);
  const std::optional<QStringList> handed = files(socket->read(length));
  if (!handed) {
    socket->abort();
    return;
  }
  socket->putChar(kTaken);
  socket->flush();
  socket->disconnectFromServer();
  emit requested(*handed);
}

}  // namespace kinoro::app
