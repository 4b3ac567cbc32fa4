// The main window on the real model and engine, with real mouse and key events on the
// offscreen platform.
#include "kinoro/app/app_model.h"
#include "kinoro/app/audio_output.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/language.h"
#include "kinoro/app/testing/fake_dialogs.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/theme.h"
#include "kinoro/views/controls.h"
#include "kinoro/views/window/bars.h"
#include "kinoro/views/window/commands.h"
#include "kinoro/views/window/content_view.h"
#include "kinoro/views/window/key_monitor.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/preview_view.h"
#include "kinoro/views/window/window_rules.h"

#include <QAction>
#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

using namespace kinoro::views;
namespace app = kinoro::app;

namespace {

using kinoro::app::testing::spinUntil;

void turn() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A key event as the platform sends it, auto-repeat flag included.
void sendKey(QWidget* target, int key, bool press, bool repeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, QString(), repeat);
  QApplication::sendEvent(target, &e);
}

QString picturePath(const QTemporaryDir& dir) { return dir.filePath("still.png"); }

// A grey picture on disk with a red half, for still loads.
void writePicture(const QString& path, int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(QColor(128, 128, 128));
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) image.setPixelColor(x, y, QColor(200, 30, 30));
  image.save(path);
}

// An open video that holds any thread but the main one that asks for its file until
// released. The export asks first, before it writes anything, so a test acts on a running
// export that cannot have finished yet.
class HeldVideo final : public app::VideoMedia {
 public:
  explicit HeldVideo(std::shared_ptr<app::VideoMedia> video) : video_(std::move(video)) {}
  ~HeldVideo() override { release(); }

  double fps() const override { return video_->fps(); }
  std::int64_t frameCount() const override { return video_->frameCount(); }
  double durationSeconds() const override { return video_->durationSeconds(); }
  QSize size() const override { return video_->size(); }
  bool hasAudio() const override { return video_->hasAudio(); }
  QUrl url() const override {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
      ++waiting_;
      std::unique_lock<std::mutex> hold(gate_.lock);
      gate_.opened.wait(hold, [this] { return gate_.open; });
    }
    return video_->url();
  }
  bool isHDR() const override { return video_->isHDR(); }
  double startSeconds() const override { return video_->startSeconds(); }
  QImage frame(std::int64_t number) override { return video_->frame(number); }
  void setPreviewLongSide(std::int64_t longSide) override { video_->setPreviewLongSide(longSide); }
  void cancel() override { video_->cancel(); }
  void invalidateDecoder() override { video_->invalidateDecoder(); }

  // Threads that have reached the hold.
  int waiting() const { return waiting_.load(); }
  void release() { gate_.release(); }

 private:
  std::shared_ptr<app::VideoMedia> video_;
  mutable app::testing::Gate gate_;
  mutable std::atomic<int> waiting_{0};
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<app::AppModel> model_;
  std::unique_ptr<MainWindow> window_;

  app::AppModel& model() { return *model_; }
  ContentView& content() { return *window_->content(); }

  // Waits until the preview shows frame `number` of a generated movie.
  bool waitForFrame(std::int64_t number) {
    return spinUntil([&] {
      return !model().isRendering() &&
             kinoro::app::testing::readFrameNumber(model().processed()) == number;
    });
  }

  void openStill(int w = 320, int h = 200) {
    writePicture(picturePath(dir_), w, h);
    model().setSource(app::Engine::load(QUrl::fromLocalFile(picturePath(dir_))));
    model().scheduleRender(true);
    model().renderOriginal();
    QVERIFY(spinUntil([&] {
      return !model().processed().isNull() && !model().original().isNull() &&
             !model().isRendering();
    }));
  }

 private slots:
  void init() {
    app::L::setCurrent(app::Language::ru);
    QFile::remove(dir_.filePath("settings.ini"));
    model_ = std::make_unique<app::AppModel>(
        std::make_shared<app::SettingsStore>(dir_.filePath("settings.ini")));
    model_->setAudioOutputFactory([] { return app::makeNullAudioOutput(); });
    window_ = std::make_unique<MainWindow>(*model_, WindowAreas{});
    window_->resize(1320, 860);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    turn();
  }

  void cleanup() {
    window_.reset();
    model_.reset();
  }

  // ---- Layout ----

  void columnsAndMinimumSize() {
    QCOMPARE(content().minimumSize(), QSize(1048, 660));
    QCOMPARE(content().browserArea()->width(), 288);
    QCOMPARE(content().inspectorArea()->width(), 358);
    QCOMPARE(content().topBar()->height(), 60);
    QCOMPARE(content().bottomBar()->height(), 38);
    QVERIFY(content().preview()->width() >= 400);
    // The preview takes the rest: content width minus the two columns and two dividers.
    QCOMPARE(content().preview()->width(), content().width() - 288 - 358 - 2);
  }

  void areasPlugInThroughBuilders() {
    WindowAreas areas;
    areas.browser = [](app::AppModel&, QWidget* parent) -> QWidget* {
      auto* w = new QLineEdit(parent);
      w->setObjectName("browser");
      return w;
    };
    areas.inspector = [](app::AppModel&, QWidget* parent) -> QWidget* {
      auto* w = new QWidget(parent);
      w->setObjectName("inspector");
      return w;
    };
    areas.settingsSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
      auto* d = new QDialog(parent);
      d->setObjectName("settings");
      // A sheet's own closing button: it only dismisses; the content writes the flag back.
      auto* done = new QPushButton("Done", d);
      QObject::connect(done, &QPushButton::clicked, d, &QDialog::accept);
      static_cast<void>(m);
      return d;
    };
    MainWindow window(model(), areas);
    window.resize(1320, 860);
    window.show();
    turn();
    QCOMPARE(window.content()->browserArea()->objectName(), QString("browser"));
    QCOMPARE(window.content()->browserArea()->width(), 288);
    QCOMPARE(window.content()->inspectorArea()->objectName(), QString("inspector"));
    QCOMPARE(window.content()->inspectorArea()->width(), 358);
    model().setSettingsVisible(true);
    QVERIFY(spinUntil([&] { return window.content()->settingsSheet() != nullptr; }, 2000));
    QDialog* sheet = window.content()->settingsSheet();
    QCOMPARE(sheet->objectName(), QString("settings"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(), Qt::LeftButton);
    QVERIFY(!model().settingsVisible());
    // A theme change builds the areas anew.
    QPointer<QWidget> oldBrowser = window.content()->browserArea();
    model().setThemeStyle(app::ThemeStyle::modern);
    QVERIFY(spinUntil([&] { return oldBrowser.isNull(); }, 2000));
    QCOMPARE(window.content()->browserArea()->objectName(), QString("browser"));
  }

  void firstPlacementFollowsTheScreen() {
    window_->placeFirstTime();
    const QRect expected = firstWindowFrame(window_->screen()->availableGeometry());
    // The window never goes below the content's minimum.
    QCOMPARE(window_->width(), std::max(expected.width(), window_->minimumSizeHint().width()));
  }

  // ---- Bars ----

  void barsAtStartBothLanguages() {
    TopBar* top = content().topBar();
    BottomBar* bottom = content().bottomBar();
    QVERIFY(!top->undoButton()->isEnabled());
    QVERIFY(!top->redoButton()->isEnabled());
    QVERIFY(!top->zoomMenu()->isEnabled());
    QCOMPARE(bottom->mediaTexts(), QStringList{QString::fromUtf8("Файл не открыт")});
    QCOMPARE(bottom->seedText(), QString("1337"));
    QCOMPARE(bottom->renderStateText(), QString::fromUtf8("ПРЕВЬЮ ГОТОВО"));
    QCOMPARE(bottom->renderTimeText(), QString());
    QCOMPARE(top->openButton()->toolTip(),
             QString::fromUtf8("Открыть изображение или видео (Ctrl+O)"));

    // A click on EN retranslates in place: the same widgets, new texts.
    LanguageSwitch* language = top->languageSwitch();
    QTest::mouseClick(language, Qt::LeftButton, {}, language->buttonRect(1).center().toPoint());
    QCOMPARE(model().language(), app::Language::en);
    QCOMPARE(content().topBar(), top);
    QCOMPARE(top->openButton()->toolTip(), QString("Open an image or video (Ctrl+O)"));
    QCOMPARE(top->undoButton()->toolTip(), QString("Undo (Ctrl+Z)"));
    QCOMPARE(top->splitButton()->toolTip(),
             QString("Split: processed on the left, original on the right"));
    QCOMPARE(bottom->mediaTexts(), QStringList{"No file open"});
    QCOMPARE(bottom->renderStateText(), QString("PREVIEW READY"));
    QCOMPARE(window_->menuBar()->actions().at(0)->text(), QString("File"));
    QCOMPARE(window_->undoAction()->text(), QString("Undo"));
    QCOMPARE(window_->redoAction()->text(), QString("Redo"));
    QCOMPARE(window_->resetAction()->text(), QString("Reset everything"));
    QTest::mouseClick(language, Qt::LeftButton, {}, language->buttonRect(0).center().toPoint());
    QCOMPARE(window_->menuBar()->actions().at(2)->text(), QString::fromUtf8("Эффект"));
    QCOMPARE(window_->shuffleAction()->text(), QString::fromUtf8("Перемешать seed"));
  }

  void compareButtonsAndShuffle() {
    TopBar* top = content().topBar();
    QTest::mouseClick(top->compareButton(), Qt::LeftButton);
    QCOMPARE(model().compareMode(), app::CompareMode::original);
    QTest::mouseClick(top->splitButton(), Qt::LeftButton);
    QCOMPARE(model().compareMode(), app::CompareMode::split);
    QTest::mouseClick(top->splitButton(), Qt::LeftButton);
    QCOMPARE(model().compareMode(), app::CompareMode::off);

    QTest::mouseClick(content().bottomBar()->shuffleButton(), Qt::LeftButton);
    QCOMPARE(content().bottomBar()->seedText(), QString::number(model().recipe().seed));
    QVERIFY(top->undoButton()->isEnabled());
    QVERIFY(window_->undoAction()->isEnabled());
    QTest::mouseClick(top->undoButton(), Qt::LeftButton);
    QCOMPARE(model().recipe().seed, 1337u);
    QVERIFY(!top->undoButton()->isEnabled());
    QVERIFY(top->redoButton()->isEnabled());
  }

  void barsWithAStill() {
    openStill(320, 200);
    app::L::setCurrent(app::Language::en);
    model().setLanguage(app::Language::en);
    BottomBar* bottom = content().bottomBar();
    QCOMPARE(bottom->mediaTexts(), QStringList({QString::fromUtf8("320 × 200"), "sRGB"}));
    QCOMPARE(bottom->colourNote()->toolTip(),
             QString("Only sRGB is supported for now. ICC, TIFF, HEIC and RAW come later."));
    QCOMPARE(bottom->renderTimeText(), renderTimeText(false, model().lastRenderMilliseconds()));
    QVERIFY(bottom->renderTimeText().startsWith(QString::fromUtf8("· ")));
    QVERIFY(content().topBar()->zoomMenu()->isEnabled());
    QVERIFY(window_->exportAction()->isEnabled());
  }

  // While a picture is read and decoded, the window answers and the bottom bar shows the
  // busy state; the picture shows once decoded.
  void barsAreBusyWhileAPictureLoads() {
    writePicture(picturePath(dir_), 64, 48);
    app::testing::Gate gate;
    std::atomic<bool> reading{false};
    model().setPictureLoader([&](const QUrl& url, const std::function<bool()>&) {
      reading = true;
      std::unique_lock<std::mutex> hold(gate.lock);
      gate.opened.wait(hold, [&] { return gate.open; });
      return app::Engine::load(url);
    });
    const auto releaseOnExit = qScopeGuard([&] { gate.release(); });
    BottomBar* bottom = content().bottomBar();
    commands::open(model(), QUrl::fromLocalFile(picturePath(dir_)));
    QVERIFY(spinUntil([&] { return reading.load(); }));
    turn();
    QCOMPARE(bottom->renderStateText(), QString::fromUtf8("СЧИТАЮ"));
    QCOMPARE(bottom->mediaTexts(), QStringList{QString::fromUtf8("Файл не открыт")});
    gate.release();
    QVERIFY(spinUntil([&] { return !model().isLoadingVideo() && !model().isRendering(); }));
    QCOMPARE(bottom->renderStateText(), QString::fromUtf8("ПРЕВЬЮ ГОТОВО"));
    QCOMPARE(bottom->mediaTexts(), QStringList({QString::fromUtf8("64 × 48"), "sRGB"}));
    model().setPictureLoader(nullptr);
  }

  // Opens a movie from the test-media generator through the model.
  void openMovie(const QString& name, int w, int h, double fps, int channels, int frames = 4) {
    kinoro::app::testing::MoviePlan plan;
    plan.width = w;
    plan.height = h;
    plan.fps = fps;
    plan.frames = frames;
    plan.keyframeInterval = 4;
    plan.audioChannels = channels;
    const QString path = dir_.filePath(name);
    QCOMPARE(kinoro::app::testing::writeMovie(path, plan), QString());
    model().openVideo(QUrl::fromLocalFile(path));
    QVERIFY2(spinUntil([&] {
      return model().videoSource() && model().videoSource()->url().toLocalFile() == path;
    }), qPrintable(model().errorMessage().value_or("no error")));
  }

  void barsWithAVideoBothLanguages() {
    openMovie("clip.mov", 1920, 1080, 30000.0 / 1001, 2);
    BottomBar* bottom = content().bottomBar();
    QCOMPARE(bottom->mediaTexts(),
             QStringList({QString::fromUtf8("1920 × 1080"), QString::fromUtf8("29.97 к/с"),
                          QString::fromUtf8("со звуком")}));
    model().setLanguage(app::Language::en);
    QCOMPARE(bottom->mediaTexts(),
             QStringList({QString::fromUtf8("1920 × 1080"), "29.97 fps", "with audio"}));
    QCOMPARE(bottom->audioNote()->toolTip(),
             QString("Audio is processed, audible in the preview and baked into the export."));
    // Export… in the menu is for stills only; EXPORT and the zoom menu take a video too.
    QVERIFY(!window_->exportAction()->isEnabled());
    QVERIFY(content().topBar()->zoomMenu()->isEnabled());
  }

  void barsWithASilentVideo() {
    openMovie("quiet.mp4", 640, 360, 25, 0);
    model().setLanguage(app::Language::en);
    QCOMPARE(content().bottomBar()->mediaTexts(), QStringList({QString::fromUtf8("640 × 360"), "25.00 fps",
                                                "no audio"}));
  }

  void zoomMenuTextsAndItems() {
    ZoomMenuButton* zoom = content().topBar()->zoomMenu();
    model().setZoom(0.125);
    QCOMPARE(zoom->text(), QString("13%"));
    model().setZoom(0.333);
    QCOMPARE(zoom->text(), QString("33%"));
    model().setLanguage(app::Language::en);
    QMenu* menu = zoom->buildMenu();
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), 7);
    QCOMPARE(items[0]->text(), QString("Fit"));
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[6]->text(), QString("400%"));
    model().setOffset(QSizeF(50, -20));
    items[6]->trigger();
    QCOMPARE(model().zoom(), 4.0);
    QCOMPARE(model().offset(), QSizeF(0, 0));
    delete menu;
  }

  // ---- Keys ----

  void keyTableWithRepeats() {
    QWidget* target = content().preview();
    target->setFocus();
    model().setFitZoom(0.5);
    model().setZoom(3);
    // Z zooms to fit; its repeats and release do nothing.
    sendKey(target, Qt::Key_Z, true);
    QCOMPARE(model().zoom(), 0.5);
    model().setZoom(3);
    sendKey(target, Qt::Key_Z, true, true);
    sendKey(target, Qt::Key_Z, false);
    QCOMPARE(model().zoom(), 3.0);
    sendKey(target, Qt::Key_Z, true, false, Qt::ShiftModifier);
    QCOMPARE(model().zoom(), 0.5);
    // Я on a Russian layout is the Z key.
    model().setZoom(3);
    sendKey(target, 0x042F, true);
    QCOMPARE(model().zoom(), 0.5);

    // Holding B: one true and one false, whatever repeats come between.
    QSignalSpy holds(&model(), &app::AppModel::holdingOriginalChanged);
    sendKey(target, Qt::Key_B, true);
    QVERIFY(!model().holdingOriginal());  // written on the next turn
    turn();
    QVERIFY(model().holdingOriginal());
    for (int i = 0; i < 4; ++i) {
      sendKey(target, Qt::Key_B, true, true);
      sendKey(target, Qt::Key_B, false, true);
    }
    turn();
    QVERIFY(model().holdingOriginal());
    sendKey(target, Qt::Key_B, false);
    turn();
    QVERIFY(!model().holdingOriginal());
    QCOMPARE(holds.count(), 2);

    // Space and the arrows without a video are swallowed and change nothing.
    QSignalSpy playhead(&model(), &app::AppModel::playheadChanged);
    for (int key : {int(Qt::Key_Space), int(Qt::Key_Right), int(Qt::Key_Left)}) {
      sendKey(target, key, true);
      sendKey(target, key, true, true);
      sendKey(target, key, false);
    }
    QCOMPARE(playhead.count(), 0);
    QVERIFY(!model().playbackSession());
  }

  void ctrlZUndoesWithoutZooming() {
    model().shuffleSeed();
    model().setFitZoom(0.5);
    model().setZoom(3);
    QWidget* target = content().preview();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(model().recipe().seed, 1337u);
    QCOMPARE(model().zoom(), 3.0);
  }

  // ---- Keys with a video ----

  void arrowsStepOneFramePerPressAndRepeat() {
    openMovie("steps.mp4", 320, 180, 25, 2, 10);
    if (QTest::currentTestFailed()) return;
    QVERIFY(waitForFrame(0));
    QWidget* target = content().preview();
    target->setFocus();
    struct Row {
      int key;
      bool press, repeat;
      Qt::KeyboardModifiers modifiers;
      std::int64_t playhead;
    };
    const Row rows[] = {
        {Qt::Key_Left, true, false, Qt::NoModifier, 0},  // clamped at the first frame
        {Qt::Key_Right, true, false, Qt::NoModifier, 1},
        {Qt::Key_Right, true, true, Qt::NoModifier, 2},  // every auto-repeat steps
        {Qt::Key_Right, true, true, Qt::ShiftModifier, 3},
        {Qt::Key_Right, true, true, Qt::ControlModifier, 4},
        {Qt::Key_Right, false, false, Qt::NoModifier, 4},  // the release does nothing
        {Qt::Key_Left, true, false, Qt::AltModifier, 3},
        {Qt::Key_Left, true, true, Qt::NoModifier, 2},
        {Qt::Key_Left, false, true, Qt::NoModifier, 2},
        {Qt::Key_Left, false, false, Qt::NoModifier, 2},
    };
    for (const Row& row : rows) {
      sendKey(target, row.key, row.press, row.repeat, row.modifiers);
      const QByteArray where = QByteArray::number(row.key, 16) + (row.press ? " down" : " up") +
                               (row.repeat ? " repeat" : "");
      QVERIFY2(model().playhead() == row.playhead, where.constData());
      QVERIFY2(waitForFrame(row.playhead), where.constData());
    }
    // Holding Right past the end stays on the last frame.
    for (int i = 0; i < 12; ++i) sendKey(target, Qt::Key_Right, true, i > 0);
    sendKey(target, Qt::Key_Right, false);
    QCOMPARE(model().playhead(), std::int64_t(9));
    QVERIFY(waitForFrame(9));
    QVERIFY(!model().playbackSession());
  }

  // While a sheet or the alert is up, its keys are its own: the window neither plays, steps,
  // compares, zooms nor undoes, whichever window has the focus; once it closes the window's
  // keys act again.
  void sheetsOwnTheKeys_data() {
    QTest::addColumn<int>("sheet");
    QTest::newRow("export") << 0;
    QTest::newRow("settings") << 1;
    QTest::newRow("progress") << 2;
    QTest::newRow("alert") << 3;
  }
  void sheetsOwnTheKeys() {
    QFETCH(int, sheet);
    openMovie("keys.mp4", 320, 180, 25, 2, 10);
    if (QTest::currentTestFailed()) return;
    QVERIFY(waitForFrame(0));
    QVERIFY(spinUntil([&] { return model().audioPreviewAvailable(); }));
    model().seek(4);
    QVERIFY(waitForFrame(4));
    model().shuffleSeed();  // something to undo
    const std::uint32_t seed = model().recipe().seed;
    model().setFitZoom(0.5);
    model().setZoom(3);

    const std::function<QWidget*()> shown[] = {
        [&] { return static_cast<QWidget*>(content().exportSheet()); },
        [&] { return static_cast<QWidget*>(content().settingsSheet()); },
        [&] { return static_cast<QWidget*>(content().progressSheet()); },
        [&] { return static_cast<QWidget*>(content().alert()); },
    };
    switch (sheet) {
      case 0: model().setExportSheetVisible(true); break;
      case 1: model().setSettingsVisible(true); break;
      case 2: model().setExportProgress(app::ExportProgress{0.1, 1, 10, 5}); break;
      default: model().setErrorMessage(QString("The file is damaged.")); break;
    }
    QVERIFY(spinUntil([&] { return shown[sheet]() != nullptr; }, 5000));
    QWidget* up = shown[sheet]();
    QVERIFY(QTest::qWaitForWindowActive(up));

    // Keys as the platform delivers them: to the focus widget of the active window, the
    // sheet; and for the export's progress sheet, which leaves the window free, to the
    // window as well once it is clicked active.
    const auto tryTheWindowKeys = [&] {
      // Space last: a dialog may take it as the press of its focused button.
      for (int key : {int(Qt::Key_Right), int(Qt::Key_Left), int(Qt::Key_B), int(Qt::Key_Z),
                      int(Qt::Key_Space)}) {
        QTest::keyPress(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key));
        turn();
        QVERIFY2(!model().holdingOriginal(), qPrintable(QKeySequence(key).toString()));
        QTest::keyRelease(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key));
        turn();
        if (key == Qt::Key_Right) {
          QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z, Qt::ControlModifier);
          turn();
        }
      }
      QVERIFY(!model().playbackSession());
      QCOMPARE(model().playhead(), std::int64_t(4));
      QCOMPARE(model().zoom(), 3.0);
      QCOMPARE(model().recipe().seed, seed);
    };
    tryTheWindowKeys();
    if (sheet == 2 && shown[sheet]()) {
      window_->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(window_.get()));
      tryTheWindowKeys();
    }

    // Closed, the window's keys act again.
    switch (sheet) {
      case 0: model().setExportSheetVisible(false); break;
      case 1: model().setSettingsVisible(false); break;
      case 2: model().setExportProgress(std::nullopt); break;
      default: model().setErrorMessage(std::nullopt); break;
    }
    QVERIFY(spinUntil([&] { return shown[sheet]() == nullptr; }, 5000));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(spinUntil([] { return !keysBelongToFocus(); }, 5000));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    QCOMPARE(model().playhead(), std::int64_t(5));
    model().setFitZoom(0.5);  // a render that came meanwhile fitted the picture anew
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z);
    QCOMPARE(model().zoom(), 0.5);
  }

  void spaceStartsAndStopsPlayback() {
    openMovie("play.mp4", 320, 180, 25, 2, 40);
    if (QTest::currentTestFailed()) return;
    QVERIFY(waitForFrame(0));
    // The sound preview clocks playback through the null output.
    QVERIFY(spinUntil([&] { return model().audioPreviewAvailable(); }));
    // A focused button takes Space as a click unless the window swallows it.
    QWidget* button = content().topBar()->compareButton();
    button->setFocus();

    sendKey(button, Qt::Key_Space, true);
    const std::shared_ptr<app::PlaybackSession> session = model().playbackSession();
    QVERIFY(session);
    sendKey(button, Qt::Key_Space, true, true);  // an auto-repeat toggles nothing
    sendKey(button, Qt::Key_Space, false, true);
    sendKey(button, Qt::Key_Space, true, true);
    sendKey(button, Qt::Key_Space, false);
    QCOMPARE(model().playbackSession(), session);
    QCOMPARE(model().compareMode(), app::CompareMode::off);
    // It plays: the playhead moves and the preview follows it.
    QVERIFY(spinUntil([&] { return model().playhead() >= 3; }));
    QVERIFY(spinUntil([&] {
      return kinoro::app::testing::readFrameNumber(model().processed()) >= 2;
    }));

    // An arrow while playing moves the playhead from where it is; playing goes on.
    const std::int64_t before = model().playhead();
    sendKey(button, Qt::Key_Left, true);
    QCOMPARE(model().playhead(), std::max<std::int64_t>(0, before - 1));
    QCOMPARE(model().playbackSession(), session);

    // Space with a modifier stops it, whatever the modifier.
    sendKey(button, Qt::Key_Space, true, false, Qt::ControlModifier);
    QVERIFY(!model().playbackSession());
    QVERIFY(session->stopped());
    sendKey(button, Qt::Key_Space, false, false, Qt::ControlModifier);
    QVERIFY(!model().playbackSession());
    QCOMPARE(model().compareMode(), app::CompareMode::off);

    // Paused, the playhead stays and an arrow steps from it to a shown frame.
    turn();
    const std::int64_t at = model().playhead();
    sendKey(button, Qt::Key_Right, true);
    const std::int64_t next = std::min<std::int64_t>(at + 1, 39);
    QCOMPARE(model().playhead(), next);
    QVERIFY(waitForFrame(next));

    // Space again starts a new run from there.
    sendKey(button, Qt::Key_Space, true);
    QVERIFY(model().playbackSession());
    QVERIFY(model().playbackSession() != session);
    sendKey(button, Qt::Key_Space, false);
    sendKey(button, Qt::Key_Space, true);
    QVERIFY(!model().playbackSession());
    QCOMPARE(model().compareMode(), app::CompareMode::off);
  }

  void typingInAFieldTriggersNothing() {
    // A field in the window's left column, as the preset browser's search field would be.
    auto* field = new QLineEdit(content().browserArea());
    field->setGeometry(10, 10, 200, 24);
    field->show();
    field->setFocus();
    QVERIFY(spinUntil([&] { return field->hasFocus(); }, 2000));
    model().setFitZoom(0.5);
    model().setZoom(3);
    QTest::keyClicks(field, "bz ");
    turn();
    QCOMPARE(field->text(), QString("bz "));
    QCOMPARE(model().zoom(), 3.0);
    QVERIFY(!model().holdingOriginal());

    // A B release with the field focused still ends a hold begun outside it.
    model().setHoldingOriginal(true);
    sendKey(field, Qt::Key_B, false);
    turn();
    QVERIFY(!model().holdingOriginal());
  }

  void keysInAFileListReachTheList() {
    // A dialog's list with the keyboard, as the open and save dialogs show the folder: its
    // letters find a file, its arrows move between files; none of them reach the window.
    openStill(400, 300);
    model().setFitZoom(0.5);
    model().setZoom(3);
    QDialog dialog(window_.get());
    auto* list = new QListWidget(&dialog);
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::LeftToRight);
    list->addItems({"alpha.png", "beta.png", "zed.png"});
    list->setCurrentRow(0);
    dialog.resize(400, 200);
    list->resize(400, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    list->setFocus();
    QVERIFY(spinUntil([&] { return list->hasFocus(); }, 2000));

    QTest::keyClick(list, Qt::Key_Z, Qt::NoModifier);
    turn();
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(model().zoom(), 3.0);
    QTest::qWait(QApplication::keyboardInputInterval() + 100);  // a new search, not "zb"
    QTest::keyClick(list, Qt::Key_B, Qt::NoModifier);
    turn();
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(!model().holdingOriginal());
    QTest::keyClick(list, Qt::Key_Right);
    QCOMPARE(list->currentRow(), 2);
    QTest::keyClick(list, Qt::Key_Left);
    QCOMPARE(list->currentRow(), 1);

    // Back in the window the keys act again.
    dialog.close();
    restFocusOnWindow(window_.get());
    turn();
    sendKey(content().preview(), Qt::Key_Z, true);
    QCOMPARE(model().zoom(), 0.5);
  }

  void clickNearAFieldKeepsEditingFartherEndsIt() {
    auto* field = new QLineEdit(content().browserArea());
    field->setGeometry(20, 20, 200, 24);
    auto* button = new QPushButton("x", content().browserArea());
    button->setGeometry(0, 100, 288, 200);
    field->show();
    button->show();
    button->setFocusPolicy(Qt::NoFocus);
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    field->setFocus();
    QVERIFY(spinUntil([&] { return field->hasFocus(); }, 2000));
    // The button reaches 5 points below the field: (field bottom 44) + 5 = 49 ... move the
    // button up so its top lies 5 points below the field.
    button->setGeometry(0, 44 + 5, 288, 20);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(100, 0));
    QVERIFY(field->hasFocus());
    QCOMPARE(clicks, 1);
    button->setGeometry(0, 44 + 9, 288, 20);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(100, 0));
    QVERIFY(!field->hasFocus());
    QCOMPARE(clicks, 2);
  }

  // ---- Alert and sheets ----

  void alertShowsTheErrorAndClearsIt() {
    model().setLanguage(app::Language::en);
    model().setErrorMessage(QString("The file is damaged."));
    QVERIFY(spinUntil([&] { return content().alert() != nullptr; }, 2000));
    QMessageBox* box = content().alert();
    QCOMPARE(box->text(), QString("Something went wrong"));
    QCOMPARE(box->informativeText(), QString("The file is damaged."));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons().first()->text(), QString("Got it"));
    // A new error replaces the shown one.
    model().setErrorMessage(QString("Second."));
    QCOMPARE(content().alert(), box);
    QCOMPARE(box->informativeText(), QString("Second."));
    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    QVERIFY(!model().errorMessage().has_value());
    QVERIFY(spinUntil([&] { return content().alert() == nullptr; }, 2000));
    // The alert comes back with the next error, in the current language.
    model().setLanguage(app::Language::ru);
    model().setErrorMessage(QString("again"));
    QVERIFY(spinUntil([&] { return content().alert() != nullptr; }, 2000));
    QCOMPARE(content().alert()->text(), QString::fromUtf8("Не получилось"));
    QCOMPARE(content().alert()->buttons().first()->text(), QString::fromUtf8("Понятно"));
    content().alert()->reject();
    QVERIFY(!model().errorMessage().has_value());
  }

  void sheetsFollowTheirFlagsAndWriteBack() {
    model().setSettingsVisible(true);
    QVERIFY(spinUntil([&] { return content().settingsSheet() != nullptr; }, 2000));
    QDialog* sheet = content().settingsSheet();
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QVERIFY(content().topBar()->settingsButton()->isEnabled());
    sheet->reject();  // Esc, the close button and the sheet's own buttons end here
    QVERIFY(!model().settingsVisible());
    QVERIFY(spinUntil([&] { return content().settingsSheet() == nullptr; }, 2000));

    model().setExportSheetVisible(true);
    QVERIFY(spinUntil([&] { return content().exportSheet() != nullptr; }, 2000));
    // The flag going off by itself closes the sheet.
    model().setExportSheetVisible(false);
    QVERIFY(content().exportSheet() == nullptr);

    // Dismissing the progress sheet leaves the progress to the export, which ends itself.
    app::ExportProgress progress;
    progress.framesTotal = 300;
    progress.framesDone = 30;
    progress.fraction = 0.1;
    model().setExportProgress(progress);
    QVERIFY(spinUntil([&] { return content().progressSheet() != nullptr; }, 2000));
    content().progressSheet()->reject();
    QVERIFY(model().exportProgress().has_value());
    QCOMPARE(model().exportProgress()->framesDone, 30);
    model().setExportProgress(std::nullopt);
    QVERIFY(content().progressSheet() == nullptr);
  }

  void dismissingTheProgressSheetCancelsARunningExport() {
    openMovie("export.mov", 320, 180, 25, 2, 20);
    if (QTest::currentTestFailed()) return;
    QVERIFY(waitForFrame(0));
    QVERIFY(spinUntil([&] { return model().audioPreviewAvailable(); }));
    // The export waits at its start until the sheet has been dismissed.
    auto held = std::make_shared<HeldVideo>(model().videoSource());
    const auto releaseOnExit = qScopeGuard([held] { held->release(); });
    model().setVideoSource(held);
    QTemporaryDir out;
    const QString destination = out.filePath("export-out.mp4");
    auto dialogs = std::make_shared<app::testing::FakeDialogs>();
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(destination));
    model().setDialogs(dialogs);
    auto viewer = std::make_shared<app::testing::FakeFileViewer>();
    model().setFileViewer(viewer);

    model().startPlayback();
    QVERIFY(model().playbackSession());
    model().exportVideo();
    QVERIFY(!model().playbackSession());  // an export stops playback
    const std::shared_ptr<app::VideoExporter> exporter = model().exporter();
    QVERIFY(exporter);
    QVERIFY(spinUntil([&] { return held->waiting() > 0; }));
    const std::optional<app::ExportProgress> progress = model().exportProgress();
    QCOMPARE(progress, std::optional(app::ExportProgress{0, 0, 20, 0}));
    QDialog* sheet = content().progressSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->isVisible());
    QVERIFY(!exporter->cancelled());

    sheet->reject();  // Esc, the close button and the sheet's own buttons end here
    QVERIFY(exporter->cancelled());
    QCOMPARE(model().exportProgress(), progress);  // the export clears it when it ends
    QCOMPARE(model().exporter(), exporter);
    QVERIFY(content().progressSheet() == nullptr);

    held->release();
    QVERIFY(spinUntil([&] { return !model().exporter() && !model().exportProgress(); }));
    // Cancelled: nothing written, nothing reported, nothing shown.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(!model().errorMessage().has_value());
    QVERIFY(content().alert() == nullptr);
    QVERIFY(content().progressSheet() == nullptr);
    turn();
    QVERIFY(viewer->shownFiles.empty());

    // The window goes on: Space plays and stops the video again.
    QWidget* target = content().preview();
    target->setFocus();
    sendKey(target, Qt::Key_Space, true);
    QVERIFY(model().playbackSession());
    sendKey(target, Qt::Key_Space, false);
    sendKey(target, Qt::Key_Space, true);
    QVERIFY(!model().playbackSession());
  }

  // Closing the window or Quit during an export asks first. "Keep exporting" changes
  // nothing; "Stop and quit" cancels the export and closes the window once it has ended,
  // with nothing written. The progress sheet leaves the window's close button working:
  // it is not modal, and the content under it takes no input meanwhile.
  void closingDuringAnExportAsksThenQuitsOnceItStopped() {
    openMovie("quit.mov", 320, 180, 25, 2, 20);
    if (QTest::currentTestFailed()) return;
    QVERIFY(waitForFrame(0));
    auto held = std::make_shared<HeldVideo>(model().videoSource());
    const auto releaseOnExit = qScopeGuard([held] { held->release(); });
    model().setVideoSource(held);
    QTemporaryDir out;
    auto dialogs = std::make_shared<app::testing::FakeDialogs>();
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(out.filePath("quit-out.mp4")));
    model().setDialogs(dialogs);
    model().exportVideo();
    const std::shared_ptr<app::VideoExporter> exporter = model().exporter();
    QVERIFY(exporter);
    QVERIFY(spinUntil([&] { return held->waiting() > 0; }));
    QVERIFY(spinUntil([&] { return content().progressSheet() != nullptr; }, 2000));
    QDialog* sheet = content().progressSheet();
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::NonModal);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!content().isEnabled());
    QVERIFY(!window_->openAction()->isEnabled());
    QVERIFY(!window_->undoAction()->isEnabled());
    QVERIFY(!window_->shuffleAction()->isEnabled());
    QVERIFY(window_->quitAction()->isEnabled());

    // The window's close button: the question, in the current language.
    QVERIFY(!window_->close());
    QVERIFY(window_->isVisible());
    QMessageBox* question = window_->quitQuestion();
    QVERIFY(question);
    QCOMPARE(question->text(), QString::fromUtf8("Экспорт ещё идёт"));
    QCOMPARE(question->informativeText(),
             QString::fromUtf8("Остановить экспорт и выйти? Файл не будет записан."));
    QCOMPARE(window_->stopAndQuitButton()->text(), QString::fromUtf8("Остановить и выйти"));
    QCOMPARE(window_->keepExportingButton()->text(), QString::fromUtf8("Продолжить экспорт"));
    QTest::mouseClick(window_->keepExportingButton(), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return window_->quitQuestion() == nullptr; }, 2000));
    QVERIFY(!exporter->cancelled());
    QVERIFY(window_->isVisible());

    // Ctrl+Q from the progress sheet asks the same, here in English.
    app::L::setCurrent(app::Language::en);
    model().setLanguage(app::Language::en);
    sheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(spinUntil([&] { return window_->quitQuestion() != nullptr; }, 2000));
    QCOMPARE(window_->quitQuestion()->text(), QString("The export is still running"));
    QCOMPARE(window_->quitQuestion()->informativeText(),
             QString("Stop the export and quit? The file will not be written."));
    QCOMPARE(window_->stopAndQuitButton()->text(), QString("Stop and quit"));
    QCOMPARE(window_->keepExportingButton()->text(), QString("Keep exporting"));
    QTest::mouseClick(window_->stopAndQuitButton(), Qt::LeftButton);
    QVERIFY(exporter->cancelled());
    // The window waits for the export to end.
    turn();
    QVERIFY(window_->isVisible());
    held->release();
    QVERIFY(spinUntil([&] { return !window_->isVisible(); }));
    QVERIFY(!model().exporter());
    QVERIFY(!model().exportProgress());
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QVERIFY(!model().errorMessage().has_value());
  }

  void themeChangeRebuildsAndKeepsSheetsOpen() {
    model().setSettingsVisible(true);
    QVERIFY(spinUntil([&] { return content().settingsSheet() != nullptr; }, 2000));
    // Watched through a guarded pointer: the new view may be allocated at the old one's
    // address, so comparing addresses cannot tell a rebuild.
    QPointer<ContentView> before = window_->content();
    QPointer<QDialog> oldSheet = content().settingsSheet();
    model().setThemeStyle(app::ThemeStyle::modern);
    QVERIFY(!before.isNull());  // on the next turn, not inside the change
    QCOMPARE(window_->content(), before.data());
    QVERIFY(spinUntil([&] { return before.isNull() && window_->content() != nullptr; }, 2000));
    QVERIFY(spinUntil([&] { return content().settingsSheet() != nullptr; }, 2000));
    QVERIFY(oldSheet.isNull());
    QVERIFY(model().settingsVisible());
    QCOMPARE(QApplication::palette().color(QPalette::Window), app::Palette::modern().panel);
    model().setThemeStyle(app::ThemeStyle::classic);
    QVERIFY(spinUntil([&] {
      return QApplication::palette().color(QPalette::Window) == app::Palette::classic().panel;
    }, 2000));
  }

  void scanLinesFollowTheSetting() {
    TopBar* top = content().topBar();
    ScanlineOverlay* lines = nullptr;
    for (QObject* child : top->children()) {
      if (auto* overlay = dynamic_cast<ScanlineOverlay*>(child)) lines = overlay;
    }
    QVERIFY(lines);
    QVERIFY(lines->enabledLines());
    model().setUiScanlines(false);
    QVERIFY(!lines->enabledLines());
    model().setUiScanlines(true);
    QVERIFY(lines->enabledLines());
  }

  void commandLineOpensTheFirstNonOption() {
    writePicture(dir_.filePath("a.png"), 64, 48);
    const QString existing = dir_.filePath("a.png");
    // A missing file first: nothing opens, not even the existing file after it.
    commands::openFromCommandLine(model(), {"kinoro", dir_.filePath("missing.png"), existing},
                                  dir_.path());
    turn();
    QVERIFY(!model().source());
    commands::openFromCommandLine(model(), {"kinoro", "-x", existing}, "/");
    QVERIFY(!model().source());  // once the event loop turns
    QVERIFY(spinUntil([&] { return model().source() != nullptr; }, 5000));
    QCOMPARE(model().source()->url().toLocalFile(), existing);
  }

  void dropOfSeveralFilesOpensTheFirst() {
    writePicture(dir_.filePath("first.png"), 40, 30);
    writePicture(dir_.filePath("second.png"), 80, 60);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(dir_.filePath("first.png")),
                   QUrl::fromLocalFile(dir_.filePath("second.png"))});
    const QPointF at(600, 400);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(spinUntil([&] { return model().source() != nullptr; }, 5000));
    QCOMPARE(model().source()->url().toLocalFile(), dir_.filePath("first.png"));
    QCOMPARE(model().source()->width(), 40);
    delete mime;
  }

  void openCommandAndResetEverything() {
    writePicture(dir_.filePath("menu.png"), 50, 40);
    auto dialogs = std::make_shared<app::testing::FakeDialogs>();
    dialogs->openAnswers.push_back(QUrl::fromLocalFile(dir_.filePath("menu.png")));
    model().setDialogs(dialogs);
    window_->openAction()->trigger();
    QCOMPARE(dialogs->openRequests.size(), std::size_t(1));
    QVERIFY(spinUntil([&] { return model().source() != nullptr; }, 5000));
    QVERIFY(window_->exportAction()->isEnabled());

    // Reset everything: the neutral recipe as a preset, one undo step.
    model().shuffleSeed();
    const app::Recipe shuffled = model().recipe();
    const std::size_t depth = model().undoDepth();
    window_->resetAction()->trigger();
    QCOMPARE(model().undoDepth(), depth + 1);
    QCOMPARE(model().recipe().seed, app::Recipe::neutral().seed);
    QVERIFY(!(model().recipe() == shuffled));
    window_->undoAction()->trigger();
    QVERIFY(model().recipe() == shuffled);
  }

  void dropOpensOnlyTheFirstFile() {
    const QList<QUrl> urls = {QUrl::fromLocalFile("/a/first.png"),
                              QUrl::fromLocalFile("/b/second.png")};
    QCOMPARE(MainWindow::firstDroppedFile(urls), std::optional<QUrl>(urls.first()));
    QCOMPARE(MainWindow::firstDroppedFile({QUrl("https://example.com/x.png")}), std::nullopt);
    QCOMPARE(MainWindow::firstDroppedFile({}), std::nullopt);
  }

  // ---- Preview ----

  void previewFitsAndFollowsResize() {
    openStill(1000, 500);
    PreviewView* preview = content().preview();
    const std::optional<double> fit =
        fitZoomFor(QSizeF(preview->size()), model().processed().size());
    QVERIFY(fit);
    QCOMPARE(model().fitZoom(), *fit);
    QCOMPARE(model().zoom(), *fit);
    window_->resize(1500, 900);
    QVERIFY(spinUntil([&] { return preview->width() > 500; }, 2000));
    turn();
    QCOMPARE(model().fitZoom(), *fitZoomFor(QSizeF(preview->size()), model().processed().size()));
    QCOMPARE(model().zoom(), model().fitZoom());
  }

  void previewWheelDragAndDoubleClick() {
    openStill(400, 300);
    PreviewView* preview = content().preview();
    const double start = model().zoom();
    const QPointF centre = QRectF(preview->rect()).center();
    // A line wheel step zooms by exp(0.06) about the centre.
    QWheelEvent line(centre, preview->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(preview, &line);
    QVERIFY(std::abs(model().zoom() - start * std::exp(0.06)) < 1e-9);
    QWheelEvent precise(centre, preview->mapToGlobal(centre), QPoint(0, 25), QPoint(0, 75),
                        Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(preview, &precise);
    QVERIFY(std::abs(model().zoom() - start * std::exp(0.06) * std::exp(0.1)) < 1e-9);

    // A left drag pans only after 10 points and counts from the current offset.
    model().setOffset(QSizeF(5, 5));
    const QPoint p0 = preview->canvasRect().center().toPoint();
    QTest::mousePress(preview, Qt::LeftButton, {}, p0);
    QTest::mouseMove(preview, p0 + QPoint(6, 0));
    QCOMPARE(model().offset(), QSizeF(5, 5));
    QTest::mouseMove(preview, p0 + QPoint(30, 4));
    QCOMPARE(model().offset(), QSizeF(35, 9));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, p0 + QPoint(30, 4));

    // Double click: from away-from-fit to fit, then to 100 %.
    const QPoint c = preview->canvasRect().center().toPoint();
    QTest::mouseDClick(preview, Qt::LeftButton, {}, c);
    QCOMPARE(model().zoom(), model().fitZoom());
    QCOMPARE(model().offset(), QSizeF(0, 0));
    QTest::mouseDClick(preview, Qt::LeftButton, {}, preview->canvasRect().center().toPoint());
    QCOMPARE(model().zoom(), 1.0);
  }

  void previewMiddleDragAndPinch() {
    openStill(400, 300);
    PreviewView* preview = content().preview();
    model().setOffset(QSizeF(3, 3));
    const QPoint p0(40, 40);  // anywhere in the preview, also off the picture
    QTest::mousePress(preview, Qt::MiddleButton, {}, p0);
    QMouseEvent move(QEvent::MouseMove, QPointF(p0 + QPoint(7, -2)),
                     preview->mapToGlobal(QPointF(p0 + QPoint(7, -2))), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &move);
    QTest::mouseRelease(preview, Qt::MiddleButton, {}, p0 + QPoint(7, -2));
    QCOMPARE(model().offset(), QSizeF(10, 1));

    // A pinch scales from the zoom at its start; the offset stays.
    model().setZoom(2);
    const QPointF at = preview->canvasRect().center();
    auto gesture = [&](Qt::NativeGestureType type, double value) {
      QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                            preview->mapToGlobal(at), value, QPointF(), 0);
      QApplication::sendEvent(preview, &e);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.25);
    QCOMPARE(model().zoom(), 2.5);
    gesture(Qt::ZoomNativeGesture, -0.2);  // 1.25 × 0.8 = 1
    QCOMPARE(model().zoom(), 2.0);
    gesture(Qt::ZoomNativeGesture, 1.0);
    gesture(Qt::EndNativeGesture, 0);
    QCOMPARE(model().zoom(), 4.0);
    QCOMPARE(model().offset(), QSizeF(10, 1));
  }

  void previewSplitHandle() {
    openStill(400, 300);
    model().setCompareMode(app::CompareMode::split);
    PreviewView* preview = content().preview();
    const auto handle = preview->splitHandleCentre();
    QVERIFY(handle);
    const QRectF canvas = preview->canvasRect();
    const QPoint h = handle->toPoint();
    QTest::mousePress(preview, Qt::LeftButton, {}, h);
    QTest::mouseMove(preview, h + QPoint(-8, 0));
    QCOMPARE(model().splitPosition(), 0.5);  // under 10 points: nothing
    QTest::mouseMove(preview, QPoint(static_cast<int>(canvas.left() + canvas.width() / 4),
                                     h.y()));
    QVERIFY(std::abs(model().splitPosition() - 0.25) < 0.01);
    QTest::mouseMove(preview, QPoint(static_cast<int>(canvas.left()) - 40, h.y()));
    QCOMPARE(model().splitPosition(), 0.0);
    QTest::mouseMove(preview, QPoint(static_cast<int>(canvas.right()) + 40, h.y()));
    QCOMPARE(model().splitPosition(), 1.0);
    QTest::mouseRelease(preview, Qt::LeftButton, {}, h);
  }

  void previewPixels() {
    // Hard pixels above zoom 2, smoothing at 2: a picture black on the left, white on the
    // right.
    QImage two(20, 10, QImage::Format_RGBA8888);
    two.fill(Qt::black);
    for (int y = 0; y < 10; ++y)
      for (int x = 10; x < 20; ++x) two.setPixelColor(x, y, Qt::white);
    PreviewView preview(model());
    preview.resize(200, 200);
    model().setProcessed(two);
    auto grabAt = [&](double zoom) {
      model().setZoom(zoom);
      model().setOffset(QSizeF(0, 0));
      return preview.grab().toImage();
    };
    // Sample just left of the seam (x = 100) on the picture's middle row.
    const QImage at2 = grabAt(2);
    const QImage at3 = grabAt(3);
    const QColor soft = at2.pixelColor(99, 100);
    const QColor hard = at3.pixelColor(99, 100);
    QVERIFY2(soft.red() > 10 && soft.red() < 245, qPrintable(QString::number(soft.red())));
    QCOMPARE(hard.red(), 0);

    // The checkerboard behind a transparent picture: (42, 42, 46) and (35, 35, 39) squares.
    QImage clear(64, 64, QImage::Format_RGBA8888);
    clear.fill(Qt::transparent);
    model().setProcessed(clear);
    model().setZoom(1);
    const QImage board = preview.grab().toImage();
    const QRectF c = preview.canvasRect();
    const QPoint first = (c.topLeft() + QPointF(12, 4)).toPoint();    // square (0, 1): dark
    const QPoint second = (c.topLeft() + QPointF(20, 4)).toPoint();   // square (0, 2): light
    QCOMPARE(board.pixelColor(first), QColor(35, 35, 39));
    QCOMPARE(board.pixelColor(second), QColor(42, 42, 46));

    // The badge while the original shows, not in split mode.
    QImage white(200, 100, QImage::Format_RGBA8888);
    white.fill(Qt::white);
    model().setProcessed(white);
    model().setOriginal(white);
    model().setZoom(1);
    // Inside the capsule's left end, before its text: black at 60 % over white.
    const QPoint badge = (preview.layoutRect().topLeft() + QPointF(18, 22)).toPoint();
    const QColor without = preview.grab().toImage().pixelColor(badge);
    model().setCompareMode(app::CompareMode::original);
    const QColor with = preview.grab().toImage().pixelColor(badge);
    QCOMPARE(without, QColor(Qt::white));
    QVERIFY2(std::abs(with.red() - 102) <= 2, qPrintable(QString::number(with.red())));
    model().setCompareMode(app::CompareMode::split);
    QCOMPARE(preview.grab().toImage().pixelColor(badge), without);
    model().setCompareMode(app::CompareMode::off);
  }

  void theOriginalShowsInTheProcessedPicturesBox() {
    // Playback renders only the original while it shows, at its own smaller size; the
    // picture keeps the box of the processed one, where the fit was measured.
    PreviewView preview(model());
    preview.resize(400, 300);
    QImage processed(240, 120, QImage::Format_RGBA8888);
    processed.fill(Qt::white);
    QImage smaller(160, 80, QImage::Format_RGBA8888);
    smaller.fill(Qt::black);
    model().setProcessed(processed);
    model().setOriginal(processed);
    model().setZoom(1.5);
    model().setOffset(QSizeF(0, 0));
    const QRectF box = preview.canvasRect();
    model().setOriginal(smaller);
    for (const auto mode : {app::CompareMode::off, app::CompareMode::original,
                            app::CompareMode::split}) {
      model().setCompareMode(mode);
      QCOMPARE(preview.canvasRect(), box);
    }
    // The smaller original fills the whole box: black at its corner, inside the outline.
    model().setCompareMode(app::CompareMode::original);
    const QImage shown = preview.grab().toImage();
    QCOMPARE(shown.pixelColor((box.bottomRight() - QPointF(8, 8)).toPoint()), QColor(Qt::black));
    model().setCompareMode(app::CompareMode::off);
  }
};

QTEST_MAIN(WindowTest)
#include "window_qtest.moc"
