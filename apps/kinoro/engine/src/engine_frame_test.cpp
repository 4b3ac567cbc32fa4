/*
 * Checks processFrame on a generated 7 by 5 picture: different pixel formats must give the same
 * RGBA result, the proxy side must limit the long side, and failures must arrive as render errors.
 * The last test sets the global language and leaves it at Russian.
 */
#include "kinoro/app/engine_frame.h"

#include "kinoro/app/language.h"

#include <gtest/gtest.h>

namespace kinoro::app::Engine {
namespace {

// A picture whose every pixel differs, in the given format.
QImage pattern(QImage::Format format) {
  QImage image(7, 5, QImage::Format_RGBA8888);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // All channels stay in range: the far corner, x = 6 and y = 4, gives red 185, green 163 and
      // blue 200 - 66 - 28 = 106.
      image.setPixelColor(x, y, QColor(30 * x + 5, 40 * y + 3, 200 - 11 * x - 7 * y, 255));
    }
  }
  return image.convertToFormat(format);
}

TEST(EngineFrame, NeutralRecipeGivesTheFramesPixelsAsRgba) {
  // RGB888 is the one format here that has to be converted first; the other three are read in
  // place on a little-endian machine.
  for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32,
                                QImage::Format_RGBA8888, QImage::Format_RGB888}) {
    SCOPED_TRACE(static_cast<int>(format));
    const QImage frame = pattern(format);
    const QImage out = processFrame(frame, Recipe::neutral().json(), 12, 25, 0);
    ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(out, pattern(QImage::Format_RGBA8888));
  }
}

TEST(EngineFrame, ProxySideShrinksTheResult) {
  const QImage out = processFrame(pattern(QImage::Format_ARGB32), Recipe::neutral().json(), 0, 30, 4);
  EXPECT_EQ(std::max(out.width(), out.height()), 4);
  // A negative side means full size.
  EXPECT_EQ(processFrame(pattern(QImage::Format_ARGB32), Recipe::neutral().json(), 0, 30, -5).size(),
            QSize(7, 5));
}

TEST(EngineFrame, FailuresAreRenderErrors) {
  L::setCurrent(Language::en);
  try {
    processFrame(QImage(), Recipe::neutral().json(), 0, 25, 0);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::render);
    EXPECT_EQ(e.message(), QStringLiteral("frame has no base address"));
  }
  try {
    // The frame is valid here, so the refusal comes from the engine; its wording is left open and
    // only has to be present.
    processFrame(pattern(QImage::Format_ARGB32), "not json", 0, 25, 0);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::render);
    EXPECT_FALSE(e.message().isEmpty());
  }
  L::setCurrent(Language::ru);
  try {
    processFrame(QImage(), Recipe::neutral().json(), 0, 25, 0);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("кадр без адреса"));
  }
}

}  // namespace
}  // namespace kinoro::app::Engine
