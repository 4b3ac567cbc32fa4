#include "kinoro/app/ffmpeg_log.h"

#include "kinoro/app/log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace kinoro::app {

namespace {

// Never destroyed: FFmpeg's threads may still write while the process ends.
RepeatedLines& ffmpegLines() {
  static auto* lines = new RepeatedLines([](std::string_view line) { logLine(line); });
  return *lines;
}

// "FFmpeg [name]: ", with the name FFmpeg gives the part that wrote a message ("h264",
// "mov,mp4,m4a,3gp,3g2,mj2"), or "FFmpeg: " when it names none.
std::string prefixOf(void* part) {
  const AVClass* kind = part ? *static_cast<AVClass**>(part) : nullptr;
  const char* name = kind && kind->item_name ? kind->item_name(part) : nullptr;
  return name && *name ? std::string("FFmpeg [") + name + "]: " : std::string("FFmpeg: ");
}

void takeMessage(void* part, int level, const char* format, va_list args) {
  // The level's low byte is the severity; FFmpeg keeps flags above it.
  if ((level & 0xff) > std::min(AV_LOG_WARNING, av_log_get_level())) return;
  char piece[1024];
  const int length = std::vsnprintf(piece, sizeof piece, format, args);
  if (length < 0) return;
  // The line this thread has begun and not yet ended.
  struct Line {
    bool begun = false;
    std::string prefix;
    std::string text;
  };
  thread_local Line line;
  std::string_view rest(piece, std::min<std::size_t>(static_cast<std::size_t>(length),
                                                     sizeof piece - 1));
  while (!rest.empty()) {
    if (!line.begun) line = Line{true, prefixOf(part), {}};
    const std::size_t end = rest.find('\n');
    line.text.append(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    if (!line.text.empty()) ffmpegLines().write(line.prefix + line.text);
    line = Line{};
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

void routeFfmpegLog() { av_log_set_callback(&takeMessage); }

}  // namespace kinoro::app
