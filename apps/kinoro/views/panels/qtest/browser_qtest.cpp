// The preset browser on the real model under real mouse and key events, offscreen.
#include "qtest_support.h"

using namespace panels_test;

// Each test builds its own fixture and browser, acts through clicks and keys, and calls settle()
// before it reads rows that the action may have changed. What the tests share is process-wide: the
// theme and the current language.
class PresetBrowserTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    app::Theme::setCurrent(app::Palette::modern());
    app::L::setCurrent(app::Language::en);
  }
  // Qt Test runs this after a failed test as well, so the English set by init() does not outlive
  // the test.
  void cleanup() { app::L::setCurrent(app::Language::ru); }

  void browserStartsWithOriginalAndTheVhsPresets() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 800);
    browser.show();
    settle();
    const QStringList ids = rowIds(browser);
    // The original row and eleven presets; the search test expects the same 12 once its text is
    // cleared.
    QCOMPARE(ids.size(), 12);
    QCOMPARE(ids.front(), QString("original"));
    QCOMPARE(ids[1], QString("vhs-clean-sp"));
    QCOMPARE(rowTitle(browser.rows()[0]->preset()), QString("ORIGINAL"));
    QCOMPARE(rowTitle(browser.rows()[1]->preset()), QString("VHS CLEAN SP"));
    QVERIFY(!browser.nothingFoundShown());
    QVERIFY(browser.pill("vhs"));
  }

  void browserSearchHidesAndRestoresTheOriginalRow() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 800);
    browser.show();
    settle();
    QVERIFY(browser.clearSearchButton()->isHidden());
    // Real key events go through the field's own editing path; the comparison with the model's
    // search text shows that they arrived there.
    QTest::keyClicks(browser.searchField(), "CLEAN SP");
    settle();
    QCOMPARE(f.model->searchText(), QString("CLEAN SP"));
    // The original row goes too, as neither this text nor the "x" typed later occurs in its title.
    QCOMPARE(rowIds(browser), QStringList{"vhs-clean-sp"});
    QVERIFY(!browser.clearSearchButton()->isHidden());
    // Return ends the typing and keeps the text.
    QTest::keyClick(browser.searchField(), Qt::Key_Return);
    QCOMPARE(f.model->searchText(), QString("CLEAN SP"));
    click(browser.clearSearchButton());
    settle();
    QCOMPARE(f.model->searchText(), QString());
    QCOMPARE(rowIds(browser).front(), QString("original"));
    QCOMPARE(rowIds(browser).size(), 12);
    // Deleting the text by hand brings the row back too.
    QTest::keyClicks(browser.searchField(), "x");
    settle();
    QVERIFY(!rowIds(browser).contains("original"));
    QTest::keyClick(browser.searchField(), Qt::Key_Backspace);
    settle();
    QCOMPARE(rowIds(browser).front(), QString("original"));
  }

  void browserNothingFoundAndPills() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 800);
    browser.show();
    settle();
    // A new fixture has no favorites, so this switch alone empties the list.
    click(browser.favoritesSwitch());
    settle();
    QVERIFY(browser.state().favoritesOnly);
    QVERIFY(browser.rows().empty());
    QVERIFY(browser.nothingFoundShown());
    QCOMPARE(browser.nothingFoundText(), QString("Nothing found"));
    // Choosing a category turns the favorites filter off. The list stays empty for another reason:
    // the fixture keeps user presets in its own temporary folder, and the original row is not
    // shown in this category.
    click(browser.pill("user"));
    settle();
    QVERIFY(!browser.state().favoritesOnly);
    QCOMPARE(browser.state().category, QString("user"));
    QVERIFY(browser.rows().empty());
    QVERIFY(browser.nothingFoundShown());
    click(browser.pill("overlay"));
    settle();
    QVERIFY(!browser.nothingFoundShown());
    QCOMPARE(browser.rows().size(), std::size_t{8});
    // The current language and the model's own are both switched, and settle() lets the open
    // browser react before its text is read.
    app::L::setCurrent(app::Language::ru);
    f.model->setLanguage(app::Language::ru);
    settle();
    click(browser.pill("user"));
    settle();
    QCOMPARE(browser.nothingFoundText(), QString::fromUtf8("Ничего не нашлось"));
  }

  void browserStarsSelectionAndApply() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 900);
    browser.show();
    settle();
    PresetRow* original = browser.row("original");
    PresetRow* clean = browser.row("vhs-clean-sp");
    QVERIFY(original && clean);
    // With nothing applied yet, the original row counts as the selected one. It shows no star,
    // though it is both selected and hovered.
    QVERIFY(original->selected());
    QVERIFY(!original->starShown());
    hover(original, true);
    QVERIFY(!original->starShown());
    QVERIFY(!clean->starShown());
    // A preset's star shows when the row is hovered, is a favorite or is selected. The checks
    // below take these one at a time, with a row that is none of them in between.
    hover(clean, true);
    QVERIFY(clean->starShown());
    click(clean->starButton());
    QVERIFY(f.model->favorites().contains("vhs-clean-sp"));
    hover(clean, false);
    QVERIFY(clean->starShown());
    click(clean->starButton());
    settle();
    QVERIFY(!f.model->favorites().contains("vhs-clean-sp"));
    QVERIFY(!clean->starShown());

    // A click on the row applies it; a look and an overlay stay selected together.
    click(clean, QPoint(30, 20));
    settle();
    QCOMPARE(f.model->recipe().id, std::string("vhs-clean-sp"));
    QVERIFY(clean->selected());
    QVERIFY(clean->starShown());
    QVERIFY(!original->selected());
    click(browser.pill("overlay"));
    settle();
    PresetRow* osd = browser.row("osd-camcorder-1994");
    QVERIFY(osd);
    // The point (30, 20) lies in the row's thumbnail cell, which spans 8 to 81 across and 8 to 53
    // down.
    click(osd, QPoint(30, 20));
    settle();
    QVERIFY(osd->selected());
    QCOMPARE(f.model->overlayId(), std::optional<QString>("osd-camcorder-1994"));
    // The list now shows overlays, so the look is checked through the model and its factory preset
    // and not through the row pointer taken before the category changed.
    QVERIFY(isSelected(*f.model, factory(*f.model, "vhs-clean-sp")));
  }

  void browserThumbnails() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 800);
    browser.show();
    settle();
    PresetRow* clean = browser.row("vhs-clean-sp");
    QCOMPARE(clean->thumbState(), PresetRow::Thumb::placeholder);
    // The picture's ratio is 2.2 and the cell's about 1.6. Fitted to the width of 74 it would be
    // about 34 high and leave some 6 pixels free above and below; scaled to the height of 46 it is
    // about 101 wide and loses its sides.
    QImage wide(220, 100, QImage::Format_RGBA8888);
    wide.fill(Qt::red);
    QHash<QString, QImage> thumbs;
    thumbs.insert("vhs-clean-sp", wide);
    f.model->setThumbnails(thumbs);
    // Read without settle(): the row has to take up new thumbnails at once. A preset missing from
    // the map keeps its placeholder.
    QCOMPARE(clean->thumbState(), PresetRow::Thumb::image);
    QCOMPARE(browser.row("bad-tracking")->thumbState(), PresetRow::Thumb::placeholder);
    // The wide picture fills its 74 × 46 cell (8, 8 in the row) from top to bottom, where
    // fitting it would leave bands above and below.
    QImage shot(clean->size(), QImage::Format_ARGB32);
    clean->render(&shot);
    // Each point lies two pixels inside one edge of the cell. The upper two, at y = 10 and y = 51,
    // would fall in the free bands if the picture were only fitted.
    for (QPoint at : {QPoint(45, 10), QPoint(45, 51), QPoint(10, 31), QPoint(79, 31)}) {
      QCOMPARE(QColor(shot.pixel(at)), QColor(Qt::red));
    }
  }

  void browserNamingSheet() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 800);
    browser.show();
    settle();
    click(browser.saveButton());
    QVERIFY(browser.namingSheet());
    QCOMPARE(browser.namingSheet()->field()->text(), QString("My preset"));
    // A name of white space alone counts as no name: Save closes the sheet and stores nothing.
    browser.namingSheet()->field()->setText(" \t  ");
    click(browser.namingSheet()->saveButton());
    settle();
    QVERIFY(!browser.namingSheet());
    QVERIFY(f.model->userPresets().empty());

    // With a preset applied, the suggested name is that preset's name and the word for a copy in
    // the current language; without one it is "My preset".
    f.model->apply(factory(*f.model, "vhs-clean-sp"));
    click(browser.saveButton());
    QCOMPARE(browser.namingSheet()->field()->text(), QString("VHS Clean SP copy"));
    click(browser.namingSheet()->cancelButton());
    settle();
    QVERIFY(!browser.namingSheet());
    QVERIFY(f.model->userPresets().empty());

    app::L::setCurrent(app::Language::ru);
    f.model->setLanguage(app::Language::ru);
    settle();
    click(browser.saveButton());
    QCOMPARE(browser.namingSheet()->field()->text(), QString::fromUtf8("VHS Clean SP копия"));
    // Return saves as the button does, and the name is trimmed at both ends, so this one is stored
    // as "Mine".
    browser.namingSheet()->field()->setText("  Mine\t");
    QTest::keyClick(browser.namingSheet()->field(), Qt::Key_Return);
    settle();
    QVERIFY(!browser.namingSheet());
    // The two sheets closed before stored nothing, which makes this the first user preset.
    QCOMPARE(f.model->userPresets().size(), std::size_t{1});
    QCOMPARE(f.model->userPresets().front().name, std::string("Mine"));

    app::L::setCurrent(app::Language::en);
    f.model->setLanguage(app::Language::en);
    // Back to the neutral recipe, so that the suggestion no longer builds on an applied preset.
    f.model->setRecipe(app::Recipe::neutral());
    settle();
    click(browser.saveButton());
    QCOMPARE(browser.namingSheet()->field()->text(), QString("My preset"));
    click(browser.namingSheet()->cancelButton());
    settle();

    // Only the user's own preset offers Delete.
    click(browser.pill("user"));
    settle();
    QCOMPARE(browser.rows().size(), std::size_t{1});
    QCOMPARE(browser.rows().front()->menuEntries(), QStringList{"Delete"});
    click(browser.pill("vhs"));
    settle();
    QVERIFY(browser.row("vhs-clean-sp")->menuEntries().isEmpty());
    QVERIFY(browser.row("original")->menuEntries().isEmpty());
  }

  void scanlineSwitchHidesTheBrowserLines() {
    Fixture f;
    PresetBrowser browser(*f.model);
    browser.resize(288, 600);
    browser.show();
    SettingsSheet sheet(*f.model);
    sheet.show();
    // The cast is unchecked, so scanlines() must really return a ScanlineOverlay. The sheet and
    // the browser share only the model, which has to carry the switch from one to the other.
    QVERIFY(static_cast<kinoro::views::ScanlineOverlay*>(browser.scanlines())->enabledLines());
    click(sheet.scanlineSwitch());
    settle();
    QVERIFY(!static_cast<kinoro::views::ScanlineOverlay*>(browser.scanlines())->enabledLines());
  }
};

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt reads the platform name when the application object is built, so it is set before this
  // line; the 0 keeps a value already in the environment.
  QApplication qapp(argc, argv);
  PresetBrowserTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "browser_qtest.moc"
