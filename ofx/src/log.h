// The plug-in's diagnostic log: one line per message appended to a file in /tmp, written
// only while the environment variable OBVARA_PROFILE exists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace obvara {

inline constexpr const char* kLogPath = "/tmp/obvara-ofx.log";

// True when OBVARA_PROFILE existed (any value, empty too) the first time this was asked.
bool profiling();

// Formats one message and, while profiling, appends it as one line to the log file.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message with control characters written as escapes, so that it stays one line.
std::string escape_controls(std::string_view message);

// Appends the message and a line feed to the file at path, as one write. The file is
// opened without following a symbolic link, created with mode 0600 when absent, and
// written only when it is a regular file owned by this user with no other name (a hard
// link is refused as a symbolic link is). False when nothing was written.
bool append_line(const char* path, std::string_view message);

// Milliseconds of a monotonic clock.
double now_ms();

}  // namespace obvara
