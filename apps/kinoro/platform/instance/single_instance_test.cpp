// The hand-off between two processes: this test program and kinoro_instance_probe.
#include "kinoro/app/single_instance.h"

#include "kinoro/app/testing/event_loop.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace kinoro::app {
namespace {

using testing::spinUntil;

class SingleInstanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "kinoro_instance_tests";
      static char* argv[] = {name, nullptr};
      static QCoreApplication app(argc, argv);
    }
  }

  QTemporaryDir dir;
  QString socket() const { return dir.filePath("kinoro.socket"); }

  // Runs a start in another process while this one keeps answering; its exit code.
  std::optional<int> probe(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(KINORO_INSTANCE_PROBE), QStringList{socket()} + args);
    if (!process.waitForStarted(10000)) return std::nullopt;
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; })) {
      process.kill();
      process.waitForFinished();
      return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process.exitCode();
  }
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsFilesToTheFirst) {
  SingleInstance first(socket());
  ASSERT_EQ(first.start({}), SingleInstance::Start::first);
  ASSERT_TRUE(first.listening());
  std::vector<QStringList> received;
  QObject::connect(&first, &SingleInstance::requested,
                   [&](const QStringList& files) { received.push_back(files); });

  const QStringList files = {"/home/user/Видео/clip one.mov", "/tmp/still.png", ""};
  EXPECT_EQ(probe(files), 0);
  // A start without files only asks for the window.
  EXPECT_EQ(probe({}), 0);
  ASSERT_TRUE(spinUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received[0], files);
  EXPECT_EQ(received[1], QStringList{});
}

TEST_F(SingleInstanceTest, TheFirstStartListensAndAnswersAnotherProcess) {
  // Here the first instance is the other process, and this one is the later start.
  QProcess running;
  running.start(QStringLiteral(KINORO_INSTANCE_PROBE), {socket(), "--stay"});
  ASSERT_TRUE(running.waitForStarted(10000));
  ASSERT_TRUE(spinUntil([&] { return running.canReadLine(); }));
  EXPECT_EQ(running.readLine().trimmed(), QByteArray("listening"));

  SingleInstance later(socket());
  EXPECT_EQ(later.start({"/tmp/a.mp4", "/tmp/b.mp4"}), SingleInstance::Start::handedOff);
  EXPECT_FALSE(later.listening());
  QByteArray said;
  ASSERT_TRUE(spinUntil([&] {
    said += running.readAll();
    return said.count('\n') >= 3;
  }));
  EXPECT_EQ(said, QByteArray("request\n/tmp/a.mp4\n/tmp/b.mp4\n"));

  // A program killed without closing its socket leaves it behind; the next start takes
  // its place instead of handing files to nobody.
  running.kill();
  running.waitForFinished();
  ASSERT_TRUE(QFile::exists(socket()));
  SingleInstance next(socket());
  EXPECT_EQ(next.start({"/tmp/c.mp4"}), SingleInstance::Start::first);
  EXPECT_TRUE(next.listening());
  EXPECT_EQ(probe({"/tmp/d.mp4"}), 0);
}

// A closed window ends the event loop long before the process: the model still finishes
// its queued renders. A start in that time must not wait for an answer that never comes
// and then run unreachable beside it; it takes the socket at once.
TEST_F(SingleInstanceTest, AStartWhileTheRunningOneWindsDownTakesItsPlace) {
  SingleInstance first(socket());
  ASSERT_EQ(first.start({}), SingleInstance::Start::first);
  first.stopListening();
  EXPECT_FALSE(first.listening());
  SingleInstance next(socket());
  EXPECT_EQ(next.start({"/tmp/a.png"}), SingleInstance::Start::first);
  EXPECT_TRUE(next.listening());
  EXPECT_EQ(probe({"/tmp/b.png"}), 0);
}

TEST_F(SingleInstanceTest, WithoutARunningInstanceAStartIsTheFirst) {
  EXPECT_EQ(probe({"/tmp/a.mp4"}), 2);
  // Without a runtime folder every start runs alone.
  SingleInstance nowhere{QString()};
  EXPECT_EQ(nowhere.start({}), SingleInstance::Start::alone);
}

TEST_F(SingleInstanceTest, RequestsThatAreNotOnesAreDroppedAndTheNextOneIsServed) {
  SingleInstance first(socket());
  ASSERT_EQ(first.start({}), SingleInstance::Start::first);
  int requests = 0;
  QObject::connect(&first, &SingleInstance::requested, [&](const QStringList&) { ++requests; });
  const std::vector<QByteArray> bad = {
      QByteArray("\x7f\xff\xff\xff", 4) + "KNR1",       // longer than any request may be
      QByteArray("\0\0\0\x08", 4) + "XXXX/tmp" ,        // another program's bytes
      QByteArray("\0\0\0\x08", 4) + "KNR1/tmp",         // a path without its end
  };
  for (const QByteArray& bytes : bad) {
    QLocalSocket raw;
    raw.connectToServer(socket());
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write(bytes);
    raw.flush();
    ASSERT_TRUE(spinUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(raw.bytesAvailable(), 0);
  }
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(probe({"/tmp/a.mp4"}), 0);
  EXPECT_TRUE(spinUntil([&] { return requests == 1; }));
}

}  // namespace
}  // namespace kinoro::app
