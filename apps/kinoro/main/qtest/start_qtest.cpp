// The application window as the executable builds it (preset browser, Inspector, sheets),
// as a user meets it: where the keys go when it opens, after the search field was used and
// after a sheet closed, and a second start of the application handing its file to this
// window. Real key and mouse events on the offscreen platform, routed the way the platform
// routes them (to the focus widget of the active window).
#include "kinoro/main/areas.h"
#include "kinoro/main/hand_off.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/audio_output.h"
#include "kinoro/app/language.h"
#include "kinoro/app/testing/event_loop.h"
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/window/content_view.h"
#include "kinoro/views/window/key_monitor.h"
#include "kinoro/views/window/main_window.h"
#include "kinoro/views/window/preview_view.h"

#include <QApplication>
#include <QScopeGuard>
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
