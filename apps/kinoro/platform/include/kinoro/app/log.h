#pragma once
// The application's log lines. They go to the system log unless a sink is set (tests
// set one to see the lines).

#include <functional>
#include <string>
#include <string_view>

namespace kinoro::app {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line. Any thread.
void logLine(std::string_view line);
// Replaces where lines go and returns the previous sink; an empty sink means the system
// log. Not to be called while other threads log.
LogSink setLogSink(LogSink sink);

}  // namespace kinoro::app
