#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace obvara {

bool profiling() {
  static const bool on = std::getenv("OBVARA_PROFILE") != nullptr;
  return on;
}

std::string escape_controls(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      out += code;
    }
  }
  return out;
}

bool append_line(const char* path, std::string_view message) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  struct stat info{};
  bool written = false;
  // A second name (a hard link) means the file is also someone else's file: /tmp is
  // shared, and a link there could point the log at any file of this user.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      info.st_nlink == 1) {
    std::string line = escape_controls(message);
    line += '\n';
    // One write keeps the line whole among other processes appending to the same file.
    written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  ::close(fd);
  return written;
}

void logLine(const char* format, ...) {
  if (!profiling()) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length >= 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    append_line(kLogPath, std::string_view(text.data(), static_cast<std::size_t>(length)));
  }
  va_end(again);
}

double now_ms() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<double>(ns) / 1000000.0;
}

}  // namespace obvara
