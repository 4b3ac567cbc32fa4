#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/event_loop.h"

#include "kinoro/app/testing/fake_dialogs.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/test_media.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kinoro::app {
namespace {

using kinoro::app::testing::spinUntil;

using testing::FakeAlert;
using testing::FakeDialogs;

// Lets due timers queue their renders, then waits until the render queue has run
// everything queued so far and its results have been delivered.
void settle(AppModel& model) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  std::mutex lock;
  bool drained = false;
  model.renderQueue().async([&] {
    std::lock_guard<std::mutex> hold(lock);
    drained = true;
  });
  spinUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return drained;
  });
  spinUntil([&] { return !model.isRendering(); });
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    L::setCurrent(Language::en);
    model = std::make_unique<AppModel>(std::make_shared<SettingsStore>(dir.filePath("s.ini")));
    model->setDialogs(dialogs);
    model->setAlert(alert);
  }
  void TearDown() override {
    model.reset();
    L::setCurrent(Language::ru);
  }

  // A generated picture written to `name` in the test folder.
  QString picture(const QString& name, QSize size, QColor color, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(color);
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(image.save(path, format));
    return path;
  }
  // A generated movie of five 64 x 36 frames written to `name` in the test folder.
  QString movie(const QString& name) {
    const QString path = dir.filePath(name);
    testing::MoviePlan plan;
    plan.width = 64;
    plan.height = 36;
    plan.frames = 5;
    EXPECT_EQ(testing::writeMovie(path, plan), QString());
    return path;
  }
  // Opens a file and waits until its opening has ended.
  void openAndWait(const QString& path) {
    model->open(QUrl::fromLocalFile(path));
    EXPECT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
  }
  void openAndSettle(const QString& path) {
    openAndWait(path);
    settle(*model);
  }
  // The name the save panel proposes: asks once and cancels.
  QString proposedName() {
    dialogs->saveAnswers.push_back(std::nullopt);
    model->exportDocument();
    return dialogs->saveRequests.empty() ? QString() : dialogs->saveRequests.back().proposedName;
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  std::shared_ptr<FakeAlert> alert = std::make_shared<FakeAlert>();
  std::unique_ptr<AppModel> model;
};

TEST_F(DocumentsTest, OpenPanelAllowsStillsThenVideosAndOpensTheChoice) {
  model->openDocument();
  ASSERT_EQ(dialogs->openRequests.size(), 1u);
  EXPECT_EQ(dialogs->openRequests[0].types,
            (std::vector<FileType>{FileType::jpeg, FileType::png, FileType::video,
                                   FileType::quickTimeMovie, FileType::mpeg4Movie}));
  EXPECT_EQ(dialogs->openRequests[0].message, QStringLiteral("Image (JPEG, PNG) or video (MP4, MOV)"));
  EXPECT_FALSE(model->source());

  L::setCurrent(Language::ru);
  const QString path = picture("a.png", {24, 16}, Qt::red);
  dialogs->openAnswers.push_back(QUrl::fromLocalFile(path));
  model->openDocument();
  EXPECT_EQ(dialogs->openRequests[1].message,
            QString::fromUtf8("Изображение (JPEG, PNG) или видео (MP4, MOV)"));
  ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
  ASSERT_TRUE(model->source());
  EXPECT_EQ(model->source()->url(), QUrl::fromLocalFile(path));
  EXPECT_EQ(model->source()->width(), 24);
}

TEST_F(DocumentsTest, ABrokenPictureKeepsTheOpenOneItsPreviewsAndItsHistory) {
  openAndSettle(picture("good.png", {40, 30}, Qt::blue));
  model->edit(false, [](Recipe& r) { r.basicTone.exposure = 0.5; });
  model->edit(false, [](Recipe& r) { r.basicTone.exposure = 0.7; });
  settle(*model);
  ASSERT_FALSE(model->processed().isNull());
  ASSERT_FALSE(model->original().isNull());
  ASSERT_FALSE(model->thumbnails().isEmpty());
  const Engine::ImageRef before = model->source();
  const qint64 processed = model->processed().cacheKey();
  const qint64 original = model->original().cacheKey();
  const auto thumbnails = model->thumbnails().size();

  const QString broken = dir.filePath("broken.png");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\x89PNG\r\n\x1a\n but nothing after");
  file.close();
  L::setCurrent(Language::ru);
  openAndSettle(broken);
  ASSERT_TRUE(model->errorMessage().has_value());
  EXPECT_TRUE(model->errorMessage()->startsWith(QString::fromUtf8("Не удалось открыть изображение: ")));
  EXPECT_EQ(model->source(), before);
  EXPECT_EQ(model->processed().cacheKey(), processed);
  EXPECT_EQ(model->original().cacheKey(), original);
  EXPECT_EQ(model->thumbnails().size(), thumbnails);
  EXPECT_EQ(model->undoDepth(), 2u);
}

TEST_F(DocumentsTest, ASecondPictureKeepsTheRecipeAndStartsAFreshHistory) {
  openAndSettle(picture("first.png", {40, 30}, Qt::blue));
  model->edit(false, [](Recipe& r) { r.basicTone.exposure = 0.5; });
  model->edit(false, [](Recipe& r) { r.basicTone.exposure = 0.7; });
  model->undo();
  model->edit(true, [](Recipe& r) { r.basicTone.contrast = 0.2; });
  ASSERT_TRUE(model->canUndo());
  ASSERT_TRUE(model->canRedo());
  settle(*model);
  const Recipe recipe = model->recipe();

  openAndSettle(picture("second.png", {24, 18}, Qt::green));
  EXPECT_EQ(model->recipe(), recipe);
  EXPECT_FALSE(model->canUndo());
  EXPECT_FALSE(model->canRedo());
  // The drag that was under way no longer has a step to record.
  model->endContinuousEdit();
  EXPECT_FALSE(model->canUndo());
  // Preview, original and every thumbnail come from the new picture.
  EXPECT_EQ(model->processed().size(), QSize(24, 18));
  EXPECT_EQ(model->original().size(), QSize(24, 18));
  ASSERT_TRUE(spinUntil(
      [&] { return model->thumbnails().size() == 1 + static_cast<qsizetype>(model->allPresets().size()); }));
  for (const QImage& thumbnail : model->thumbnails()) EXPECT_EQ(thumbnail.size(), QSize(24, 18));
}

TEST_F(DocumentsTest, SavePanelProposesANameFromThePictureAndTheRecipe) {
  // Nothing open: no panel.
  model->exportDocument();
  EXPECT_TRUE(dialogs->saveRequests.empty());

  openAndWait(picture("holiday.jpeg", {16, 16}, Qt::gray, "JPEG"));
  struct Case {
    std::string id;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"original", "holiday-kinoro.png"},
      {"vhs-home", "holiday-vhs-home.png"},
      {std::string("../a/b\0c", 8), "holiday-..-a-b-c.png"},
  };
  for (const Case& c : cases) {
    Recipe r = model->recipe();
    r.id = c.id;
    model->setRecipe(r);
    EXPECT_EQ(proposedName(), QString::fromUtf8(c.name)) << c.id;
  }
  const SaveRequest& request = dialogs->saveRequests.back();
  EXPECT_EQ(request.types, (std::vector<FileType>{FileType::png, FileType::jpeg}));
  EXPECT_EQ(request.message, QStringLiteral("Save the processed image"));
  L::setCurrent(Language::ru);
  proposedName();
  EXPECT_EQ(dialogs->saveRequests.back().message,
            QString::fromUtf8("Сохранить обработанное изображение"));

  openAndWait(picture("my.trip.png", {16, 16}, Qt::gray));
  model->setRecipe(Recipe::neutral());
  EXPECT_EQ(proposedName(), QStringLiteral("my.trip-kinoro.png"));
}

TEST_F(DocumentsTest, TheChosenExtensionPicksTheFormat) {
  openAndWait(picture("source.png", {20, 12}, Qt::darkCyan));
  struct Case {
    const char* name;
    QByteArray magic;
  };
  const QByteArray png("\x89PNG\r\n\x1a\n", 8);
  const QByteArray jpeg("\xFF\xD8\xFF", 3);
  const std::vector<Case> cases = {
      {"out.JPG", jpeg}, {"out.jpeg", jpeg}, {"out.Jpeg", jpeg}, {"out.png", png},
      {"out.tiff", png}, {"out", png},       {"out.jpg.png", png},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(QStringLiteral("exports/") + c.name);
    QDir().mkpath(dir.filePath("exports"));
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(path));
    model->exportDocument();
    EXPECT_TRUE(readAll(path).startsWith(c.magic)) << c.name;
    QImage written;
    EXPECT_TRUE(written.loadFromData(readAll(path))) << c.name;
    EXPECT_EQ(written.size(), QSize(20, 12)) << c.name;
  }
  EXPECT_TRUE(alert->shown.empty());
  EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(DocumentsTest, TheSourceFileIsRefusedHoweverItIsSpelled) {
  const QString source = picture("pics/still.png", {20, 12}, Qt::darkRed);
  const QByteArray bytes = readAll(source);
  ASSERT_EQ(::symlink(dir.filePath("pics").toLocal8Bit().constData(),
                      dir.filePath("linked").toLocal8Bit().constData()),
            0);
  ASSERT_EQ(::link(source.toLocal8Bit().constData(),
                   dir.filePath("hard.png").toLocal8Bit().constData()),
            0);
  openAndWait(source);

  const std::vector<QString> spellings = {
      dir.path() + "/pics/./still.png",
      dir.path() + "/pics/../pics/still.png",
      dir.filePath("linked/still.png"),
      dir.filePath("hard.png"),
  };
  for (const QString& path : spellings) {
    alert->shown.clear();
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(path));
    model->exportDocument();
    ASSERT_EQ(alert->shown.size(), 1u) << path.toStdString();
    EXPECT_EQ(alert->shown[0].message, QStringLiteral("That is the source file"));
    EXPECT_EQ(alert->shown[0].informativeText,
              QStringLiteral("Overwriting the original cannot be undone. Pick another name."));
    EXPECT_EQ(alert->shown[0].button, QStringLiteral("Got it"));
  }
  L::setCurrent(Language::ru);
  dialogs->saveAnswers.push_back(QUrl::fromLocalFile(source));
  model->exportDocument();
  EXPECT_EQ(alert->shown.back().message, QString::fromUtf8("Это исходный файл"));
  EXPECT_EQ(alert->shown.back().informativeText,
            QString::fromUtf8("Перезапись оригинала необратима. Выбери другое имя."));
  EXPECT_EQ(alert->shown.back().button, QString::fromUtf8("Понятно"));

  EXPECT_EQ(readAll(source), bytes);
  EXPECT_EQ(QDir(dir.filePath("pics")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"still.png"});
  EXPECT_FALSE(model->errorMessage().has_value());
}

// The save panel runs the event loop, so a file handed over by a later start (or any
// other open) can land while it is up: what is written is still the picture that was open
// when Export was chosen, its own file is still refused, and a video opened meanwhile
// does not bring the model down.
TEST_F(DocumentsTest, WhatOpensWhileTheSavePanelIsUpDoesNotChangeWhatIsExported) {
  const QString first = picture("first.png", {20, 12}, Qt::red);
  const QString second = picture("second.png", {24, 18}, Qt::green);
  const QByteArray firstBytes = readAll(first);
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
  };
  const std::vector<Case> cases = {
      {"picture", [&] { openAndWait(second); }},
      {"video",
       [&] {
         model->setSource(nullptr);
         model->setVideoSource(std::make_shared<testing::FakeVideoMedia>(QSize(32, 18), 25.0, 5));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto exportWhile = [&](const QString& destination) {
      model->setVideoSource(nullptr);
      openAndSettle(first);
      dialogs->saveAnswers.push_back(QUrl::fromLocalFile(destination));
      dialogs->whileSaving = c.meanwhile;
      model->exportDocument();
      dialogs->whileSaving = nullptr;
    };

    exportWhile(first);
    EXPECT_EQ(alert->shown.size(), 1u);
    EXPECT_EQ(readAll(first), firstBytes);
    alert->shown.clear();

    const QString out = dir.filePath(QStringLiteral("out-%1.png").arg(c.what));
    exportWhile(out);
    EXPECT_FALSE(model->errorMessage().has_value());
    const QImage written(out);
    EXPECT_EQ(written.size(), QSize(20, 12));
    EXPECT_EQ(written.pixelColor(3, 3), QColor(Qt::red));
  }
}

TEST_F(DocumentsTest, AFailedExportShowsTheEngineError) {
  openAndWait(picture("source.png", {20, 12}, Qt::darkCyan));
  dialogs->saveAnswers.push_back(QUrl::fromLocalFile(dir.filePath("missing/folder/out.png")));
  model->exportDocument();
  ASSERT_TRUE(model->errorMessage().has_value());
  EXPECT_TRUE(model->errorMessage()->startsWith(QStringLiteral("Could not save: ")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST_F(DocumentsTest, WithAVideoOpenExportShowsTheSheetAndNeverThePanel) {
  model->setVideoSource(std::make_shared<testing::FakeVideoMedia>(QSize(32, 18), 25.0, 50));
  model->exportDocument();
  EXPECT_TRUE(model->exportSheetVisible());
  EXPECT_TRUE(dialogs->saveRequests.empty());
}

TEST_F(DocumentsTest, MoviesGoToTheVideoSideAndAStillClosesAVideo) {
  const QString still = picture("still.png", {20, 12}, Qt::darkRed);
  openAndSettle(still);
  ASSERT_TRUE(QFile::rename(movie("clip.mov"), dir.filePath("CLIP.MOV")));

  // The extension in capitals still names a movie: the still is not read as a picture.
  model->open(QUrl::fromLocalFile(dir.filePath("CLIP.MOV")));
  EXPECT_TRUE(model->isLoadingVideo());
  EXPECT_FALSE(model->errorMessage().has_value());
  ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
  ASSERT_TRUE(model->videoSource());
  EXPECT_FALSE(model->source());
  EXPECT_EQ(model->videoSource()->size(), QSize(64, 36));

  model->exportDocument();
  EXPECT_TRUE(model->exportSheetVisible());
  EXPECT_TRUE(dialogs->saveRequests.empty());

  // A still opened over the video closes it.
  model->edit(false, [](Recipe& r) { r.basicTone.exposure = 0.3; });
  openAndSettle(still);
  EXPECT_FALSE(model->videoSource());
  ASSERT_TRUE(model->source());
  EXPECT_FALSE(model->canUndo());
  EXPECT_EQ(model->processed().size(), QSize(20, 12));
}

// A video opens on the video queue, a picture on the picture queue: a picture opened
// while a video is still loading is the last choice, and the video that finishes loading
// afterwards does not take its place.
TEST_F(DocumentsTest, APictureOpenedWhileAVideoLoadsStaysOpen) {
  const QString still = picture("still.png", {20, 12}, Qt::darkRed);
  const QString clip = movie("clip.mov");

  // The video's opening waits until the picture has been read and shown.
  testing::Gate video;
  video.block(model->videoQueue());
  model->open(QUrl::fromLocalFile(clip));
  ASSERT_TRUE(model->isLoadingVideo());
  model->open(QUrl::fromLocalFile(still));
  ASSERT_TRUE(spinUntil([&] { return model->source() != nullptr; }));
  EXPECT_FALSE(model->isLoadingVideo());
  video.release();
  // The video's opening has run and its result has been delivered.
  ASSERT_TRUE(testing::spinUntilDrained(model->videoQueue()));
  settle(*model);
  EXPECT_FALSE(model->videoSource());
  ASSERT_TRUE(model->source());
  EXPECT_EQ(model->source()->url(), QUrl::fromLocalFile(still));
  EXPECT_FALSE(model->isLoadingVideo());
  EXPECT_EQ(model->processed().size(), QSize(20, 12));

  // Opened the other way round, the video comes last and stays.
  model->open(QUrl::fromLocalFile(still));
  model->open(QUrl::fromLocalFile(clip));
  ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
  EXPECT_TRUE(model->videoSource());
  EXPECT_FALSE(model->source());
}

// A picture is read and decoded on the picture queue: opening it returns at once, with
// the loading mark on, and the window goes on. A later opening wins: a picture still
// decoding is dropped when it ends, one waiting for its turn is never read, and the mark
// stays on until the latest opening ends.
TEST_F(DocumentsTest, PicturesDecodeOffTheInterfaceThreadAndTheLatestOpeningWins) {
  const QString slow = picture("slow.png", {30, 20}, Qt::red);
  const QString skipped = picture("skipped.png", {26, 16}, Qt::green);
  const QString last = picture("last.png", {22, 14}, Qt::blue);
  const QString clip = movie("clip.mov");

  // The slow picture's decode holds until released; every read is recorded.
  testing::Gate gate;
  std::mutex lock;
  QStringList read;
  bool onInterfaceThread = false;
  model->setPictureLoader([&](const QUrl& url, const std::function<bool()>&) {
    {
      std::lock_guard<std::mutex> hold(lock);
      read << url.fileName();
      onInterfaceThread = onInterfaceThread || QThread::currentThread() == qApp->thread();
    }
    if (url.fileName() == "slow.png" && QThread::currentThread() != qApp->thread()) {
      std::unique_lock<std::mutex> hold(gate.lock);
      gate.opened.wait(hold, [&] { return gate.open; });
    }
    return Engine::load(url);
  });
  const auto reads = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return read;
  };

  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // runs while the slow picture decodes
    bool video;                       // what ends open: the video, else last.png
  };
  const std::vector<Case> cases = {
      {"two pictures",
       [&] {
         model->open(QUrl::fromLocalFile(skipped));
         model->open(QUrl::fromLocalFile(last));
       },
       false},
      {"a video", [&] { model->open(QUrl::fromLocalFile(clip)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->closeCurrentMedia();
    {
      std::lock_guard<std::mutex> hold(lock);
      read.clear();
    }
    {
      std::lock_guard<std::mutex> hold(gate.lock);
      gate.open = false;
    }
    model->open(QUrl::fromLocalFile(slow));
    EXPECT_TRUE(model->isLoadingVideo());
    EXPECT_FALSE(model->source());
    ASSERT_TRUE(spinUntil([&] { return reads() == QStringList{"slow.png"}; }));
    // The window answers while the picture decodes.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->isLoadingVideo());
    EXPECT_FALSE(model->source());

    c.meanwhile();
    gate.release();
    ASSERT_TRUE(testing::spinUntilDrained(model->pictureQueue()));
    ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
    settle(*model);
    EXPECT_FALSE(model->errorMessage().has_value());
    if (c.video) {
      EXPECT_TRUE(model->videoSource());
      EXPECT_FALSE(model->source());
      EXPECT_EQ(reads(), QStringList{"slow.png"});
    } else {
      ASSERT_TRUE(model->source());
      EXPECT_EQ(model->source()->url(), QUrl::fromLocalFile(last));
      EXPECT_EQ(model->processed().size(), QSize(22, 14));
      EXPECT_EQ(reads(), (QStringList{"slow.png", "last.png"}));
    }
  }
  model->setPictureLoader(nullptr);
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_FALSE(onInterfaceThread);
}

// Runs `work` on the picture queue after what is queued there and waits for it without
// turning the event loop: results the queue posts meanwhile stay undelivered.
void waitOnPictureQueue(AppModel& model) {
  std::promise<void> reached;
  model.pictureQueue().async([&] { reached.set_value(); });
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// A newer opening stops the decode under way between two rows, at once: the engine's
// decode below waits at its first row until it is told to stop (giving up after a minute,
// which fails the test), and the newer file opens as soon as its own decode is done. The
// stopped one shows nothing, not even an error.
TEST_F(DocumentsTest, ANewerOpeningStopsADecodeUnderWay) {
  const QString slow = picture("slow.png", {30, 20}, Qt::red);
  const QString next = picture("next.png", {22, 14}, Qt::blue);
  const QString clip = movie("clip.mov");
  std::atomic<bool> decoding{false};
  std::atomic<bool> stopped{false};
  model->setPictureLoader([&](const QUrl& url, const std::function<bool()>& superseded) {
    if (url.fileName() != "slow.png") return Engine::load(url, superseded);
    const auto slowly = [&] {
      decoding = true;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!superseded() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return superseded();
    };
    try {
      return Engine::load(url, slowly);
    } catch (const Engine::EngineError&) {
      stopped = superseded();
      throw;
    }
  });
  struct Case {
    const char* what;
    QString newer;
    bool video;
  };
  const std::vector<Case> cases = {{"a picture", next, false}, {"a video", clip, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->closeCurrentMedia();
    decoding = false;
    stopped = false;
    model->open(QUrl::fromLocalFile(slow));
    ASSERT_TRUE(spinUntil([&] { return decoding.load(); }));
    model->open(QUrl::fromLocalFile(c.newer));
    ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
    ASSERT_TRUE(testing::spinUntilDrained(model->pictureQueue()));
    settle(*model);
    EXPECT_TRUE(stopped.load());
    EXPECT_FALSE(model->errorMessage().has_value());
    if (c.video) {
      EXPECT_TRUE(model->videoSource());
      EXPECT_FALSE(model->source());
    } else {
      ASSERT_TRUE(model->source());
      EXPECT_EQ(model->source()->url(), QUrl::fromLocalFile(next));
      EXPECT_EQ(model->processed().size(), QSize(22, 14));
    }
  }
  model->setPictureLoader(nullptr);
}

// A picture decoded for an opening that a newer one has superseded is let go before the
// newer decode begins, whether it was still decoding when the newer file was opened or
// waiting for the window to take it: no two decoded pictures are ever held at once. The
// loader counts the pictures it made that are still alive as each decode begins; the test
// holds the window's thread meanwhile, so nothing is delivered to it in between.
TEST_F(DocumentsTest, NoTwoDecodedPicturesAreHeldAtOnce) {
  const QString first = picture("first.png", {30, 20}, Qt::red);
  const QString second = picture("second.png", {22, 14}, Qt::blue);
  std::atomic<int> alive{0};
  std::mutex lock;
  std::vector<int> aliveAtStart;
  testing::Gate gate;
  bool holdFirst = false;
  model->setPictureLoader([&](const QUrl& url, const std::function<bool()>& superseded) {
    {
      std::lock_guard<std::mutex> hold(lock);
      aliveAtStart.push_back(alive.load());
    }
    if (url.fileName() == "first.png" && holdFirst) {
      // Decoding while the newer file is opened, and done all the same.
      std::unique_lock<std::mutex> hold(gate.lock);
      gate.opened.wait(hold, [&] { return gate.open; });
    }
    const Engine::ImageRef real = Engine::load(url, [] { return false; });
    (void)superseded;
    ++alive;
    // Counted down when the last holder lets go; the picture goes with the deleter.
    return Engine::ImageRef(real.get(), [real, &alive](const Engine::Image*) { --alive; });
  });
  struct Case {
    const char* what;
    bool decodingWhenSuperseded;
  };
  for (const Case& c : {Case{"decoded, not yet taken by the window", false},
                        Case{"still decoding", true}}) {
    SCOPED_TRACE(c.what);
    model->closeCurrentMedia();
    settle(*model);
    ASSERT_EQ(alive.load(), 0);
    {
      std::lock_guard<std::mutex> hold(lock);
      aliveAtStart.clear();
    }
    {
      std::lock_guard<std::mutex> hold(gate.lock);
      gate.open = false;
    }
    holdFirst = c.decodingWhenSuperseded;
    model->open(QUrl::fromLocalFile(first));
    if (c.decodingWhenSuperseded) {
      ASSERT_TRUE(spinUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        return aliveAtStart.size() == 1;
      }));
      model->open(QUrl::fromLocalFile(second));
      gate.release();
    } else {
      waitOnPictureQueue(*model);
      ASSERT_EQ(alive.load(), 1);
      model->open(QUrl::fromLocalFile(second));
    }
    waitOnPictureQueue(*model);
    ASSERT_TRUE(spinUntil([&] { return !model->isLoadingVideo(); }));
    settle(*model);
    {
      std::lock_guard<std::mutex> hold(lock);
      EXPECT_EQ(aliveAtStart, (std::vector<int>{0, 0}));
    }
    ASSERT_TRUE(model->source());
    EXPECT_EQ(model->source()->url(), QUrl::fromLocalFile(second));
    EXPECT_EQ(alive.load(), 1);
  }
  model->setPictureLoader(nullptr);
  model->closeCurrentMedia();
  settle(*model);
  EXPECT_EQ(alive.load(), 0);
}

// Between the picture shown and the next file's first render the canvas keeps the
// picture it had, never the empty state: every preview published on the way is a
// picture, the old one's size until the new one's. A new picture whose render fails does
// not leave the closed one's preview standing for it.
TEST_F(DocumentsTest, TheShownPictureStaysUntilTheNextFileRenders) {
  const QString first = picture("first.png", {30, 20}, Qt::red);
  const QString second = picture("second.png", {22, 14}, Qt::blue);
  const QString clip = movie("clip.mov");
  // A picture whose engine handle is missing: every render of it fails.
  model->setPictureLoader([](const QUrl& url, const std::function<bool()>& superseded) {
    if (url.fileName() == "unrenderable.png") {
      return std::make_shared<const Engine::Image>(nullptr, 30, 20, url);
    }
    return Engine::load(url, superseded);
  });
  const QString unrenderable = picture("unrenderable.png", {30, 20}, Qt::green);
  struct Case {
    const char* what;
    QString next;
    QSize shown;  // empty: the render fails, and the canvas is left empty
  };
  const std::vector<Case> cases = {
      {"a picture", second, {22, 14}},
      {"a video", clip, {64, 36}},
      {"a picture that does not render", unrenderable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openAndSettle(first);
    ASSERT_EQ(model->processed().size(), QSize(30, 20));
    model->setErrorMessage(std::nullopt);
    std::vector<QSize> published;
    const QMetaObject::Connection watch =
        QObject::connect(model.get(), &AppModel::processedChanged, [&] {
          published.push_back(model->processed().isNull() ? QSize() : model->processed().size());
        });
    openAndSettle(c.next);
    QObject::disconnect(watch);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), c.shown);
    for (std::size_t i = 0; i + 1 < published.size(); ++i) {
      EXPECT_EQ(published[i], QSize(30, 20)) << "publication " << i;
    }
    EXPECT_EQ(model->errorMessage().has_value(), c.shown.isEmpty());
  }
  model->setPictureLoader(nullptr);
}

}  // namespace
}  // namespace kinoro::app
