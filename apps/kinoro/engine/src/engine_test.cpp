/*
 * Tests the engine wrapper from loading to export, with the pure helpers checked apart from any
 * file. The fixture writes a 64 by 40 picture to a temporary folder and can list that folder,
 * hidden files included, so leftovers of an export show up. The interface language is global
 * state: tests that need a particular one set it through LanguageScope, and the rest count on
 * Russian being current. Failures are judged by kind and text and, for exports, by what is on disk
 * afterwards.
 */
#include "kinoro/app/engine.h"

#include "kinoro/app/language.h"
#include "kinoro/app/log.h"
#include "kinoro/app/write_failure.h"
#include "kinoro/testing/fifo.h"
#include "kinoro/testing/refusing_folder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <string>
#include <vector>

namespace kinoro::app {
namespace {

// Sets the interface language for one test and puts Russian back afterwards.
struct LanguageScope {
  explicit LanguageScope(Language language) { L::setCurrent(language); }
  ~LanguageScope() { L::setCurrent(Language::ru); }
};

// A file that cannot be opened reads as empty, so a test comparing two results must also check
// that they are not empty.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A generated picture in a temporary folder.
class EngineTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can take the source file
  // for granted.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QImage picture(64, 40, QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        // Red follows x and green follows y, so a pixel tells where it came from. The largest
        // values, 63 * 4 = 252 and 39 * 6 = 234, still fit a channel.
        picture.setPixelColor(x, y, QColor(x * 4, y * 6, 128, 255));
      }
    }
    sourcePath = dir.filePath("source.png");
    // PNG keeps colours exactly, which lets a test compare single pixels after loading.
    ASSERT_TRUE(picture.save(sourcePath, "PNG"));
  }
  Engine::ImageRef loadSource() { return Engine::load(QUrl::fromLocalFile(sourcePath)); }
  QStringList entries() const {
    // QDir leaves out dot files and pipes unless Hidden and System are asked for. The names come
    // sorted, and the tests compare whole lists in that order.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }

  QTemporaryDir dir;
  QString sourcePath;
};

TEST(EngineBridge, WorkerCountKeepsCoresFree) {
  // Pairs of cores and expected workers. They cover the step at 8, where the reserve grows, and 0
  // cores, where the result is lifted to 1.
  const std::vector<std::pair<int, std::uint32_t>> cases = {
      {1, 1}, {4, 3}, {7, 6}, {8, 6}, {10, 8}, {16, 14}, {2, 1}, {0, 1}};
  for (const auto& [cores, workers] : cases) EXPECT_EQ(Engine::workerCount(cores), workers) << cores;
  EXPECT_GE(Engine::activeCores(), 1);
  // The second call must repeat the stored outcome of the first, whichever it was.
  EXPECT_EQ(Engine::engineThreadsConfigured(), Engine::engineThreadsConfigured());
}

TEST(EngineBridge, BufferOfTheWrongLengthIsRefused) {
  // One byte more than 3 by 2 pixels need, so the view with a length of 25 still lies inside the
  // allocation.
  std::vector<std::uint8_t> bytes(3 * 2 * 4 + 1, 7);
  struct Case {
    Engine::BufferView view;
    bool usable;
  };
  // Each view is data, length, width and height. 24 bytes fit both 3 by 2 and 6 by 1, while 25 and
  // 23 are not whole pixels.
  const std::vector<Case> cases = {
      {{bytes.data(), 24, 3, 2}, true},
      {{bytes.data(), 25, 3, 2}, false},
      {{bytes.data(), 23, 3, 2}, false},
      {{nullptr, 24, 3, 2}, false},
      {{bytes.data(), 0, 0, 2}, false},
      {{bytes.data(), 24, 3, 0}, false},
      {{bytes.data(), 24, 6, 1}, true},
      // Sides whose product overflows 64 bits wrap to a small number.
      {{bytes.data(), 0, 0x80000000u, 0x80000000u}, false},
  };
  LanguageScope english(Language::en);
  for (const Case& c : cases) {
    if (c.usable) {
      const QImage image = Engine::makeImage(c.view);
      EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
      EXPECT_EQ(image.width(), static_cast<int>(c.view.width));
      // With every byte equal to 7, this check does not depend on the channel order.
      EXPECT_EQ(image.pixel(0, 0), qRgba(7, 7, 7, 7));
      EXPECT_NE(image.constBits(), c.view.data);  // a copy of its own
      continue;
    }
    try {
      Engine::makeImage(c.view);
      // Reached only when makeImage accepts a view that it should refuse.
      ADD_FAILURE() << c.view.len << " " << c.view.width << "x" << c.view.height;
    } catch (const Engine::EngineError& e) {
      EXPECT_EQ(e.kind(), Engine::EngineError::Kind::render);
      EXPECT_EQ(e.description(), "Could not render: the engine returned an empty buffer");
    }
  }
}

TEST(EngineBridge, PrefixFollowsTheLanguageAndMessageKeepsItsOwn) {
  // Built in Russian, read in English: English prefix, Russian fallback.
  const Engine::EngineError error(Engine::EngineError::Kind::render,
                                  Engine::failureMessage(nullptr));
  {
    // The error was built before this scope began, so its message stays Russian while the prefix
    // is looked up now.
    LanguageScope english(Language::en);
    EXPECT_EQ(error.description(), QString::fromUtf8("Could not render: неизвестная причина"));
  }
  struct Case {
    Language language;
    const char* expected;
  };
  for (const Case& c : {Case{Language::en, "Could not save: code 5"},
                        Case{Language::ru, "Не удалось сохранить: код 5"}}) {
    LanguageScope scope(c.language);
    const Engine::EngineError e(Engine::EngineError::Kind::exportFile,
                                Engine::exportFailureMessage(5, nullptr));
    EXPECT_EQ(e.description(), QString::fromUtf8(c.expected));
  }
  LanguageScope english(Language::en);
  // The engine's text wins over the status 5, and without the "io error: " prefix it passes
  // through unchanged.
  EXPECT_EQ(Engine::exportFailureMessage(5, "текст движка"), QString::fromUtf8("текст движка"));
  EXPECT_EQ(Engine::EngineError(Engine::EngineError::Kind::load, "x").description(),
            "Could not open the image: x");
  EXPECT_EQ(Engine::failureMessage(nullptr), "unknown reason");
}

TEST(EngineBridge, FactoryPresetsDecodeAndBadTextLogsOnce) {
  // The number has to change together with the engine's set of factory presets.
  EXPECT_EQ(Engine::factoryPresets().size(), 46u);
  std::vector<std::string> lines;
  // The sink writes into a local vector, so the previous sink must be put back before the test
  // returns. That is why the first ASSERT, which can return early, comes after the restoring call.
  const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_TRUE(Engine::decodePresetList("[]").empty());
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(Engine::decodePresetList("not json").empty());
  // This is valid JSON, but its entry is not a usable recipe; it must be refused and logged just
  // like text that is no JSON at all.
  EXPECT_TRUE(Engine::decodePresetList("[{\"id\": 1}]").empty());
  setLogSink(previous);
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a test for the prefix. The
  // wording is Russian because no other language was set.
  EXPECT_EQ(lines[0].rfind("Kinoro: пресеты не разобрались — ", 0), 0u) << lines[0];
}

TEST(EngineBridge, NormalizeGivesARecipeOrNothing) {
  const auto neutral = Engine::normalize(Recipe::neutral().json());
  ASSERT_TRUE(neutral.has_value());
  EXPECT_EQ(neutral->id, "original");
  EXPECT_FALSE(Engine::normalize("{").has_value());
}

TEST_F(EngineTest, LoadsAndRendersAtTheAskedSize) {
  const Engine::ImageRef image = loadSource();
  EXPECT_EQ(image->width(), 64);
  EXPECT_EQ(image->height(), 40);
  const std::string json = Recipe::neutral().json();
  struct Case {
    std::int64_t side;
    int width, height;
  };
  // A side of -3 is clamped to 0 and means full size, 32 halves both sides, and 1000 is above the
  // long side and must not enlarge the picture.
  for (const Case& c : {Case{0, 64, 40}, Case{-3, 64, 40}, Case{32, 32, 20}, Case{1000, 64, 40}}) {
    const QImage out = Engine::render(*image, json, c.side);
    EXPECT_EQ(out.size(), QSize(c.width, c.height)) << c.side;
    EXPECT_EQ(out.format(), QImage::Format_RGBA8888);
  }
  // The neutral recipe leaves the picture as it was.
  const QImage full = Engine::render(*image, json, 0);
  // The fixture painted this pixel as 10 * 4 = 40 and 5 * 6 = 30.
  EXPECT_EQ(full.pixelColor(10, 5), QColor(40, 30, 128, 255));
}

TEST_F(EngineTest, LoadAndRenderFailuresCarryTheEngineText) {
  LanguageScope english(Language::en);
  try {
    Engine::load(QUrl::fromLocalFile(dir.filePath("missing.png")));
    ADD_FAILURE();
  } catch (const Engine::EngineError& e) {
    EXPECT_EQ(e.kind(), Engine::EngineError::Kind::load);
    EXPECT_TRUE(e.description().startsWith("Could not open the image: "));
    EXPECT_GT(e.message().size(), 0);
  }
  // An address that is not a local file is refused before the engine is called, so this needs no
  // network.
  EXPECT_THROW(Engine::load(QUrl("https://example.invalid/a.png")), Engine::EngineError);
  const Engine::ImageRef image = loadSource();
  EXPECT_THROW(Engine::render(*image, "{", 0), Engine::EngineError);
}

// A pipe named like a picture is refused at once, in the interface language, where
// reading it would have held the window for ever.
TEST_F(EngineTest, APipeNamedLikeAPictureIsRefusedAtOnce) {
  kinoro::testing::Fifo pipe(QFile::encodeName(dir.filePath("pipe.png")).toStdString());
  ASSERT_TRUE(pipe.made());
  for (const Language language : allLanguages) {
    LanguageScope scope(language);
    // Stays empty when load does not throw, and then the comparison below fails as well.
    std::optional<QString> description;
    ASSERT_TRUE(pipe.returnsInTime([&] {
      // The reason is worded when the error is built and the prefix when description() is called,
      // so both have to happen while the scope's language is set.
      try {
        Engine::load(QUrl::fromLocalFile(dir.filePath("pipe.png")));
      } catch (const Engine::EngineError& e) {
        description = e.description();
      }
    }));
    EXPECT_EQ(description, language == Language::en
                               ? "Could not open the image: that is not a regular file (a "
                                 "device, a pipe or a folder)"
                               : QString::fromUtf8("Не удалось открыть изображение: это не обычный "
                                                   "файл (устройство, канал или папка)"));
  }
}

// A portrait photograph stored on its side opens upright: its Exif orientation 6 (turn a
// quarter clockwise) swaps width and height.
TEST_F(EngineTest, APhotoOpensAsItsExifOrientationStandsIt) {
  // The sides differ so that the turn can be seen in the size alone: 40 by 16 must open as 16 by
  // 40.
  QImage stored(40, 16, QImage::Format_RGB888);
  stored.fill(QColor(200, 40, 40));
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  ASSERT_TRUE(stored.save(&encoded, "JPEG", 95));
  // APP1 "Exif", big-endian TIFF, one entry: orientation (0x0112), short, 1 value, 6.
  const QByteArray exif = QByteArray::fromHex(
      "ffe10022457869660000"
      "4d4d002a00000008"
      "0001" "011200030000000100060000" "00000000");
  // A JPEG starts with a two-byte marker, and the Exif segment has to follow directly after it,
  // ahead of the rest of the encoded data.
  const QByteArray photo = encoded.data().left(2) + exif + encoded.data().mid(2);
  const QString path = dir.filePath("portrait.jpg");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(photo);
  // Closing flushes the buffered bytes, so that load finds the complete file.
  file.close();
  const Engine::ImageRef image = Engine::load(QUrl::fromLocalFile(path));
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 40);
}

TEST_F(EngineTest, JpegQualityIsClampedToTheEngineRange) {
  const Engine::ImageRef image = loadSource();
  auto exportAt = [&](int quality) {
    // The quality is part of the name, so the four exports do not overwrite one another.
    const QString path = dir.filePath(QString("q%1.jpg").arg(quality));
    Engine::exportImage(*image, Recipe::neutral(), QUrl::fromLocalFile(path),
                        Engine::ExportFormat::jpeg, quality);
    return readAll(path);
  };
  EXPECT_EQ(Engine::exportQuality(-5), 0);
  EXPECT_EQ(Engine::exportQuality(300), 255);
  EXPECT_EQ(Engine::exportQuality(92), 92);
  // exportQuality passes -5 on as 0 and 300 as 255. That these files equal the ones for 1 and 100
  // shows the engine narrowing the range further, and the difference between 1 and 100 shows that
  // quality has an effect at all.
  const QByteArray low = exportAt(-5), one = exportAt(1), high = exportAt(300), top = exportAt(100);
  ASSERT_FALSE(low.isEmpty());
  EXPECT_EQ(low, one);
  EXPECT_EQ(high, top);
  EXPECT_NE(one, top);
  // No temporary file is left beside the results.
  for (const QString& name : entries()) EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

TEST_F(EngineTest, ExportOntoTheSourceIsRefusedHoweverItIsSpelled) {
  const Engine::ImageRef image = loadSource();
  const QByteArray before = readAll(sourcePath);
  // The link sits inside the folder and points back to it, so link/source.png is the source under
  // another name.
  ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(),
                      QFile::encodeName(dir.filePath("link")).constData()),
            0);
  LanguageScope english(Language::en);
  // The last spelling needs the file system to resolve it: link leads to the folder, ".." to its
  // parent, and the folder's name back again. Cleaning the text alone would drop "link/.." and
  // give a path one level too deep, which does not exist.
  for (const QString& spelling : {sourcePath, dir.path() + "/./source.png",
                                  dir.path() + "/link/source.png",
                                  dir.path() + "/link/../" + QDir(dir.path()).dirName() +
                                      "/source.png"}) {
    try {
      Engine::exportImage(*image, Recipe::neutral(), QUrl::fromLocalFile(spelling),
                          Engine::ExportFormat::png, 92);
      ADD_FAILURE() << spelling.toStdString();
    } catch (const Engine::EngineError& e) {
      EXPECT_EQ(e.description(), "Could not save: refused: that is the source file");
    }
  }
  // Being refused is not enough; the source must still hold the same bytes.
  EXPECT_EQ(readAll(sourcePath), before);
}

TEST_F(EngineTest, FailedExportLeavesTheOldFileAndNoTemporaryFile) {
  const Engine::ImageRef image = loadSource();
  const QString target = dir.filePath("target.png");
  {
    // The inner block closes the file, so the old contents are on disk before the export starts.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old contents");
  }
  // The recipe causes the failure, not the destination, which stays writable; the old contents
  // survive only if the engine leaves the target alone.
  Recipe unwritable = Recipe::neutral();
  unwritable.masterMix = std::numeric_limits<double>::quiet_NaN();  // writes as "{}"
  EXPECT_THROW(Engine::exportImage(*image, unwritable, QUrl::fromLocalFile(target),
                                   Engine::ExportFormat::png, 92),
               Engine::EngineError);
  EXPECT_EQ(readAll(target), QByteArray("old contents"));
  // The listing includes hidden files, so a temporary file under a dot name would be noticed too.
  EXPECT_EQ(entries(), (QStringList{"source.png", "target.png"}));
  // A successful export replaces it.
  Engine::exportImage(*image, Recipe::neutral(), QUrl::fromLocalFile(target),
                      Engine::ExportFormat::png, 92);
  // Every PNG file begins with these four bytes.
  EXPECT_TRUE(readAll(target).startsWith("\x89PNG"));
  EXPECT_EQ(entries(), (QStringList{"source.png", "target.png"}));
}

TEST(EngineBridge, WriteFailuresSayWhyInTheInterfaceLanguage) {
  struct Case {
    const char* engineText;
    const char* ru;
    const char* en;
  };
  // The engine texts must match the system's descriptions letter for letter, because that is how a
  // reason is recognised.
  const Case cases[] = {
      {"io error: Read-only file system", "файловая система только для чтения",
       "read-only file system"},
      {"io error: Permission denied", "нет прав на запись", "permission denied"},
      {"io error: No space left on device", "на диске не осталось места",
       "no space left on the disk"},
      {"io error: not a regular file", "это не обычный файл (устройство, канал или папка)",
       "that is not a regular file (a device, a pipe or a folder)"},
      // Other texts stay the engine's own.
      {"io error: Stale file handle", "io error: Stale file handle", "io error: Stale file handle"},
      {"encode error: invalid image size 0x4", "encode error: invalid image size 0x4",
       "encode error: invalid image size 0x4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engineText);
    for (const Language language : allLanguages) {
      LanguageScope scope(language);
      // The status 6 must leave no trace in the result, since an engine text is present.
      EXPECT_EQ(Engine::exportFailureMessage(6, c.engineText),
                QString::fromUtf8(language == Language::en ? c.en : c.ru));
    }
  }
  LanguageScope english(Language::en);
  EXPECT_EQ(writeFailureReason(EROFS), "read-only file system");
  // ESTALE has no wording in the table, so the system's description is returned even though a
  // language is set.
  EXPECT_EQ(writeFailureReason(ESTALE), "Stale file handle");
}

TEST_F(EngineTest, AnExportTheSystemRefusesSaysWhy) {
  const Engine::ImageRef image = loadSource();
  using kinoro::testing::RefusingFolder;
  RefusingFolder unwritable(dir.filePath("unwritable").toStdString(), RefusingFolder::Kind::unwritable);
  RefusingFolder full(dir.filePath("full").toStdString(), RefusingFolder::Kind::full);
  // One refusing folder is enough for the test. A reason of 0 marks one that is not usable here,
  // and the loop below passes over it.
  if (unwritable.reason() == 0 && full.reason() == 0) {
    GTEST_SKIP() << "no folder that refuses writes can be made here";
  }
  for (const RefusingFolder* folder : {&unwritable, &full}) {
    if (folder->reason() == 0) continue;
    SCOPED_TRACE(folder->path());
    const QString target = QString::fromStdString(folder->path()) + "/export.png";
    for (const Language language : allLanguages) {
      LanguageScope scope(language);
      try {
        Engine::exportImage(*image, Recipe::neutral(), QUrl::fromLocalFile(target),
                            Engine::ExportFormat::png, 92);
        ADD_FAILURE() << "written";
      } catch (const Engine::EngineError& e) {
        // The expected text is built from the error code the folder reports, so the test does not
        // depend on which code that is.
        EXPECT_EQ(e.description(), QString::fromUtf8(L::text("Не удалось сохранить: ", "Could not save: ")) +
                                       writeFailureReason(folder->reason()));
      }
    }
    // A refused export must not leave a partial file under the final name.
    EXPECT_FALSE(QFile::exists(target));
  }
}

TEST_F(EngineTest, AnExportNeverReplacesAPipe) {
  const Engine::ImageRef image = loadSource();
  const QString fifo = dir.filePath("pipe.png");
  // Nothing reads from this pipe, and a plain open for writing would wait for a reader, so an
  // engine that skipped the check could hang here.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  LanguageScope english(Language::en);
  try {
    Engine::exportImage(*image, Recipe::neutral(), QUrl::fromLocalFile(fifo), Engine::ExportFormat::png, 92);
    ADD_FAILURE() << "written";
  } catch (const Engine::EngineError& e) {
    EXPECT_EQ(e.description(),
              "Could not save: that is not a regular file (a device, a pipe or a folder)");
  }
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
  // Moving a finished file over the pipe would have left a regular file under this name, which the
  // error text alone would not reveal.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(entries(), (QStringList{"pipe.png", "source.png"}));
}

}  // namespace
}  // namespace kinoro::app
