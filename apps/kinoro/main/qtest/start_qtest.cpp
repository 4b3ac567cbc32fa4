// The application window as the executable builds it (preset browser, Inspector, sheets),
// as a user meets it: where the keys go when it opens, after the search field was used and
// after a sheet closed, and a second start of the application handing its file to this
// window. Real key and mouse events on the offscreen platform, routed the way the platform
// routes them (to the focus widget of the active window).
#include "kinoro/main/app_icon.h"
#include "kinoro/main/areas.h"
#include "kinoro/main/hand_off.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/audio_output.h"
#include "kinoro/app/language.h"
#include "kinoro/app/qt_dialogs.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/app/testing/fake_dialogs.h"
#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/app/testing/style_rows.h"
#include "kinoro/app/testing/test_media.h"
#include "kinoro/app/video_source.h"
#include "kinoro/views/panels/export_sheets.h"
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/panels/settings_sheet.h"
#include "kinoro/views/window/bars.h"
#include "kinoro/views/window/content_view.h"
#include "kinoro/views/window/key_monitor.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/preview_view.h"
#include "kinoro/views/window/window_rules.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace app = kinoro::app;
namespace views = kinoro::views;
using app::testing::spinUntil;

class StartTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<app::AppModel> model_;
  std::unique_ptr<views::MainWindow> window_;

  app::AppModel& model() { return *model_; }
  views::panels::PresetBrowser* browser() {
    return window_->findChild<views::panels::PresetBrowser*>();
  }
  QLineEdit* search() { return browser()->searchField(); }

  // A key as the platform delivers it: to the focus widget of the active window.
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyPress(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key), modifiers);
  }
  static void release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyRelease(static_cast<QWidget*>(nullptr), static_cast<Qt::Key>(key), modifiers);
  }
  static void type(const QString& text) { QTest::keyClicks(static_cast<QWidget*>(nullptr), text); }

  static QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

  // The sheet lies inside the window's own area, and so do its title and every button.
  void checkInsideTheWindow(QDialog* sheet, const QList<QWidget*>& parts) {
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    const QRect window = window_->geometry();
    QVERIFY2(window.contains(sheet->frameGeometry()),
             qPrintable(QString("%1 %2,%3 %4x%5 outside the window %6x%7")
                            .arg(sheet->metaObject()->className())
                            .arg(sheet->frameGeometry().x())
                            .arg(sheet->frameGeometry().y())
                            .arg(sheet->frameGeometry().width())
                            .arg(sheet->frameGeometry().height())
                            .arg(window.width())
                            .arg(window.height())));
    for (QWidget* part : parts) {
      QVERIFY(part);
      QVERIFY(part->isVisible());
      QVERIFY2(sheet->geometry().contains(onScreen(part)) && window.contains(onScreen(part)),
               qPrintable(part->metaObject()->className()));
    }
  }

  template <class Sheet>
  Sheet* waitForSheet(QDialog* (views::ContentView::*which)() const) {
    views::ContentView* content = window_->content();
    if (!spinUntil([&] { return (content->*which)() != nullptr; }, 5000)) return nullptr;
    return qobject_cast<Sheet*>((content->*which)());
  }

  static QLabel* titleOf(QDialog* sheet) {
    auto* frame = sheet->findChild<views::panels::SheetFrame*>();
    return frame ? frame->title() : nullptr;
  }

  // Writes a movie `width` × `height` of `frames` frames with stereo sound, opens it and
  // waits for its preview.
  void openMovie(const QString& name, int width, int height, int frames) {
    app::testing::MoviePlan plan;
    plan.width = width;
    plan.height = height;
    plan.frames = frames;
    plan.keyframeInterval = 5;
    plan.audioChannels = 2;
    const QString source = dir_.filePath(name);
    QCOMPARE(app::testing::writeMovie(source, plan), QString());
    model().openVideo(QUrl::fromLocalFile(source));
    QVERIFY(spinUntil([&] { return model().videoSource() != nullptr; }, 10000));
    QVERIFY(spinUntil([&] { return !model().processed().isNull() && !model().isRendering(); },
                      10000));
  }

  // Holding B shows the original while it is down, and the window's keys work.
  void checkWindowKeysWork() {
    QVERIFY(!views::keysBelongToFocus());
    const QString before = search()->text();
    press(Qt::Key_B);
    QVERIFY(spinUntil([&] { return model().holdingOriginal(); }, 2000));
    press(Qt::Key_B);  // the platform's repeat comes as presses too
    release(Qt::Key_B);
    QVERIFY(spinUntil([&] { return !model().holdingOriginal(); }, 2000));
    model().setFitZoom(0.5);
    model().setZoom(3);
    press(Qt::Key_Z);
    release(Qt::Key_Z);
    QCOMPARE(model().zoom(), 0.5);
    press(Qt::Key_Space);
    release(Qt::Key_Space);
    QCOMPARE(search()->text(), before);
    QCOMPARE(model().searchText(), before);
  }

 private slots:
  void init() {
    app::L::setCurrent(app::Language::en);
    QFile::remove(dir_.filePath("settings.ini"));
    model_ = std::make_unique<app::AppModel>(
        std::make_shared<app::SettingsStore>(dir_.filePath("settings.ini")));
    model_->setAudioOutputFactory([] { return app::makeNullAudioOutput(); });
    window_ = std::make_unique<views::MainWindow>(*model_, kinoro::windowAreas());
    window_->resize(1320, 860);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(browser());
    QVERIFY(search());
  }

  void cleanup() {
    window_.reset();
    model_.reset();
  }

  void atStartTheKeysBelongToTheWindow() {
    QCOMPARE(QApplication::focusWidget(), window_.get());
    QVERIFY(!search()->hasFocus());
    checkWindowKeysWork();
    // Nothing typed reached the list either.
    QVERIFY(!browser()->nothingFoundShown());
  }

  void theSearchTakesKeysOnceClickedAndGivesThemBack() {
    QTest::mouseClick(search(), Qt::LeftButton);
    QVERIFY(search()->hasFocus());
    type("bz ");
    QCOMPARE(model().searchText(), QString("bz "));
    QVERIFY(!model().holdingOriginal());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    QVERIFY(!search()->hasFocus());
    QCOMPARE(QApplication::focusWidget(), window_.get());
    QCOMPARE(model().searchText(), QString("bz "));
    checkWindowKeysWork();

    // Return ends the typing the same way.
    QTest::mouseClick(search(), Qt::LeftButton);
    QVERIFY(search()->hasFocus());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), window_.get());
  }

  void theFindShortcutFocusesTheSearch() {
    model().setSearchText("tape");
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search()->hasFocus());
    // The old text is selected: typing replaces it.
    type("film");
    QCOMPARE(model().searchText(), QString("film"));
  }

  void tabbingNeverLandsInTheSearch() {
    // The field is reached by a click or the shortcut only, never by moving the focus.
    QCOMPARE(search()->focusPolicy(), Qt::ClickFocus);
  }

  void afterASheetTheKeysBelongToTheWindowAgain() {
    // The user typed a search, then opened the settings with the field still focused.
    QTest::mouseClick(search(), Qt::LeftButton);
    QVERIFY(search()->hasFocus());
    model().setSettingsVisible(true);
    auto* content = window_->content();
    QVERIFY(spinUntil([&] { return content->settingsSheet() != nullptr; }, 5000));
    QDialog* sheet = content->settingsSheet();
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    sheet->reject();
    QVERIFY(spinUntil([&] { return !model().settingsVisible(); }, 5000));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(spinUntil([&] { return QApplication::focusWidget() == window_.get(); }, 2000));
    checkWindowKeysWork();

    // The alert too.
    QTest::mouseClick(search(), Qt::LeftButton);
    model().setErrorMessage(QString("The file is damaged."));
    QVERIFY(spinUntil([&] { return content->alert() != nullptr; }, 5000));
    content->alert()->reject();
    QVERIFY(spinUntil([&] { return !model().errorMessage(); }, 5000));
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(spinUntil([&] { return QApplication::focusWidget() == window_.get(); }, 2000));
  }

  // The executable started a second time with a picture, from the picture's folder and
  // with a relative name, while this window runs: it hands the file over and ends, and this
  // window opens the picture and comes to the front.
  void aSecondStartHandsItsFileToTheRunningWindow() {
    QTemporaryDir runtime;  // the user's runtime folder, only its owner may enter
    const QByteArray keep = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", keep); });
    app::SingleInstance instance(app::SingleInstance::defaultSocketPath());
    QCOMPARE(instance.start({}), app::SingleInstance::Start::first);
    kinoro::followLaterStarts(instance, model(), *window_);

    QImage picture(96, 64, QImage::Format_RGBA8888);
    picture.fill(QColor(40, 90, 160));
    QVERIFY(picture.save(dir_.filePath("holiday.png")));
    // Another window has the focus meanwhile.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    QProcess later;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    later.setProcessEnvironment(env);
    later.setWorkingDirectory(dir_.path());
    later.start(QStringLiteral(KINORO_EXECUTABLE), {"--verbose", "holiday.png"});
    QVERIFY(later.waitForStarted(10000));
    QVERIFY(spinUntil([&] { return later.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);

    QVERIFY(spinUntil([&] { return model().source() != nullptr; }, 10000));
    QCOMPARE(model().source()->width(), std::int64_t(96));
    QVERIFY(spinUntil([&] { return window_->isActiveWindow(); }, 5000));
    // It made no window of its own and left no settings behind.
    QVERIFY(!QFile::exists(dir_.filePath("config/Kinoro/settings.ini")));

    // A start with nothing to open only brings the window to the front.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    later.setWorkingDirectory(runtime.path());
    later.start(QStringLiteral(KINORO_EXECUTABLE), {});
    QVERIFY(later.waitForStarted(10000));
    QVERIFY(spinUntil([&] { return later.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(later.exitCode(), 0);
    QVERIFY(spinUntil([&] { return window_->isActiveWindow(); }, 5000));
  }

  // The window at its smallest, as it comes up on a laptop screen 768 pixels high: every
  // sheet keeps its title and buttons inside the window, its content scrolling between them.
  void everySheetFitsTheSmallestWindow_data() { app::testing::addStyleRows(); }
  void everySheetFitsTheSmallestWindow() {
    QFETCH(int, language);
    QFETCH(int, theme);
    model().setLanguage(static_cast<app::Language>(language));
    // The theme builds the window's content anew on the next turn.
    QPointer<views::ContentView> before = window_->content();
    model().setThemeStyle(static_cast<app::ThemeStyle>(theme));
    QVERIFY(spinUntil([&] { return before.isNull(); }, 5000));
    window_->resize(1, 1);  // held at its minimum
    // The three columns' least widths and the least height: 1048 × 660.
    QVERIFY(spinUntil([&] { return window_->content()->size() == QSize(1048, 660); }, 5000));
    // A long video with sound, so the export sheet has its summary and estimate too.
    model().setVideoSource(std::make_shared<app::testing::FakeVideoMedia>(
        QSize(3840, 2160), 29.97, 90000, true));

    model().setExportTarget(app::ExportTarget::custom);
    model().setExportSheetVisible(true);
    auto* exporting = waitForSheet<views::panels::VideoExportSheet>(&views::ContentView::exportSheet);
    QVERIFY(exporting);
    checkInsideTheWindow(exporting,
                         {titleOf(exporting), exporting->cancelButton(), exporting->chooseButton()});
    // Too tall for the window: the content scrolls, down to the last codec.
    QPointer<QScrollArea> scroll = exporting->findChild<QScrollArea*>();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    scroll->ensureWidgetVisible(exporting->codecRows().back());
    QVERIFY(onScreen(scroll->viewport()).contains(onScreen(exporting->codecRows().back())));
    exporting->reject();
    QVERIFY(spinUntil([&] { return !model().exportSheetVisible(); }, 5000));

    model().setSettingsVisible(true);
    auto* settings = waitForSheet<views::panels::SettingsSheet>(&views::ContentView::settingsSheet);
    QVERIFY(settings);
    checkInsideTheWindow(settings, {titleOf(settings), settings->doneButton()});
    settings->reject();
    QVERIFY(spinUntil([&] { return !model().settingsVisible(); }, 5000));

    browser()->openNamingSheet();
    views::panels::NamingSheet* naming = browser()->namingSheet();
    QVERIFY(naming);
    checkInsideTheWindow(naming, {titleOf(naming), naming->note(), naming->saveButton(),
                                  naming->cancelButton()});
    naming->reject();
    QVERIFY(spinUntil([&] { return browser()->namingSheet() == nullptr; }, 5000));

    // The still export's save panel, Qt's own.
    app::SaveRequest request;
    request.types = {app::FileType::png, app::FileType::jpeg};
    request.proposedName = QStringLiteral("holiday-kinoro.png");
    request.message = QStringLiteral("Save the processed image");
    const auto panel = app::QtDialogs::buildSaveDialog(request, window_.get());
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setDirectory(dir_.path());
    panel->open();
    QList<QWidget*> buttons;
    for (QAbstractButton* b : panel->findChild<QDialogButtonBox*>()->buttons()) buttons << b;
    checkInsideTheWindow(panel.get(), buttons);
    panel->reject();
  }

  void escapeClosesEverySheet() {
    const auto escape = [] { QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape); };
    model().setVideoSource(
        std::make_shared<app::testing::FakeVideoMedia>(QSize(640, 360), 25, 250));
    // With the keys in the bit rate field too.
    model().setExportTarget(app::ExportTarget::custom);
    model().setExportSheetVisible(true);
    auto* exporting = waitForSheet<views::panels::VideoExportSheet>(&views::ContentView::exportSheet);
    QVERIFY(exporting);
    exporting->activateWindow();
    QVERIFY(spinUntil([&] { return QApplication::activeWindow() == exporting; }, 5000));
    QTest::mouseClick(exporting->megabitsField(), Qt::LeftButton);
    QVERIFY(exporting->megabitsField()->hasFocus());
    escape();
    QVERIFY(spinUntil([&] { return !model().exportSheetVisible(); }, 5000));

    model().setSettingsVisible(true);
    auto* settings = waitForSheet<views::panels::SettingsSheet>(&views::ContentView::settingsSheet);
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowActive(settings));
    escape();
    QVERIFY(spinUntil([&] { return !model().settingsVisible(); }, 5000));

    browser()->openNamingSheet();
    QVERIFY(browser()->namingSheet());
    QVERIFY(QTest::qWaitForWindowActive(browser()->namingSheet()));
    escape();
    QVERIFY(spinUntil([&] { return browser()->namingSheet() == nullptr; }, 5000));
    QVERIFY(model().userPresets().empty());
  }

  // Tab goes through a sheet in the order it reads: the targets, the custom fields, the
  // codecs, then the buttons, and round again.
  void tabGoesThroughTheExportSheetInReadingOrder() {
    model().setExportTarget(app::ExportTarget::custom);
    model().setExportSheetVisible(true);
    auto* exporting = waitForSheet<views::panels::VideoExportSheet>(&views::ContentView::exportSheet);
    QVERIFY(exporting);
    QVERIFY(QTest::qWaitForWindowActive(exporting));
    QList<QWidget*> expected;
    for (QWidget* row : exporting->targetRows()) expected << row;
    expected << exporting->longSideField() << exporting->megabitsField();
    for (QWidget* row : exporting->codecRows()) expected << row;
    expected << exporting->cancelButton() << exporting->chooseButton();
    exporting->activateWindow();
    QVERIFY(spinUntil([&] { return QApplication::activeWindow() == exporting; }, 5000));
    exporting->targetRows().front()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> seen{QApplication::focusWidget()};
    for (qsizetype i = 1; i <= expected.size(); ++i) {
      QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
      seen << QApplication::focusWidget();
    }
    QCOMPARE(seen.mid(0, expected.size()), expected);
    QCOMPARE(seen.back(), expected.front());
    // A row with the keys shows it.
    QVERIFY(views::showsKeyboardFocus(exporting->targetRows().front()));
    exporting->reject();
    QVERIFY(spinUntil([&] { return !model().exportSheetVisible(); }, 5000));
  }

  // A keyboard user sets up a video export and writes it: Tab reaches each choice, Space
  // picks it, typing fills the custom size and Return goes on, as in any dialog. The video
  // behind the sheet neither plays nor steps meanwhile.
  void theExportSheetIsDrivenByKeysToAWrittenFile() {
    openMovie("keys.mp4", 320, 180, 12);
    if (QTest::currentTestFailed()) return;
    const QString written = dir_.filePath("keys-written.mov");
    auto dialogs = std::make_shared<app::testing::FakeDialogs>();
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(written));
    model().setDialogs(dialogs);
    bool played = false;
    connect(&model(), &app::AppModel::playbackSessionChanged, this,
            [&] { played = played || model().playbackSession() != nullptr; });
    const std::int64_t playhead = model().playhead();

    QTest::mouseClick(window_->content()->topBar()->exportButton(), Qt::LeftButton);
    auto* sheet = waitForSheet<views::panels::VideoExportSheet>(&views::ContentView::exportSheet);
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowActive(sheet));
    const auto focusedName = [] {
      QWidget* focus = QApplication::focusWidget();
      return focus ? focus->objectName() : QString();
    };
    // Tab to a control by its name; Tab goes round the sheet.
    const auto tabTo = [&](const QString& name) {
      for (int i = 0; i < 30 && focusedName() != name; ++i) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
      }
      return focusedName() == name;
    };
    QVERIFY(tabTo("target-custom"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space);
    QVERIFY(spinUntil([&] { return model().exportTarget() == app::ExportTarget::custom; }, 2000));
    QVERIFY(spinUntil([&] { return sheet->longSideField() != nullptr; }, 2000));
    QCOMPARE(focusedName(), QString("target-custom"));  // the rebuilt sheet keeps the place
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
    QCOMPARE(focusedName(), QString("long-side"));
    type("160");
    QVERIFY(tabTo("codec-proRes422"));
    QCOMPARE(model().exportLongSide(), std::int64_t(160));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space);
    QVERIFY(spinUntil([&] { return model().exportCodec() == app::ExportCodec::proRes422; }, 2000));
    // Return presses the default button from any choice: the sheet goes on to the file.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QVERIFY(spinUntil([&] { return !model().exportSheetVisible(); }, 2000));
    QCOMPARE(dialogs->saveRequests.size(), std::size_t(1));
    QVERIFY(spinUntil([&] { return !model().exportProgress() && !model().exporter(); }, 60000));
    QVERIFY2(!model().errorMessage(), qPrintable(model().errorMessage().value_or(QString())));

    QVERIFY(!played);
    QCOMPARE(model().playhead(), playhead);
    const std::shared_ptr<app::VideoSource> result =
        app::VideoSource::open(QUrl::fromLocalFile(written), 0);
    QVERIFY(result);
    QCOMPARE(result->size(), QSize(160, 90));
    QCOMPARE(result->frameCount(), std::int64_t(12));
  }

  // The picture behind a sheet keeps its scale: with a 1920 × 1080 video open in the window
  // of a first start on a laptop's screen, the preview draws the same picture at the same
  // size and place while the export sheet, the settings or an export's progress is up as
  // with none.
  void thePictureBehindASheetKeepsItsScale_data() {
    QTest::addColumn<int>("sheet");
    QTest::newRow("export") << 0;
    QTest::newRow("settings") << 1;
    QTest::newRow("progress") << 2;
  }
  void thePictureBehindASheetKeepsItsScale() {
    QFETCH(int, sheet);
    window_->placeFirstTime();
    openMovie("full-hd.mp4", 1920, 1080, 10);
    if (QTest::currentTestFailed()) return;
    QCoreApplication::processEvents();
    views::PreviewView* preview = window_->content()->preview();
    const QRectF canvas = preview->canvasRect();
    // At fit: the whole picture in view, smaller than its pixels.
    QVERIFY(QRectF(preview->rect()).contains(canvas));
    QVERIFY(canvas.width() < 1920);
    const QImage alone = preview->grab().toImage();

    QDialog* up = nullptr;
    switch (sheet) {
      case 0:
        QTest::mouseClick(window_->content()->topBar()->exportButton(), Qt::LeftButton);
        up = waitForSheet<QDialog>(&views::ContentView::exportSheet);
        break;
      case 1:
        QTest::mouseClick(window_->content()->topBar()->settingsButton(), Qt::LeftButton);
        up = waitForSheet<QDialog>(&views::ContentView::settingsSheet);
        break;
      default:
        model().setExportProgress(app::ExportProgress{0.3, 3, 10, 4});
        up = waitForSheet<QDialog>(&views::ContentView::progressSheet);
        break;
    }
    QVERIFY(up);
    QVERIFY(QTest::qWaitForWindowExposed(up));
    QCoreApplication::processEvents();
    QCOMPARE(preview->canvasRect(), canvas);
    QVERIFY(preview->grab().toImage() == alone);
    if (sheet == 2) model().setExportProgress(std::nullopt);
    else up->reject();
    QVERIFY(spinUntil([&] { return !window_->content()->exportSheet() &&
                                   !window_->content()->settingsSheet() &&
                                   !window_->content()->progressSheet(); }, 5000));
  }

  // Ctrl+Q closes the window as its close button does; the window, like any closed one,
  // keeps its place and size for the next start.
  void ctrlQQuitsAndTheNextWindowOpensWhereThisOneWas() {
    QApplication::setQuitOnLastWindowClosed(false);
    const auto restore = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(true); });
    model().setLanguage(app::Language::ru);
    QCOMPARE(window_->quitAction()->text(), QString::fromUtf8("Выйти"));
    model().setLanguage(app::Language::en);
    QCOMPARE(window_->quitAction()->text(), QString("Quit"));
    QCOMPARE(window_->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    window_->resize(1100, 720);
    window_->move(60, 24);
    QVERIFY(spinUntil([&] { return window_->pos() == QPoint(60, 24); }, 2000));
    const QRect where = window_->geometry();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(spinUntil([&] { return !window_->isVisible(); }, 2000));

    views::MainWindow next(model(), kinoro::windowAreas());
    next.placeFirstTime();
    QCOMPARE(next.geometry(), where);
    // Nothing stored: the first size, centred.
    QTemporaryDir fresh;
    app::AppModel other(std::make_shared<app::SettingsStore>(fresh.filePath("settings.ini")));
    views::MainWindow first(other, kinoro::windowAreas());
    first.placeFirstTime();
    QCOMPARE(first.geometry(), views::firstWindowFrame(first.screen()->availableGeometry()));
  }

  // The window shows the application's own icon, at every size the desktop entry's icon
  // is installed in.
  void theIconIsTheApplicationsMark() {
    const QIcon icon = kinoro::applicationIcon();
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(),
              [](QSize a, QSize b) { return a.width() < b.width(); });
    const QList<QSize> expected{{16, 16},   {24, 24},   {32, 32},   {48, 48},
                                {64, 64},   {128, 128}, {256, 256}, {512, 512}};
    QCOMPARE(sizes, expected);
    // The mark: a blue tile, the crossed strokes in cream at its centre, clear corners.
    const QImage mark = icon.pixmap(QSize(256, 256)).toImage();
    QCOMPARE(mark.size(), QSize(256, 256));
    QCOMPARE(mark.pixelColor(2, 2).alpha(), 0);
    QCOMPARE(mark.pixelColor(128, 32).name(), QString("#0b37ef"));
    QCOMPARE(mark.pixelColor(128, 100).name(), QString("#f6f2e9"));
  }

  void aClickAwayFromTheSearchEndsTheTyping() {
    QTest::mouseClick(search(), Qt::LeftButton);
    QVERIFY(search()->hasFocus());
    // The preview, far from the field.
    QWidget* preview = window_->content()->preview();
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    QVERIFY(!search()->hasFocus());
    checkWindowKeysWork();
  }
};

QTEST_MAIN(StartTest)
#include "start_qtest.moc"
