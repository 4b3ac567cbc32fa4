/*
 * Checks the test media helpers by round trip: a number drawn into a picture must be read back
 * from it, directly, after rescaling, or after a movie holding it is written and decoded.
 */
#include "kinoro/app/testing/test_media.h"

#include "kinoro/app/video_source.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kinoro::app::testing {
namespace {

TEST(TestMedia, FrameNumbersReadBackAtAnySize) {
  const struct {
    std::int64_t number;
    int width, height;
  } cases[] = {{0, 320, 180}, {1, 64, 36}, {4095, 180, 320}, {16777215, 1920, 1080}, {77, 9, 7}};
  for (const auto& c : cases) {
    const QImage picture = framePicture(c.number, c.width, c.height);
    EXPECT_EQ(readFrameNumber(picture), c.number) << c.width << "x" << c.height;
    // Integer halves plus 2 change the proportions too: 9x7 becomes 6x5, and 77 must still be
    // read.
    EXPECT_EQ(readFrameNumber(picture.scaled(c.width / 2 + 2, c.height / 2 + 2)), c.number);
  }
}

TEST(TestMedia, TurnedOrMirroredPicturesAreRefused) {
  const QImage picture = framePicture(1234, 320, 180);
  EXPECT_EQ(readFrameNumber(picture.mirrored(true, false)), -1);
  EXPECT_EQ(readFrameNumber(picture.mirrored(false, true)), -1);
  // Mirroring both ways equals a half turn, so this covers upside-down pictures.
  EXPECT_EQ(readFrameNumber(picture.mirrored(true, true)), -1);
  EXPECT_EQ(readFrameNumber(QImage()), -1);
}

TEST(TestMedia, WrittenMovieDecodesFrameByFrame) {
  QTemporaryDir dir;
  for (const char* name : {"clip.mp4", "clip.mov"}) {
    const QString path = dir.filePath(name);
    MoviePlan plan;
    plan.frames = 12;
    plan.audioChannels = 2;
    // ASSERT ends the test here, as the checks below need the written movie.
    ASSERT_EQ(writeMovie(path, plan), QString());
    auto source = VideoSource::open(QUrl::fromLocalFile(path), 0);
    EXPECT_EQ(source->frameCount(), 12) << name;
    EXPECT_DOUBLE_EQ(source->fps(), 25) << name;
    EXPECT_TRUE(source->hasAudio());
    // Matching each index to its picture's number exposes dropped, repeated or shifted frames,
    // which the count alone could miss.
    for (int n = 0; n < 12; ++n) EXPECT_EQ(readFrameNumber(source->pixelBuffer(n)), n) << name;
  }
}

}  // namespace
}  // namespace kinoro::app::testing
