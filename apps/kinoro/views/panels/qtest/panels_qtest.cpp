// The panels on the real model under real mouse and key events, offscreen.
#include "kinoro/views/panels/settings_sheet.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/app/theme.h"
#include "kinoro.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kinoro::views::panels;
namespace app = kinoro::app;

namespace {

// A model over settings in a temporary file; `prepare` writes stored settings first.
struct Fixture {
  // Declared first and so destroyed last: the model and the settings are gone before the folder
  // that holds their file is removed.
  QTemporaryDir dir;
  // Shared with the model, so a test can read back what the model has stored.
  std::shared_ptr<app::SettingsStore> settings;
  std::unique_ptr<app::AppModel> model;
  // `prepare` runs before the model is built, so the model starts from the stored values. The
  // language is set last and wins over a stored one.
  explicit Fixture(const std::function<void(app::SettingsStore&)>& prepare = {}) {
    settings = std::make_shared<app::SettingsStore>(dir.filePath("settings.ini"));
    if (prepare) prepare(*settings);
    model = std::make_unique<app::AppModel>(settings);
    model->setLanguage(app::Language::en);
  }
};

// Runs deferred deletions and queued calls.
void settle();

// A null point means the center of the widget. QPoint(0, 0) is null as well, so the top left
// corner cannot be asked for. A failed check returns only from this helper, and the calling test
// goes on.
void click(QWidget* w, QPoint at = {}) {
  QVERIFY(w);
  settle();
  QVERIFY(w->isVisible());
  QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// Runs deferred deletions and queued calls.
void settle() {
  // Handling one event can queue others, hence several rounds. processEvents() alone would leave
  // deferred deletions waiting, so they are sent explicitly.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

QStringList onRows(const std::vector<ChoiceRow*>& rows) {
  QStringList on;
  for (ChoiceRow* r : rows) {
    if (r->isOn()) on << r->title();
  }
  return on;
}

}  // namespace

class PanelsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    app::Theme::setCurrent(app::Palette::modern());
    app::L::setCurrent(app::Language::en);
  }
  void cleanup() { app::L::setCurrent(app::Language::ru); }

  // ---- Settings sheet ----

  void settingsMarksTheStoredQuality() {
    Fixture f;
    SettingsSheet sheet(*f.model);
    sheet.show();
    QCOMPARE(onRows(sheet.qualityRows()), QStringList{"1600 px"});
    // One click has to reach three places: the model, the mark in the sheet and the settings
    // store.
    click(sheet.qualityRows()[1]);
    settle();
    QCOMPARE(f.model->previewQuality(), 1280);
    QCOMPARE(onRows(sheet.qualityRows()), QStringList{"1280 px"});
    QCOMPARE(f.settings->integer("previewQuality"), 1280);

    // 1000 is none of the offered sizes. No row is marked then, not even the nearest one, until
    // the user picks a row.
    Fixture odd([](app::SettingsStore& s) { s.setInteger("previewQuality", 1000); });
    SettingsSheet none(*odd.model);
    none.show();
    QVERIFY(onRows(none.qualityRows()).isEmpty());
    click(none.qualityRows()[3]);
    settle();
    QCOMPARE(odd.model->previewQuality(), 2560);
    QCOMPARE(onRows(none.qualityRows()), QStringList{"2560 px"});
  }

  void settingsDeviceAndEngineLines() {
    Fixture f;
    // The GPU is switched off first so that the line starts from the same text on every machine.
    f.model->setUseGPU(false);
    SettingsSheet sheet(*f.model);
    sheet.show();
    QCOMPARE(sheet.deviceLine(), QString("No GPU found"));
    click(sheet.gpuSwitch());
    settle();
    QVERIFY(f.model->useGPU());
    // The name may be null, and the expected line then falls back to the text for no GPU, so the
    // test works on machines with and without one. QString copies the characters before
    // kn_string_free() releases them.
    char* name = kn_gpu_name();
    const QString expected = name ? QString::fromUtf8(name) : QString("No GPU found");
    kn_string_free(name);
    QCOMPARE(sheet.deviceLine(), expected);
    click(sheet.gpuSwitch());
    settle();
    QVERIFY(!f.model->useGPU());
    QCOMPARE(sheet.deviceLine(), QString("No GPU found"));
    QCOMPARE(sheet.engineText(),
             QString::fromUtf8("OBVARA STUDIO · effect-core ") +
                 QString::fromUtf8(kn_engine_version()));
    app::L::setCurrent(app::Language::ru);
    f.model->setLanguage(app::Language::ru);
    // The open sheet has to translate its device line in place; it is not built again by the test.
    settle();
    QCOMPARE(sheet.deviceLine(), QString::fromUtf8("Видеокарта не найдена"));
  }

  void settingsThemeRowRebuildsInTheNewPalette() {
    Fixture f;
    f.model->setThemeStyle(app::ThemeStyle::modern);
    SettingsSheet sheet(*f.model);
    sheet.show();
    QCOMPARE(onRows(sheet.themeRows()), QStringList{"Dark"});
    QCOMPARE(sheet.themeRows()[1]->note(),
             QString("Windows 2000 and early Vegas: bevels, dense grid."));
    // The row is used before settle() and fetched again after it, because the change of theme
    // rebuilds the sheet.
    click(sheet.themeRows()[1]);
    settle();
    QCOMPARE(f.model->themeStyle(), app::ThemeStyle::classic);
    QCOMPARE(f.settings->text("themeStyle"), QString("classic"));
    QCOMPARE(onRows(sheet.themeRows()), QStringList{"Classic"});
    // The sheet's own palette is checked too, as the model and the marked row could be right while
    // the old colors stayed.
    QCOMPARE(sheet.palette().color(QPalette::Window), app::Palette::classic().panel);
  }

  void settingsScanlineSwitchAndDone() {
    Fixture f;
    f.model->setSettingsVisible(true);
    SettingsSheet sheet(*f.model);
    sheet.show();
    // The lines are on in a new settings file, so the one click below turns them off.
    QVERIFY(f.model->uiScanlines());
    click(sheet.scanlineSwitch());
    settle();
    QVERIFY(!f.model->uiScanlines());
    QCOMPARE(f.settings->boolean("uiScanlines"), false);
    click(sheet.doneButton());
    QVERIFY(!f.model->settingsVisible());
  }
};

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The variable set above takes effect here; its last argument of 0 lets a platform given from
  // outside win.
  QApplication qapp(argc, argv);
  PanelsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "panels_qtest.moc"
