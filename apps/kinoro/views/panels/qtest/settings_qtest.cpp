// The settings sheet on the real model under real mouse and key events, offscreen.
#include "qtest_support.h"

#include "kinoro/app/testing/style_rows.h"
#include "kinoro/views/window/main_window.h"

#include <QPointer>

using namespace panels_test;

// Real clicks on the sheet's rows and switches are followed through to three places: the model,
// the settings store behind it, and what the sheet then shows. Each slot builds its own Fixture,
// so stored choices do not pass from one test to the next. Palette and language are process-wide
// instead, so init sets them before every slot and cleanup puts Russian back. The last slot moves
// from a lone sheet to a whole MainWindow, where a theme change replaces the content around the
// sheet.
class SettingsSheetTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    app::Theme::setCurrent(app::Palette::modern());
    app::L::setCurrent(app::Language::en);
  }
  // Runs after a failed slot too: a failing QCOMPARE or QVERIFY only returns from the slot it
  // stands in.
  void cleanup() { app::L::setCurrent(app::Language::ru); }

  void settingsMarksTheStoredQuality() {
    Fixture f;
    SettingsSheet sheet(*f.model);
    sheet.show();
    QCOMPARE(onRows(sheet.qualityRows()), QStringList{"1600 px"});
    click(sheet.qualityRows()[1]);
    settle();
    QCOMPARE(f.model->previewQuality(), 1280);
    QCOMPARE(onRows(sheet.qualityRows()), QStringList{"1280 px"});
    QCOMPARE(f.settings->integer("previewQuality"), 1280);

    // 1000 is a stored size that no row offers. The sheet then marks none instead of a near one,
    // and a click on the fourth row still takes the model to 2560.
    Fixture odd([](app::SettingsStore& s) { s.setInteger("previewQuality", 1000); });
    SettingsSheet none(*odd.model);
    none.show();
    QVERIFY(onRows(none.qualityRows()).isEmpty());
    click(none.qualityRows()[3]);
    settle();
    QCOMPARE(odd.model->previewQuality(), 2560);
    QCOMPARE(onRows(none.qualityRows()), QStringList{"2560 px"});
  }

  // With the GPU turned off the line reads "No GPU found" whether or not the machine has one, so
  // the first checks hold anywhere. After the switch is clicked the expected values depend on the
  // machine.
  void settingsDeviceAndEngineLines() {
    Fixture f;
    f.model->setUseGPU(false);
    SettingsSheet sheet(*f.model);
    sheet.show();
    QCOMPARE(sheet.deviceLine(), QString("No GPU found"));
    QVERIFY(!sheet.gpuSwitch()->on());
    QVERIFY(sheet.gpuSwitch()->isEnabled());
    click(sheet.gpuSwitch());
    settle();
    QVERIFY(f.model->useGPU());
    char* name = kn_gpu_name();
    const bool device = name != nullptr;
    const QString expected = name ? QString::fromUtf8(name) : QString("No GPU found");
    kn_string_free(name);
    QCOMPARE(sheet.deviceLine(), expected);
    // The switch reads on only beside a device. Without one it stays off and cannot be
    // flipped, and the choice stays stored.
    QCOMPARE(sheet.gpuSwitch()->on(), device);
    QCOMPARE(sheet.gpuSwitch()->isEnabled(), device);
    // Both branches bring the model back to GPU off, so the checks below are shared. Without a
    // device the switch is disabled, so the model has to be set directly.
    if (device) {
      click(sheet.gpuSwitch());
    } else {
      QCOMPARE(f.settings->boolean("useGPU"), std::optional<bool>(true));
      f.model->setUseGPU(false);
    }
    settle();
    QVERIFY(!f.model->useGPU());
    QVERIFY(!sheet.gpuSwitch()->on());
    QVERIFY(sheet.gpuSwitch()->isEnabled());
    QCOMPARE(sheet.deviceLine(), QString("No GPU found"));
    QCOMPARE(sheet.engineText(),
             QString::fromUtf8("OBVARA STUDIO · effect-core ") +
                 QString::fromUtf8(kn_engine_version()));
    app::L::setCurrent(app::Language::ru);
    f.model->setLanguage(app::Language::ru);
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
    click(sheet.themeRows()[1]);
    settle();
    QCOMPARE(f.model->themeStyle(), app::ThemeStyle::classic);
    QCOMPARE(f.settings->text("themeStyle"), QString("classic"));
    QCOMPARE(onRows(sheet.themeRows()), QStringList{"Classic"});
    QCOMPARE(sheet.palette().color(QPalette::Window), app::Palette::classic().panel);
  }

  // Every note of the choices shows whole in both languages and palettes, wrapping where
  // the row is too narrow for it (the Russian note of the bevelled theme is); a wrapped row
  // is taller than a row of one line.
  void settingsNotesShowWhole_data() { app::testing::addStyleRows(); }
  // Each data row carries the language and theme as integers. Both are set before the sheet is
  // built, and it is shown and settled before reading the notes, since where they wrap depends on
  // the width of the laid-out row.
  void settingsNotesShowWhole() {
    QFETCH(int, language);
    QFETCH(int, theme);
    app::L::setCurrent(static_cast<app::Language>(language));
    Fixture f;
    f.model->setLanguage(static_cast<app::Language>(language));
    f.model->setThemeStyle(static_cast<app::ThemeStyle>(theme));
    app::Theme::setCurrent(app::Palette::of(static_cast<app::ThemeStyle>(theme)));
    SettingsSheet sheet(*f.model);
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    settle();
    std::vector<ChoiceRow*> rows = sheet.qualityRows();
    rows.insert(rows.end(), sheet.themeRows().begin(), sheet.themeRows().end());
    for (ChoiceRow* row : rows) {
      QCOMPARE(row->noteLines().join(' '), row->note());
      // The third quality row is the measure of a one-line row. It is in the list as well, so if
      // its own note wrapped, it would have to be taller than itself and the check would fail.
      if (row->noteLines().size() > 1) QVERIFY(row->height() > sheet.qualityRows()[2]->height());
    }
    ChoiceRow* classic = sheet.themeRows()[1];
    QCOMPARE(classic->title(), QString("Classic"));
    if (static_cast<app::Language>(language) == app::Language::ru) {
      QCOMPARE(classic->noteLines().size(), 2);
    }
  }

  void settingsScanlineSwitchAndDone() {
    Fixture f;
    f.model->setSettingsVisible(true);
    SettingsSheet sheet(*f.model);
    sheet.show();
    QVERIFY(f.model->uiScanlines());
    click(sheet.scanlineSwitch());
    settle();
    QVERIFY(!f.model->uiScanlines());
    // The store returns an optional, so a key that was never written fails here just as a stored
    // true does.
    QCOMPARE(f.settings->boolean("uiScanlines"), false);
    click(sheet.doneButton());
    QVERIFY(!f.model->settingsVisible());
  }
  void themeRowRebuildsTheWindow() {
    Fixture f;
    f.model->setThemeStyle(app::ThemeStyle::modern);
    kinoro::views::WindowAreas areas;
    areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* {
      return new PresetBrowser(m, parent);
    };
    areas.settingsSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
      return new SettingsSheet(m, parent);
    };
    kinoro::views::MainWindow window(*f.model, areas);
    window.show();
    f.model->setSettingsVisible(true);
    settle();
    auto* sheet = qobject_cast<SettingsSheet*>(window.content()->settingsSheet());
    QVERIFY(sheet);
    // A QPointer turns null when its object is deleted, so these two show that the old content and
    // browser are really gone, not just hidden. The sheet is looked up again afterwards for the
    // same reason.
    QPointer<QWidget> oldContent = window.content();
    QPointer<QWidget> oldBrowser = window.content()->browserArea();
    click(sheet->themeRows()[1]);
    settle();
    QCOMPARE(f.model->themeStyle(), app::ThemeStyle::classic);
    QVERIFY(oldContent.isNull());
    QVERIFY(oldBrowser.isNull());
    auto* browser = qobject_cast<PresetBrowser*>(window.content()->browserArea());
    QVERIFY(browser);
    QCOMPARE(browser->palette().color(QPalette::Window), app::Palette::classic().panel);
    auto* again = qobject_cast<SettingsSheet*>(window.content()->settingsSheet());
    QVERIFY(again);
    QCOMPARE(onRows(again->themeRows()), QStringList{"Classic"});
  }
};

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform must be in the environment before this line, because QApplication loads its
  // platform plugin on construction. The 0 passed to setenv keeps a platform the caller has
  // already chosen.
  QApplication qapp(argc, argv);
  SettingsSheetTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "settings_qtest.moc"
