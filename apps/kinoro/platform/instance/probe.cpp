// A start of a program that keeps one instance, for the tests of the hand-off between two
// processes:
//   kinoro_instance_probe <socket> [--stay] [files...]
// Exits 0 when a running instance took the files, 3 when it had to run alone, and 2 when
// it became the first instance; with --stay it then prints "listening" and, for every
// later start, one line "request" followed by one line per file, until it is killed.
#include "kinoro/app/single_instance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.isEmpty()) return 64;
  const QString socket = args.takeFirst();
  const bool stay = !args.isEmpty() && args.first() == QStringLiteral("--stay");
  if (stay) args.removeFirst();
  kinoro::app::SingleInstance instance(socket);
  using Start = kinoro::app::SingleInstance::Start;
  switch (instance.start(args)) {
    case Start::handedOff:
      return 0;
    case Start::alone:
      return 3;
    case Start::first:
      break;
  }
  if (!stay) return 2;
  QObject::connect(&instance, &kinoro::app::SingleInstance::requested, [](const QStringList& files) {
    std::printf("request\n");
    for (const QString& f : files) std::printf("%s\n", f.toUtf8().constData());
    std::fflush(stdout);
  });
  std::printf("listening\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
