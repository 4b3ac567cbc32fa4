#pragma once
// One running application per user. The first start listens on a local socket in the
// user's runtime folder; a later start (a second launch, or the desktop's "Open with")
// hands the files it was given to the running one and ends, and the running one opens
// them and comes to the front.
//
// The socket lives in a folder only its user can enter; a lock file beside it makes two
// starts at the same moment agree on which one listens, and a socket left behind by a
// program that ended without closing it is replaced.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kinoro::app {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket of the user's running application: "kinoro.socket" in the runtime folder
  // ($XDG_RUNTIME_DIR); empty when there is no such folder.
  static QString defaultSocketPath();

  // Over the socket at `socketPath`; an empty path makes every start a first one.
  explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Start : std::uint8_t {
    handedOff,  // a running instance took the files: this start ends
    first,      // no instance ran: this one listens for later starts
    alone,      // no instance could be reached nor could this one listen: it runs alone
  };
  // Hands `files` (absolute paths, possibly none) to a running instance, or else starts
  // listening. Blocks for at most a few seconds.
  Start start(const QStringList& files);

  bool listening() const;
  // Stops answering later starts and gives up the socket, so that a start while this
  // process winds down (its window closed, its event loop no longer turning) becomes the
  // first one at once.
  void stopListening();

 signals:
  // A later start handed over its files (none when it only asked for the window).
  void requested(const QStringList& files);

 private:
  bool handOff(const QStringList& files) const;
  bool listen();
  void read(QLocalSocket* socket);

  QString path_;
  QLocalServer* server_ = nullptr;
};

}  // namespace kinoro::app
