#pragma once
// The application's log lines. They go to the system log unless a sink is set (tests
// set one to see the lines). A line speaks the interface language in force when it is
// written: its writer picks the Russian or English words then (L::text), as for any other
// text; what a library reports (a system or FFmpeg reason) stays in its own words.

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
