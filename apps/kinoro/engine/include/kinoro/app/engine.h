#pragma once
// The application's layer over the engine's C interface for still pictures. Every
// operation may run on any thread; failures are thrown as Engine::EngineError. Every text
// or buffer the engine returns is released before the operation returns.

#include "kinoro.h"
#include "kinoro/app/recipe.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinoro::app::Engine {

// A loaded picture. Shared by reference; the engine handle is freed when the last holder
// lets go, so renders still running keep it alive.
class Image {
 public:
  Image(ImageBuf* handle, std::int64_t width, std::int64_t height, QUrl url);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const ImageBuf* handle() const { return handle_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  // The file the picture was read from.
  const QUrl& url() const { return url_; }

 private:
  ImageBuf* handle_;
  std::int64_t width_;
  std::int64_t height_;
  QUrl url_;
};
using ImageRef = std::shared_ptr<const Image>;

class EngineError : public std::exception {
 public:
  enum class Kind : std::uint8_t { load, render, exportFile };
  EngineError(Kind kind, QString message);

  Kind kind() const { return kind_; }
  // The detail, fixed when the error was made.
  const QString& message() const { return message_; }
  // The kind's prefix in the current language, then the message.
  QString description() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Kind kind_;
  QString message_;
  std::string utf8_;
};

enum class ExportFormat : std::int32_t { jpeg = KN_EXPORT_JPEG, png = KN_EXPORT_PNG8 };

// A result buffer's pixels, borrowed.
struct BufferView {
  const std::uint8_t* data = nullptr;
  std::size_t len = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Worker pool: max(1, cores - reserve), reserve 1 below 8 cores, else 2.
std::uint32_t workerCount(int cores);
// Active cores of this process (its CPU affinity), at least 1.
int activeCores();
// Sizes the engine's pool on the first call and returns whether the engine built it;
// later calls return the same flag.
bool engineThreadsConfigured();

// Opens a picture file. The engine keeps the samples the file decodes to, and a render
// reduces them straight to its size. `cancelled`, when given, is asked on this thread
// before every row is decoded: once it returns true the decode stops, frees what it read
// and the load fails.
ImageRef load(const QUrl& url, const std::function<bool()>& cancelled = {});
// Renders frame 0 at 30 fps with the long side at most `proxyLongSide` (0 or less: full
// size) into an RGBA8888 image of its own.
QImage render(const Image& image, const std::string& recipeJSON, std::int64_t proxyLongSide);
// An RGBA8888 deep copy of the engine's bytes; a buffer without pixels, with a zero side
// or with a length other than width * height * 4 is refused.
QImage makeImage(BufferView buffer);
// A render's result taken over: EngineError (render) with the engine's last error when
// `buffer` is null, else its copy by makeImage; the buffer is freed either way.
QImage takeRendered(FrameBuffer* buffer);
// The long side a render asks the engine for: `proxyLongSide` clamped to 0...UINT32_MAX
// (0: full size).
std::uint32_t proxySide(std::int64_t proxyLongSide);
// Whether two paths name one file: by device and inode when both exist, else by their
// absolute, cleaned spelling.
bool sameFile(const QString& a, const QString& b);
// Renders at full size and writes the file. Refuses the picture's own source file and a
// destination that is not a regular file. The file takes the destination's place only
// once it is complete, so a failure leaves an existing file untouched.
void exportImage(const Image& image, const Recipe& recipe, const QUrl& destination,
                 ExportFormat format, int quality);
// The quality byte the engine receives: clamped to 0...255.
std::uint8_t exportQuality(int quality);
// The factory presets in the engine's order; empty when they cannot be read.
std::vector<Recipe> factoryPresets();
// A JSON array of recipes, or empty with one log line when it does not decode.
std::vector<Recipe> decodePresetList(std::string_view text);
// One user preset text normalised by the engine, or nothing.
std::optional<Recipe> normalize(const std::string& recipeJSON);

// The message of a failure: the engine's text when there is one, else "unknown reason"
// in the current language.
QString failureMessage(const char* engineText);
// The message of a failed export status: the engine's text (a system's reason for a
// failed write in the current language, engineWriteMessage), else "code N".
QString exportFailureMessage(std::int32_t status, const char* engineText);

}  // namespace kinoro::app::Engine
