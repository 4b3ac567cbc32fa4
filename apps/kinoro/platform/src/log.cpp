#include "kinoro/app/log.h"

#include <syslog.h>

#include <string>

namespace kinoro::app {

namespace {
LogSink& sink() {
  static LogSink current;
  return current;
}
}  // namespace

void logLine(std::string_view line) {
  if (const LogSink& s = sink()) {
    s(line);
    return;
  }
  const std::string text(line);
  syslog(LOG_NOTICE, "%s", text.c_str());
}

LogSink setLogSink(LogSink next) {
  LogSink previous = std::move(sink());
  sink() = std::move(next);
  return previous;
}

}  // namespace kinoro::app
