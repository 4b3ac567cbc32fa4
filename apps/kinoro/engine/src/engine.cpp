/*
 * Wraps the engine's C calls in C++ types: a local file becomes a shared Image, a pixel buffer
 * becomes a QImage, and a refusal becomes an EngineError with the engine's text or a fallback in
 * the current language. Rendered buffers pass through takeRendered and makeImage, which check,
 * copy and release them. An export compares the destination with the source file before the engine
 * is given the path. Preset and recipe texts handed out by the engine are parsed and then freed
 * here.
 */
#include "kinoro/app/engine.h"

#include "kinoro/app/language.h"
#include "kinoro/app/log.h"
#include "kinoro/app/write_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kinoro::app::Engine {

// ---- Image and errors ----

Image::Image(ImageBuf* handle, std::int64_t width, std::int64_t height, QUrl url)
    : handle_(handle), width_(width), height_(height), url_(std::move(url)) {}

// Frees the engine's picture, so a raw handle() must not be used after the last ImageRef to this
// object is gone.
Image::~Image() { kn_image_free(handle_); }

// utf8_ is made from the member, because the parameter has been moved from by then; message_ must
// therefore stay declared before utf8_.
EngineError::EngineError(Kind kind, QString message)
    : kind_(kind), message_(std::move(message)), utf8_(message_.toStdString()) {}

// The prefix is chosen at each call in the language current then, while message_ keeps the
// language it was built in.
QString EngineError::description() const {
  const char* prefix = "";
  switch (kind_) {
    case Kind::load:
      prefix = L::text("Не удалось открыть изображение: ", "Could not open the image: ");
      break;
    case Kind::render:
      prefix = L::text("Не удалось отрисовать: ", "Could not render: ");
      break;
    case Kind::exportFile:
      prefix = L::text("Не удалось сохранить: ", "Could not save: ");
      break;
  }
  return QString::fromUtf8(prefix) + message_;
}

QString failureMessage(const char* engineText) {
  if (engineText) return QString::fromUtf8(engineText);
  return QString::fromUtf8(L::text("неизвестная причина", "unknown reason"));
}

// The status shows up only when there is no engine text: 5 with null reads "code 5" in English.
QString exportFailureMessage(std::int32_t status, const char* engineText) {
  if (engineText) return engineWriteMessage(engineText);
  return QString::fromUtf8(L::text("код ", "code ")) + QString::number(status);
}

namespace {
[[noreturn]] void fail(EngineError::Kind kind, const char* ru, const char* en) {
  throw EngineError(kind, QString::fromUtf8(L::text(ru, en)));
}
}  // namespace

// ---- Worker pool ----

std::uint32_t workerCount(int cores) {
  // Both 7 and 8 cores give 6 workers, since the reserve grows from 1 to 2 at 8. The lower bound
  // of 1 covers a single core, where 1 - 1 would leave none.
  const int reserve = cores < 8 ? 1 : 2;
  return static_cast<std::uint32_t>(std::max(1, cores - reserve));
}

int activeCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Affinity can allow fewer cores than the machine has, so it is asked first; the online count
  // serves only when this call fails.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(std::min<long>(online, 1 << 16)) : 1;
}

bool engineThreadsConfigured() {
  // The static initializer runs once, even when several threads arrive together, and later calls
  // return the stored outcome.
  static const bool configured = kn_set_max_threads(workerCount(activeCores())) == 0;
  return configured;
}

// ---- Loading and rendering ----

ImageRef load(const QUrl& url, const std::function<bool()>& cancelled) {
  const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
  if (path.isEmpty()) throw EngineError(EngineError::Kind::load, failureMessage(nullptr));
  // A lambda without captures converts to the plain function pointer that a C interface takes. The
  // std::function itself travels as the context pointer, and ask restores the const that the cast
  // below removes.
  const auto ask = [](void* context) -> bool {
    return (*static_cast<const std::function<bool()>*>(context))();
  };
  ImageBuf* handle = kn_image_load_path_cancellable(
      path.toUtf8().constData(), cancelled ? +ask : nullptr,
      const_cast<void*>(static_cast<const void*>(&cancelled)));
  if (!handle) {
    // A null text must not reach engineReadMessage, which builds a string_view from it.
    const char* text = kn_last_error();
    throw EngineError(EngineError::Kind::load,
                      text ? engineReadMessage(text) : failureMessage(nullptr));
  }
  return std::make_shared<const Image>(handle, kn_image_width(handle), kn_image_height(handle),
                                       url);
}

QImage makeImage(BufferView buffer) {
  // len == width * height * 4 exactly, checked by division so no product can overflow.
  const std::uint64_t w = buffer.width, h = buffer.height;
  // For 3 by 2, a len of 24 is 6 pixels, 6 / 3 is 2 and nothing remains. A len of 28 is 7 pixels,
  // where 7 / 3 is also 2, and only the remainder of 1 refuses it. The zero tests stand first so
  // that nothing is divided by a zero width.
  const bool usable = buffer.data != nullptr && w != 0 && h != 0 &&
                      buffer.len % 4 == 0 && buffer.len / 4 / w == h &&
                      (buffer.len / 4) % w == 0;
  if (!usable) fail(EngineError::Kind::render, "движок вернул пустой буфер",
                    "the engine returned an empty buffer");
  // QImage takes its sides as int, so larger ones are refused before the casts can change them.
  if (w > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    fail(EngineError::Kind::render, "не удалось собрать изображение",
         "could not assemble the image");
  }
  QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888);
  if (image.isNull()) {
    fail(EngineError::Kind::render, "не удалось обернуть пиксели", "could not wrap the pixels");
  }
  // Source rows are packed at four bytes a pixel; the start of each target row is asked of QImage
  // rather than computed.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  for (std::uint64_t y = 0; y < h; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), buffer.data + y * row, row);
  }
  return image;
}

std::uint32_t proxySide(std::int64_t proxyLongSide) {
  // -5 becomes 0, which means full size. The upper bound matters too: 4294967296 would wrap to 0
  // in the cast and ask for full size.
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(proxyLongSide, 0, std::numeric_limits<std::uint32_t>::max()));
}

QImage takeRendered(FrameBuffer* buffer) {
  if (!buffer) throw EngineError(EngineError::Kind::render, failureMessage(kn_last_error()));
  // The buffer is released whether or not wrapping succeeds.
  struct Release {
    FrameBuffer* b;
    ~Release() { kn_buffer_free(b); }
  } release{buffer};
  // makeImage copies the pixels before the destructor of `release` runs, so the returned picture
  // does not point into the freed buffer.
  return makeImage(BufferView{kn_buffer_data(buffer), kn_buffer_len(buffer),
                              kn_buffer_width(buffer), kn_buffer_height(buffer)});
}

QImage render(const Image& image, const std::string& recipeJSON, std::int64_t proxyLongSide) {
  return takeRendered(kn_render(image.handle(), recipeJSON.c_str(), proxySide(proxyLongSide)));
}

// ---- Export ----

std::uint8_t exportQuality(int quality) {
  // Without the clamp, 300 would wrap to 44 in the cast.
  return static_cast<std::uint8_t>(std::clamp(quality, 0, 255));
}

bool sameFile(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  // stat follows links, so a symbolic or hard link to the same file has equal device and inode
  // numbers. If either path cannot be examined, as with a destination that does not exist yet, the
  // cleaned absolute paths are compared.
  if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
      ::stat(QFile::encodeName(b).constData(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
         QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

void exportImage(const Image& image, const Recipe& recipe, const QUrl& destination,
                 ExportFormat format, int quality) {
  const QString path = destination.isLocalFile() ? destination.toLocalFile() : QString();
  if (!image.url().isEmpty() && image.url().isLocalFile() && !path.isEmpty() &&
      sameFile(image.url().toLocalFile(), path)) {
    fail(EngineError::Kind::exportFile, "отказ: это тот же файл, что и оригинал",
         "refused: that is the source file");
  }
  const std::string json = recipe.json();
  if (path.isEmpty()) throw EngineError(EngineError::Kind::exportFile, exportFailureMessage(-1, nullptr));
  // The engine writes the file whole before it takes the destination's place, and refuses
  // a destination that is not a regular file.
  const std::int32_t status = kn_export(image.handle(), json.c_str(), path.toUtf8().constData(),
                                        static_cast<std::int32_t>(format), exportQuality(quality));
  if (status != 0) {
    throw EngineError(EngineError::Kind::exportFile, exportFailureMessage(status, kn_last_error()));
  }
}

// ---- Presets ----

std::vector<Recipe> decodePresetList(std::string_view text) {
  std::vector<Recipe> list;
  CodingError error;
  if (!Recipe::listFromJson(text, list, error)) {
    logLine(L::text("Kinoro: пресеты не разобрались — ", "Kinoro: the presets could not be read — ") +
            error.message());
    // Entries parsed before the failure are dropped as well, so callers get the whole list or none
    // of it.
    return {};
  }
  return list;
}

std::vector<Recipe> factoryPresets() {
  char* text = kn_factory_presets_json();
  if (!text) return {};
  std::vector<Recipe> list = decodePresetList(text);
  // Freed only after decoding, because decodePresetList reads this memory through a string_view.
  kn_string_free(text);
  return list;
}

std::optional<Recipe> normalize(const std::string& recipeJSON) {
  char* text = kn_normalize_recipe_json(recipeJSON.c_str());
  if (!text) return std::nullopt;
  Recipe recipe;
  CodingError error;
  const bool ok = Recipe::fromJson(text, recipe, error);
  // Freed before `ok` is tested, so a text that does not parse is released too.
  kn_string_free(text);
  if (!ok) return std::nullopt;
  return recipe;
}

}  // namespace kinoro::app::Engine
