#include "kinoro/app/video_source.h"

#include "kinoro/app/language.h"
#include "kinoro/app/log.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_error.h"
#include "kinoro/testing/fifo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace kinoro::app {
namespace {

using testing::HdrTag;
using testing::MoviePlan;
using testing::readFrameNumber;

// Movies written once for the whole suite.
class VideoSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new QTemporaryDir(); }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QUrl movie(const QString& name, const MoviePlan& plan) {
    const QString path = dir_->filePath(name);
    if (!QFile::exists(path)) {
      const QString error = testing::writeMovie(path, plan);
      EXPECT_EQ(error, QString()) << name.toStdString();
    }
    return QUrl::fromLocalFile(path);
  }
  // 120 frames at 25 fps, a keyframe every 50, stereo sound.
  static QUrl mainClip() {
    MoviePlan plan;
    plan.frames = 120;
    plan.audioChannels = 2;
    return movie("main.mp4", plan);
  }
  static std::shared_ptr<VideoSource> open(const QUrl& url, double side = 0) {
    return VideoSource::open(url, side);
  }
  static QTemporaryDir* dir_;
};
QTemporaryDir* VideoSourceTest::dir_ = nullptr;

TEST_F(VideoSourceTest, OpeningReadsTheProperties) {
  MoviePlan mov;
  mov.width = 160;
  mov.height = 90;
  mov.fps = 30000.0 / 1001;
  mov.frames = 30;
  mov.audioChannels = 6;
  MoviePlan mono = mov;
  mono.audioChannels = 1;
  MoviePlan silent = mov;
  silent.audioChannels = 0;
  const struct {
    QUrl url;
    double fps;
    std::int64_t frames;
    QSize size;
    bool audio;
  } cases[] = {
      {mainClip(), 25, 120, QSize(320, 180), true},
      {movie("surround.mov", mov), 30000.0 / 1001, 30, QSize(160, 90), true},
      {movie("mono.mp4", mono), 30000.0 / 1001, 30, QSize(160, 90), true},
      {movie("silent.mov", silent), 30000.0 / 1001, 30, QSize(160, 90), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.fileName().toStdString());
    const auto source = open(c.url);
    EXPECT_NEAR(source->fps(), c.fps, 1e-9);
    EXPECT_EQ(source->frameCount(), c.frames);
    EXPECT_EQ(source->size(), c.size);
    EXPECT_EQ(source->hasAudio(), c.audio);
    EXPECT_FALSE(source->isHDR());
    EXPECT_EQ(source->url(), c.url);
  }
}

TEST_F(VideoSourceTest, HlgAndPqPicturesAreHdr) {
  for (HdrTag tag : {HdrTag::hlg, HdrTag::pq}) {
    MoviePlan plan;
    plan.width = 64;
    plan.height = 36;
    plan.frames = 2;
    plan.hdr = tag;
    const auto source = open(movie(tag == HdrTag::hlg ? "hlg.mp4" : "pq.mov", plan));
    EXPECT_TRUE(source->isHDR());
    EXPECT_EQ(readFrameNumber(source->pixelBuffer(1)), 1);
  }
}

TEST_F(VideoSourceTest, SoundOnlyFileHasNoVideoTrack) {
  MoviePlan plan;
  plan.width = plan.height = 0;
  plan.audioChannels = 2;
  const QUrl url = movie("sound.m4a", plan);
  const Language keep = L::current();
  for (Language language : allLanguages) {
    L::setCurrent(language);
    try {
      open(url);
      ADD_FAILURE() << "opened";
    } catch (const VideoError& e) {
      EXPECT_EQ(e.kind(), VideoError::Kind::noVideoTrack);
      EXPECT_EQ(e.description(), language == Language::en
                                     ? QStringLiteral("The file has no video track")
                                     : QStringLiteral("В файле нет видеодорожки"));
    }
  }
  L::setCurrent(keep);
}

// Files that are not movies: the person reads which file and what is wrong in the
// interface language; the library's own English text goes to the log only.
TEST_F(VideoSourceTest, FilesThatAreNotMoviesFailWithTextsInTheInterfaceLanguage) {
  const auto write = [](const QString& name, const QByteArray& bytes) {
    QFile file(dir_->filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
  };
  QFile whole(mainClip().toLocalFile());
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray clip = whole.readAll();
  // The moov box is written at the end: the first half has no index of its frames.
  const QUrl truncated = write("truncated.mp4", clip.left(clip.size() / 2));
  const QUrl text = write("notes.mp4", QByteArray("Shopping list\nmilk\nbread\n").repeated(40));
  const QUrl empty = write("empty.mov", QByteArray());
  const QUrl absent = QUrl::fromLocalFile(dir_->filePath("absent.mov"));

  struct Case {
    QUrl url;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {text, "Не удалось открыть «notes.mp4»: это не видеофайл, или он повреждён.",
       "Could not open “notes.mp4”: not a video file, or it is damaged."},
      {truncated, "Не удалось открыть «truncated.mp4»: это не видеофайл, или он повреждён.",
       "Could not open “truncated.mp4”: not a video file, or it is damaged."},
      {empty, "Не удалось открыть «empty.mov»: это не видеофайл, или он повреждён.",
       "Could not open “empty.mov”: not a video file, or it is damaged."},
      {absent, "Не удалось открыть «absent.mov»: файла нет.",
       "Could not open “absent.mov”: the file does not exist."},
  };
  std::vector<std::string> lines;
  const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  const Language keep = L::current();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toLocalFile().toStdString());
    lines.clear();
    try {
      open(c.url);
      ADD_FAILURE() << "opened";
    } catch (const VideoError& e) {
      EXPECT_EQ(e.kind(), VideoError::Kind::cannotOpen);
      for (Language language : allLanguages) {
        L::setCurrent(language);
        EXPECT_EQ(e.description(), QString::fromUtf8(language == Language::en ? c.en : c.ru));
      }
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.url.toLocalFile().toStdString()), std::string::npos) << lines[0];
    // The library's text follows the path.
    EXPECT_GT(lines[0].size(), c.url.toLocalFile().toUtf8().size() + 30) << lines[0];
  }
  L::setCurrent(keep);
  setLogSink(previous);
}

// A movie whose index is whole but whose pictures are all gone, cut off or overwritten
// with zeros: it is refused with that reason rather than opened to no picture.
TEST_F(VideoSourceTest, AMovieWithNoPictureLeftIsRefused) {
  const MoviePlan plan{.width = 64, .height = 36, .frames = 20, .indexFirst = true};
  const QString whole = movie("indexed.mp4", plan).toLocalFile();
  const Language keep = L::current();
  for (const testing::Damage damage : {testing::Damage::cutShort, testing::Damage::zeroed}) {
    const QString path =
        dir_->filePath(QStringLiteral("blank%1.mp4").arg(static_cast<int>(damage)));
    ASSERT_EQ(testing::writeDamagedCopy(whole, path, damage, 0), QString());
    try {
      open(QUrl::fromLocalFile(path));
      ADD_FAILURE() << "opened";
    } catch (const VideoError& e) {
      EXPECT_EQ(e.kind(), VideoError::Kind::noPicture);
      L::setCurrent(Language::en);
      EXPECT_EQ(e.description(), QStringLiteral("No picture of the video could be decoded: the "
                                                "file is damaged or cut short."));
      L::setCurrent(Language::ru);
      EXPECT_EQ(e.description(), QStringLiteral("Не удалось декодировать ни одного кадра видео: "
                                                "файл повреждён или обрезан."));
    }
  }
  L::setCurrent(keep);
}

// A pipe named like a movie (from the Open panel, the command line or a second start)
// is refused at once: the library's open would wait for a writer for ever, and with it
// the queue every later file opens on.
TEST_F(VideoSourceTest, APipeOrAFolderNamedLikeAMovieIsRefusedAtOnce) {
  kinoro::testing::Fifo pipe(QFile::encodeName(dir_->filePath("pipe.mp4")).toStdString());
  ASSERT_TRUE(pipe.made());
  ASSERT_TRUE(QDir(dir_->path()).mkdir("folder.mov"));
  struct Case {
    QString name;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {"pipe.mp4", "Не удалось открыть «pipe.mp4»: это не обычный файл (устройство, канал или папка).",
       "Could not open “pipe.mp4”: that is not a regular file (a device, a pipe or a folder)."},
      {"folder.mov",
       "Не удалось открыть «folder.mov»: это не обычный файл (устройство, канал или папка).",
       "Could not open “folder.mov”: that is not a regular file (a device, a pipe or a folder)."},
  };
  const Language keep = L::current();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    std::optional<VideoError> error;
    ASSERT_TRUE(pipe.returnsInTime([&] {
      try {
        open(QUrl::fromLocalFile(dir_->filePath(c.name)));
      } catch (const VideoError& e) {
        error = e;
      }
    }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), VideoError::Kind::cannotOpen);
    for (Language language : allLanguages) {
      L::setCurrent(language);
      EXPECT_EQ(error->description(), QString::fromUtf8(language == Language::en ? c.en : c.ru));
    }
  }
  L::setCurrent(keep);
}

// A playlist named like a movie would have the library read the files it lists, here a
// pipe that would hold the open for ever: it is refused at once as not a movie, and
// movies opened afterwards open as before.
TEST_F(VideoSourceTest, APlaylistNamedLikeAMovieIsRefusedAtOnce) {
  kinoro::testing::Fifo pipe(QFile::encodeName(dir_->filePath("segment.ts")).toStdString());
  ASSERT_TRUE(pipe.made());
  QFile playlist(dir_->filePath("playlist.mp4"));
  ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
  playlist.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                 "#EXTINF:10.0,\n" + QByteArray::fromStdString(pipe.path()) +
                 "\n#EXT-X-ENDLIST\n");
  playlist.close();
  std::optional<VideoError> error;
  ASSERT_TRUE(pipe.returnsInTime([&] {
    try {
      open(QUrl::fromLocalFile(playlist.fileName()));
    } catch (const VideoError& e) {
      error = e;
    }
  }));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), VideoError::Kind::cannotOpen);
  const Language keep = L::current();
  L::setCurrent(Language::en);
  EXPECT_EQ(error->description(),
            QStringLiteral("Could not open “playlist.mp4”: not a video file, or it is damaged."));
  L::setCurrent(Language::ru);
  EXPECT_EQ(error->description(),
            QStringLiteral("Не удалось открыть «playlist.mp4»: это не видеофайл, или он повреждён."));
  L::setCurrent(keep);
  const auto later = open(mainClip());
  EXPECT_EQ(readFrameNumber(later->pixelBuffer(7)), 7);
}

TEST_F(VideoSourceTest, RotatedClipsDecodeUpright) {
  for (int rotation : {90, 180, 270}) {
    SCOPED_TRACE(rotation);
    MoviePlan plan;
    plan.width = 192;
    plan.height = 108;
    plan.frames = 3;
    plan.rotation = rotation;
    const auto source = open(movie(QStringLiteral("turned%1.mov").arg(rotation), plan), 96);
    EXPECT_EQ(source->rotation(), rotation);
    EXPECT_EQ(source->size(), QSize(192, 108));
    const QImage frame = source->pixelBuffer(2);
    EXPECT_EQ(frame.size(), QSize(96, 54));
    EXPECT_EQ(readFrameNumber(frame), 2);
  }
}

// Camcorder footage stores wide or narrow pixels; the pictures come out in square pixels
// at the shape a player shows, whole and at the preview size, turned after the stretch.
TEST_F(VideoSourceTest, NonSquarePixelsDecodeAtTheShownShape) {
  using testing::CamcorderShape;
  using testing::camcorderPlan;
  MoviePlan turned;  // stored 160 × 90 at 2:1, shown 320 × 90, turned upright
  turned.width = 90;
  turned.height = 160;
  turned.frames = 3;
  turned.rotation = 90;
  turned.sampleAspectNum = 2;
  turned.sampleAspectDen = 1;
  const struct {
    QUrl url;
    QSize size;
    QSize at854;
  } cases[] = {
      {movie("pal-wide.mov", camcorderPlan(CamcorderShape::dvPalWide, 3)), {1024, 576}, {854, 480}},
      {movie("pal-wide.dv", camcorderPlan(CamcorderShape::dvPalWide, 3)), {1024, 576}, {854, 480}},
      {movie("ntsc.mov", camcorderPlan(CamcorderShape::dvNtsc, 3)), {640, 480}, {640, 480}},
      {movie("hdv.mp4", camcorderPlan(CamcorderShape::hdv, 3)), {1920, 1080}, {854, 480}},
      {movie("turned-wide.mov", turned), {90, 320}, {90, 320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.fileName().toStdString());
    const auto full = open(c.url);
    EXPECT_EQ(full->size(), c.size);
    const QImage whole = full->pixelBuffer(1);
    EXPECT_EQ(whole.size(), c.size);
    EXPECT_EQ(readFrameNumber(whole), 1);
    const auto preview = open(c.url, 854);
    const QImage small = preview->pixelBuffer(2);
    EXPECT_EQ(small.size(), c.at854);
    EXPECT_EQ(readFrameNumber(small), 2);
  }
}

TEST_F(VideoSourceTest, ShownSizeOfAStoredPicture) {
  const struct {
    QSize stored;
    int num, den;
    QSize shown;
  } cases[] = {
      {{720, 576}, 64, 45, {1024, 576}},   {{720, 576}, 16, 15, {768, 576}},
      {{720, 480}, 8, 9, {640, 480}},      {{720, 480}, 10, 11, {655, 480}},
      {{720, 480}, 32, 27, {853, 480}},    {{1440, 1080}, 4, 3, {1920, 1080}},
      {{1280, 1080}, 3, 2, {1920, 1080}},  {{320, 180}, 1, 1, {320, 180}},
      {{320, 180}, 0, 1, {320, 180}},      {{320, 180}, 1, 0, {320, 180}},
      {{320, 180}, -4, 3, {320, 180}},     {{320, 180}, 4, 1, {1280, 180}},
      {{320, 180}, 1000, 1, {320, 180}},   {{320, 180}, 1, 1000, {320, 180}},
      {{1, 1}, 1, 4, {1, 1}},
      // Within 0.1 % of square: a scaler's rounding, not a shape.
      {{1920, 1080}, 20007, 20000, {1920, 1080}}, {{1920, 1080}, 1000, 1001, {1920, 1080}},
      {{1920, 1080}, 1002, 1000, {1924, 1080}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VideoSource::displaySizeFor(c.stored, c.num, c.den), c.shown)
        << c.stored.width() << "x" << c.stored.height() << " at " << c.num << ":" << c.den;
  }
}

TEST_F(VideoSourceTest, PreviewSizes) {
  const struct {
    QSize full;
    double side;
    QSize expected;
  } cases[] = {
      {{1920, 1080}, 854, {854, 480}}, {{1080, 1920}, 854, {480, 854}},
      {{1920, 1080}, 1920, {1920, 1080}}, {{1920, 1080}, 4000, {1920, 1080}},
      {{1920, 1080}, 1919, {1920, 1080}},  // within 0.1 % of the full side
      {{1920, 1080}, 1917, {1918, 1078}}, {{1920, 1080}, 0, {1920, 1080}},
      {{1000, 4}, 10, {10, 2}},          {{3, 3}, 1, {2, 2}},
      {{1921, 1081}, 961, {962, 540}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VideoSource::previewSizeFor(c.full, c.side), c.expected)
        << c.full.width() << "x" << c.full.height() << " at " << c.side;
  }
  MoviePlan plan;
  plan.width = 1920;
  plan.height = 1080;
  plan.frames = 2;
  const auto source = open(movie("hd.mp4", plan), 854);
  const QImage frame = source->pixelBuffer(1);
  EXPECT_EQ(frame.size(), QSize(854, 480));
  EXPECT_EQ(frame.format(), QImage::Format_ARGB32);
  EXPECT_EQ(readFrameNumber(frame), 1);
}

// Each case: the frames asked for in turn, then the readers started and the frame
// returned by the last request.
TEST_F(VideoSourceTest, ReadsForwardAndReopensOnJumps) {
  const struct {
    const char* what;
    std::vector<std::int64_t> requests;
    std::int64_t readers;
    std::int64_t lastFrame;
  } cases[] = {
      {"forward one", {10, 11}, 1, 11},
      {"t + 25 reads on", {10, 35}, 1, 35},
      {"t + 26 reopens", {10, 36}, 2, 36},
      {"backwards reopens", {10, 9}, 2, 9},
      {"past the keyframe", {40, 60}, 1, 60},
      {"above the last", {500}, 1, 119},
      {"negative", {-7}, 1, 0},
      {"the same frame", {33, 33}, 1, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto source = open(mainClip());
    // Opening read the first picture; each case starts without a reader.
    source->invalidateDecoder();
    const std::int64_t opened = source->readersStarted();
    QImage frame;
    for (std::int64_t n : c.requests) frame = source->pixelBuffer(n);
    EXPECT_EQ(source->readersStarted() - opened, c.readers);
    EXPECT_EQ(readFrameNumber(frame), c.lastFrame);
  }
}

// Reading on to a frame further ahead decodes the pictures before it where pictures
// depend on others (H.264, a keyframe every 50), and passes them over undecoded where each
// stands alone (DV): a slow codec's pictures then cost their reading, not their decoding.
// Each case: the frames asked for in turn, then the packets of earlier pictures that went
// into the codec and the readers started.
TEST_F(VideoSourceTest, ReadingOnDecodesOnlyThePicturesItMust) {
  const QUrl dv =
      movie("pal-wide-40.mov", testing::camcorderPlan(testing::CamcorderShape::dvPalWide, 40));
  const struct {
    const char* what;
    QUrl clip;
    std::vector<std::int64_t> requests;
    std::int64_t earlierPackets;
    std::int64_t readers;
  } cases[] = {
      {"H.264: 10 from the keyframe at 0", mainClip(), {10}, 10, 1},
      {"DV: 10", dv, {10}, 0, 1},
      {"DV: on from 10 to 30", dv, {10, 30}, 0, 1},
      {"DV: back from 30 to 20", dv, {30, 20}, 0, 2},
      {"DV: on from 30 to above the last", dv, {30, 500}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto source = open(c.clip);
    source->invalidateDecoder();
    const std::int64_t earlier = source->earlierPacketsDecoded();
    const std::int64_t opened = source->readersStarted();
    QImage frame;
    for (std::int64_t n : c.requests) frame = source->pixelBuffer(n);
    EXPECT_EQ(readFrameNumber(frame), std::min(c.requests.back(), source->frameCount() - 1));
    EXPECT_EQ(source->earlierPacketsDecoded() - earlier, c.earlierPackets);
    EXPECT_EQ(source->readersStarted() - opened, c.readers);
  }
}

// The watchdog takes a rise of progress() as a decode getting on: it rises with a decode
// and stands still once the decode has returned.
TEST_F(VideoSourceTest, ProgressRisesWithADecodeOnly) {
  const auto source = open(mainClip());
  const std::uint64_t before = source->progress();
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(30)), 30);
  const std::uint64_t after = source->progress();
  EXPECT_GT(after, before);
  EXPECT_EQ(source->progress(), after);
}

TEST_F(VideoSourceTest, TheSameFrameTwiceDecodesOnce) {
  const auto source = open(mainClip());
  const QImage first = source->pixelBuffer(7);
  const std::int64_t decoded = source->picturesDecoded();
  const QImage again = source->pixelBuffer(7);
  EXPECT_EQ(source->picturesDecoded(), decoded);
  EXPECT_EQ(again.cacheKey(), first.cacheKey());
}

TEST_F(VideoSourceTest, MissingFrameGivesTheNextOneUnderItsOwnNumber) {
  MoviePlan plan;
  plan.width = 128;
  plan.height = 72;
  plan.frames = 250;
  plan.missingFrame = 10;
  const auto source = open(movie("gap.mp4", plan));
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(9)), 9);
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(10)), 11);
  // Frame 11 is the cached one now: no decode.
  const std::int64_t decoded = source->picturesDecoded();
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(11)), 11);
  EXPECT_EQ(source->picturesDecoded(), decoded);
  // Asking for the missing number again goes back and reopens.
  const std::int64_t readers = source->readersStarted();
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(10)), 11);
  EXPECT_EQ(source->readersStarted(), readers + 1);
}

TEST_F(VideoSourceTest, CancelFromAnotherThreadIsRetriedWithAFreshReader) {
  const auto source = open(mainClip());
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(3)), 3);
  std::thread([&] { source->cancel(); }).join();
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(4)), 4);
  EXPECT_EQ(source->readersStarted(), 2);
}

TEST_F(VideoSourceTest, StreamEndingEarlyGivesNothing) {
  // Sound runs two seconds past the last picture, so the file is longer than its frames.
  MoviePlan plan;
  plan.width = 64;
  plan.height = 36;
  plan.frames = 10;
  plan.audioChannels = 1;
  plan.audioSeconds = 2.4;
  const auto source = open(movie("short.mp4", plan));
  ASSERT_GT(source->frameCount(), 10);
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(9)), 9);
  EXPECT_TRUE(source->pixelBuffer(source->frameCount() - 1).isNull());
}

TEST_F(VideoSourceTest, LateStartCountsFromTheFirstPicture) {
  MoviePlan plan;
  plan.width = 64;
  plan.height = 36;
  plan.frames = 20;
  plan.audioChannels = 2;
  plan.startSeconds = 10;
  for (const char* name : {"late.mp4", "late.mov"}) {
    SCOPED_TRACE(name);
    const auto source = open(movie(name, plan));
    EXPECT_NEAR(source->startSeconds(), 10, 1e-3);
    EXPECT_EQ(source->frameCount(), 20);
    EXPECT_EQ(readFrameNumber(source->pixelBuffer(0)), 0);
    EXPECT_EQ(readFrameNumber(source->pixelBuffer(17)), 17);
  }
}

// Whatever the container, frame n is the picture n frames after the first one, also when
// the sound starts a little earlier (AAC's lead-in) and moves the first picture off zero,
// and whichever way the requests jump.
TEST_F(VideoSourceTest, EveryContainerCountsFramesFromItsFirstPicture) {
  const MoviePlan plan{.width = 64, .height = 36, .fps = 30, .frames = 60,
                       .keyframeInterval = 20, .audioChannels = 2};
  for (const char* name : {"counted.mp4", "counted.mkv", "counted.ts"}) {
    SCOPED_TRACE(name);
    const auto source = open(movie(name, plan));
    EXPECT_EQ(source->frameCount(), 60);
    for (const std::int64_t n : {0, 1, 29, 59, 40, 20, 19, 5, 58}) {
      EXPECT_EQ(readFrameNumber(source->pixelBuffer(n)), n);
    }
  }
}

TEST_F(VideoSourceTest, SmallPreviewChangesKeepTheDecoder) {
  const auto source = open(mainClip(), 160);
  const QImage first = source->pixelBuffer(5);
  EXPECT_EQ(first.size(), QSize(160, 90));
  source->setPreviewLongSide(160.5);
  const std::int64_t decoded = source->picturesDecoded();
  EXPECT_EQ(source->pixelBuffer(5).cacheKey(), first.cacheKey());
  EXPECT_EQ(source->picturesDecoded(), decoded);
  source->setPreviewLongSide(std::int64_t{200});
  const QImage resized = source->pixelBuffer(5);
  EXPECT_EQ(resized.size(), QSize(200, 112));
  EXPECT_EQ(readFrameNumber(resized), 5);
  EXPECT_EQ(source->readersStarted(), 2);
}

TEST_F(VideoSourceTest, UntaggedColoursFollowThePictureHeight) {
  // The generator codes pictures below 720 lines as BT.601 and taller ones as BT.709 and
  // tags neither; a decoder that reads either with the other matrix shifts pure red.
  for (int height : {360, 720}) {
    SCOPED_TRACE(height);
    MoviePlan plan;
    plan.width = height * 16 / 9;
    plan.height = height;
    plan.frames = 1;
    const auto source = open(movie(QStringLiteral("colour%1.mp4").arg(height), plan));
    const QImage frame = source->pixelBuffer(0);
    // The top-right mark is pure red.
    const QRgb p = frame.pixel(frame.width() * 7 / 8, frame.height() / 6);
    EXPECT_NEAR(qRed(p), 255, 6);
    EXPECT_NEAR(qGreen(p), 0, 6);
    EXPECT_NEAR(qBlue(p), 0, 6);
  }
}

TEST_F(VideoSourceTest, InvalidatedDecoderStartsAgain) {
  const auto source = open(mainClip());
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(2)), 2);
  source->invalidateDecoder();
  EXPECT_EQ(readFrameNumber(source->pixelBuffer(3)), 3);
  EXPECT_EQ(source->readersStarted(), 2);
}

}  // namespace
}  // namespace kinoro::app
