/*
 * Hands a video frame to the engine in place when its bytes already lie in an order the engine
 * takes, and otherwise as an RGBA copy. The result goes through takeRendered, so a refusal
 * surfaces as a render EngineError.
 */
#include "kinoro/app/engine_frame.h"

#include "kinoro/app/language.h"

#include <QtEndian>

namespace kinoro::app::Engine {

namespace {
// The engine's byte order for a QImage format, or -1 when the pixels need converting.
int byteOrderOf(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
      return KN_FORMAT_RGBA;
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
      // These formats are 32-bit words with alpha or filler in the top byte, so their bytes lie as
      // B, G, R, A only on a little-endian machine.
      return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? KN_FORMAT_BGRA : -1;
    default:
      break;
  }
  return -1;
}
}  // namespace

QImage processFrame(const QImage& frame, const std::string& recipeJSON, std::int64_t frameIndex,
                    double fps, std::int64_t proxyLongSide) {
  if (frame.isNull() || frame.constBits() == nullptr) {
    throw EngineError(EngineError::Kind::render,
                      QString::fromUtf8(L::text("кадр без адреса", "frame has no base address")));
  }
  int order = byteOrderOf(frame.format());
  // Declared outside the branch so that the copy is still alive when kn_process_frame reads it
  // through `pixels`.
  QImage converted;
  const QImage* pixels = &frame;
  if (order < 0) {
    converted = frame.convertToFormat(QImage::Format_RGBA8888);
    pixels = &converted;
    order = KN_FORMAT_RGBA;
  }
  return takeRendered(kn_process_frame(
      pixels->constBits(), static_cast<std::uint32_t>(pixels->width()),
      static_cast<std::uint32_t>(pixels->height()),
      static_cast<std::uint32_t>(pixels->bytesPerLine()), order, recipeJSON.c_str(), frameIndex,
      proxySide(proxyLongSide), static_cast<float>(fps)));
}

}  // namespace kinoro::app::Engine
