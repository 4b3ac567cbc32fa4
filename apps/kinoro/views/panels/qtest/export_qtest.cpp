// The video export sheets on the real model under real mouse and key events, offscreen.
#include "qtest_support.h"

#include "kinoro/views/window/main_window.h"

#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using namespace panels_test;

namespace {

// The place of `w` in `ancestor`'s coordinates.
QRect placeIn(const QWidget* w, const QWidget* ancestor) {
  return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// Every widget shown in a sheet lies whole inside the sheet, and the ones in its scrolling
// part whole across its view (they may scroll out above or below); no label is narrower
// than its text. With `everythingInView` nothing scrolls out either.
void expectWhole(QDialog* sheet, bool everythingInView, const QString& what) {
  auto* scroll = sheet->findChild<QScrollArea*>();
  // A failed check returns from this helper only. The failure is recorded for the running test,
  // which then goes on after the call.
  QVERIFY2(scroll, qPrintable(what));
  const QRect view = placeIn(scroll->viewport(), sheet);
  for (QWidget* w : sheet->findChildren<QWidget*>()) {
    // The viewport and the scroll bars frame the scrolling part and are not its content.
    // isVisibleTo() leaves out what was hidden below the sheet, since the place of a hidden widget
    // tells nothing.
    if (!w->isVisibleTo(sheet) || w == scroll->viewport() ||
        scroll->verticalScrollBar()->isAncestorOf(w) || w == scroll->verticalScrollBar() ||
        w == scroll->horizontalScrollBar() || scroll->horizontalScrollBar()->isAncestorOf(w)) {
      continue;
    }
    const QRect place = placeIn(w, sheet);
    const QString where = QString("%1: %2 \"%3\" at %4,%5 %6x%7 in %8x%9")
                              .arg(what, w->metaObject()->className(),
                                   qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                            : w->objectName())
                              .arg(place.x()).arg(place.y()).arg(place.width())
                              .arg(place.height()).arg(sheet->width()).arg(sheet->height());
    // QRect::right() is left + width - 1, the last column inside, so a widget may touch the edge:
    // in a sheet 400 wide the last allowed column is 399.
    QVERIFY2(place.left() >= 0 && place.right() <= sheet->rect().right(), qPrintable(where));
    if (scroll->widget()->isAncestorOf(w)) {
      QVERIFY2(place.left() >= view.left() && place.right() <= view.right(), qPrintable(where));
      if (everythingInView) QVERIFY2(view.contains(place), qPrintable(where));
    } else {
      QVERIFY2(sheet->rect().contains(place), qPrintable(where));
    }
    // A wrapping label can be narrower than its size hint and still show all its text on more
    // lines, so it is not measured here.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
      QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(where));
      QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(where));
    }
  }
}

}  // namespace

// The tests drive the sheets by clicks and keys and then compare both the sheet and the model. A
// choice replaces the setup sheet's rows, so they are fetched again through the accessors after
// settle() and no row pointer is kept across a choice.
class ExportSheetsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    app::Theme::setCurrent(app::Palette::modern());
    app::L::setCurrent(app::Language::en);
  }
  void cleanup() { app::L::setCurrent(app::Language::ru); }

  void exportTargetsAndCodecsCouple() {
    Fixture f;
    openFake(*f.model, {1920, 1080}, 25, 250, true);
    VideoExportSheet sheet(*f.model);
    sheet.show();
    settle();
    QCOMPARE(sheet.summaryText(),
             QString::fromUtf8("1920 × 1080 · 250 frames · 25.00 fps · with audio"));
    // Both estimates in these tests agree with one cost per pixel: 250 frames take about 10 s
    // here, and 1500 frames with four times the pixels take 1500 × 0.16 = 240 s, or 4 min, in the
    // next test.
    QCOMPARE(sheet.estimateLine(),
             QString("About 10 s at full resolution. The export can be cancelled."));
    QCOMPARE(sheet.targetRows().size(), std::size_t{7});
    QCOMPARE(onRows(sheet.codecRows()), QStringList{"H.264"});
    // The coupling runs from target to codec: the master target brings ProRes with it, and leaving
    // it for a YouTube target brings H.264 back.
    click(sheet.targetRows()[5]);  // ProRes master
    settle();
    QCOMPARE(f.model->exportTarget(), app::ExportTarget::master);
    QCOMPARE(onRows(sheet.codecRows()), QStringList{"ProRes 422"});
    click(sheet.targetRows()[1]);  // YouTube 4K
    settle();
    QCOMPARE(onRows(sheet.codecRows()), QStringList{"H.264"});
    // The other way round a codec may be changed alone: HEVC is taken and the target stays where
    // it was.
    click(sheet.codecRows()[1]);  // HEVC
    settle();
    QCOMPARE(f.model->exportCodec(), app::ExportCodec::hevc);
    QCOMPARE(f.model->exportTarget(), app::ExportTarget::youtube4k);
    QCOMPARE(onRows(sheet.targetRows()), QStringList{"YouTube 4K"});
  }

  void exportCustomRowsComeAndGo() {
    Fixture f;
    openFake(*f.model, {3840, 2160}, 25, 1500);
    VideoExportSheet sheet(*f.model);
    sheet.show();
    settle();
    QCOMPARE(sheet.estimateLine(),
             QString("About 4 min at full resolution. The export can be cancelled."));
    // The two number fields exist only while the custom target is chosen; otherwise their
    // accessors return null.
    QVERIFY(!sheet.longSideField());
    click(sheet.targetRows()[6]);  // Custom
    settle();
    QVERIFY(sheet.longSideField() && sheet.megabitsField());
    QCOMPARE(sheet.longSideField()->text(), QString("1920"));
    sheet.longSideField()->setFocus();
    // Selecting everything first makes the typed digits replace 1920 instead of being added to it.
    sheet.longSideField()->selectAll();
    QTest::keyClicks(sheet.longSideField(), "1280");
    QTest::keyClick(sheet.longSideField(), Qt::Key_Return);
    // Return commits at once, without settle(). The ratio is kept: 3840 is divided by 3, and so is
    // 2160, which gives the 720 in the summary.
    QCOMPARE(f.model->exportLongSide(), 1280);
    // The summary states the size written.
    QCOMPARE(sheet.summaryText(), QString::fromUtf8("1280 × 720 · 1500 frames · 25.00 fps · no audio"));
    sheet.megabitsField()->setFocus();
    sheet.megabitsField()->selectAll();
    QTest::keyClicks(sheet.megabitsField(), "8");
    QTest::keyClick(sheet.megabitsField(), Qt::Key_Return);
    QCOMPARE(f.model->exportMegabits(), 8.0);
    // Leaving the custom target takes the fields away but not their values, which the model keeps
    // and the fields show again on return.
    click(sheet.targetRows()[0]);
    settle();
    QVERIFY(!sheet.longSideField());
    QCOMPARE(f.model->exportLongSide(), 1280);
    QCOMPARE(f.model->exportMegabits(), 8.0);
    click(sheet.targetRows()[6]);
    settle();
    QCOMPARE(sheet.longSideField()->text(), QString("1280"));

    // Cancel only closes; the choices stay.
    f.model->setExportSheetVisible(true);
    click(sheet.cancelButton());
    // The test made this sheet itself, so closing shows as the model's visible flag going back to
    // false.
    QVERIFY(!f.model->exportSheetVisible());
    QCOMPARE(f.model->exportTarget(), app::ExportTarget::custom);
  }

  void bitrateReadsOnlyTheLocalesDecimalSeparator() {
    // "1,5" is one and a half in German and fifteen with a misplaced grouping comma in
    // English: a bit rate typed with the other separator keeps the value it had instead
    // of becoming ten or a hundred times larger.
    struct Case {
      QLocale locale;
      const char* typed;
      double value;  // what the model holds afterwards; it held 2 before
    } cases[] = {
        {QLocale::c(), "1.5", 1.5},
        {QLocale::c(), "1,5", 2},
        {QLocale::c(), "0,25", 2},
        {QLocale(QLocale::English, QLocale::UnitedStates), "12,000", 2},
        {QLocale(QLocale::German, QLocale::Germany), "1,5", 1.5},
        {QLocale(QLocale::German, QLocale::Germany), "1.5", 2},
        {QLocale(QLocale::Russian, QLocale::Russia), "0,25", 0.25},
        {QLocale(QLocale::Russian, QLocale::Russia), "8", 8},
    };
    // The default locale is process-wide. The guard puts it back even when a failed check returns
    // from the middle of the loop.
    const QLocale before;
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    for (const Case& c : cases) {
      // Set before the fixture and the sheet are built, so that both work under this case's locale
      // from the start.
      QLocale::setDefault(c.locale);
      Fixture f;
      openFake(*f.model, {1920, 1080}, 25, 250);
      f.model->setExportTarget(app::ExportTarget::custom);
      // No accepted text in the table gives 2, so finding 2 afterwards means that the entry was
      // refused.
      f.model->setExportMegabits(2);
      VideoExportSheet sheet(*f.model);
      sheet.show();
      settle();
      NumberField* field = sheet.megabitsField();
      field->setFocus();
      field->setText(QString::fromUtf8(c.typed));
      // setText() clears the modified flag that typing would have set; setting it by hand makes
      // the text count as an edit when Return arrives.
      field->setModified(true);
      QTest::keyClick(field, Qt::Key_Return);
      settle();
      QVERIFY2(f.model->exportMegabits() == c.value,
               qPrintable(c.locale.name() + " " + c.typed + " gave " +
                          QString::number(f.model->exportMegabits())));
      // After a refused entry the field shows the kept value again: "12,000" under the US locale
      // turns back into "2". An accepted one is written in the locale's own form, such as "0,25"
      // in Russian.
      QCOMPARE(field->text(), c.locale.toString(c.value, 'f', QLocale::FloatingPointShortest));
    }
  }

  // Every choice rebuilds the setup sheet's content; the new content keeps the scroll
  // position, and the control that had the keyboard has it again.
  void choicesKeepTheScrollPositionAndTheFocus() {
    Fixture f;
    openFake(*f.model, {1920, 1080}, 25, 250, true);
    VideoExportSheet sheet(*f.model);
    sheet.setMaximumHeight(320);  // as in a small window: the content scrolls
    sheet.show();
    sheet.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the checks of the focus below
    // would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    settle();
    QScrollBar* bar = sheet.scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 100);
    struct Case {
      const char* what;
      // A function and not a pointer, because the choice made by one case replaces the widgets
      // that the next one needs.
      std::function<QWidget*()> control;  // clicked, or given the keyboard and Space
      bool key;
      QString focusName;
    };
    // The order matters, as all cases run on one sheet: the second chooses the custom target,
    // whose extra rows are there when the third clicks a codec, and the last one takes them away
    // again.
    const std::vector<Case> cases = {
        {"codec by click", [&] { return sheet.codecRows()[1]; }, false, "codec-hevc"},
        {"target by key", [&] { return sheet.targetRows()[6]; }, true, "target-custom"},
        {"codec after the custom rows", [&] { return sheet.codecRows()[0]; }, false,
         "codec-h264"},
        {"target back by click", [&] { return sheet.targetRows()[2]; }, false,
         "target-youtube1080"},
    };
    for (const Case& c : cases) {
      QWidget* control = c.control();
      // The control is brought into view before the position is noted, so any later change of the
      // scroll bar comes from the choice itself.
      sheet.scrollArea()->ensureWidgetVisible(control, 0, 0);
      settle();
      bar = sheet.scrollArea()->verticalScrollBar();
      const int before = bar->value();
      // At 0 a position lost in the rebuild could not be told from one that was kept.
      QVERIFY2(before > 0, c.what);
      if (c.key) {
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
      } else {
        click(control);
      }
      settle();
      QCOMPARE(sheet.scrollArea()->verticalScrollBar()->value(), before);
      QWidget* focus = QApplication::focusWidget();
      QVERIFY2(focus && sheet.isAncestorOf(focus), c.what);
      // The control that had the focus was replaced by a new one, so the two are matched by object
      // name and not by pointer.
      QCOMPARE(focus->objectName(), c.focusName);
    }
    QCOMPARE(f.model->exportTarget(), app::ExportTarget::youtube1080);
    QCOMPARE(f.model->exportCodec(), app::ExportCodec::h264);
  }

  // Both sheets at the window's smallest, in both languages: each lies inside the window
  // and shows every line whole; the progress sheet's time-left line, which appears only
  // once a rate is known, too.
  void sheetsFitTheSmallestWindowInBothLanguages() {
    for (app::Language language : {app::Language::ru, app::Language::en}) {
      app::L::setCurrent(language);
      const QString tag = language == app::Language::ru ? "ru" : "en";
      Fixture f;
      f.model->setLanguage(language);
      openFake(*f.model, {1920, 1080}, 25, 2375, true);
      // The custom target adds the long side and bit rate rows, so the setup sheet is measured
      // with them in place.
      f.model->setExportTarget(app::ExportTarget::custom);
      // The window gets its sheets from these functions; the tests open and close them only by
      // what they set on the model.
      kinoro::views::WindowAreas areas;
      areas.exportSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
        return new VideoExportSheet(m, parent);
      };
      areas.progressSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
        return new VideoExportProgressSheet(m, parent);
      };
      kinoro::views::MainWindow window(*f.model, areas);
      window.show();
      // A request for 1 × 1 leaves the window at its minimum size, which has to be the same in
      // both languages.
      window.resize(1, 1);
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      settle();
      QCOMPARE(window.size(), QSize(1048, 679));

      f.model->setExportSheetVisible(true);
      settle();
      QDialog* setup = window.content()->exportSheet();
      QVERIFY(setup);
      QVERIFY2(window.geometry().contains(setup->geometry()), qPrintable(tag));
      // The setup sheet may scroll in a window this small, hence false; the progress sheet below
      // has to show everything without scrolling.
      expectWhole(setup, false, tag + " setup");
      f.model->setExportSheetVisible(false);
      settle();

      // A rate of 0 means that no time can be worked out yet, so the line for it stays hidden.
      f.model->setExportProgress(app::ExportProgress{0, 0, 2375, 0});
      settle();
      auto* progress = qobject_cast<VideoExportProgressSheet*>(window.content()->progressSheet());
      QVERIFY(progress);
      QVERIFY(!progress->timeLeftShown());
      const QRect before = progress->geometry();
      // The rate becomes known: the time left appears, whole, in the same sheet.
      f.model->setExportProgress(app::ExportProgress{12.0 / 2375, 12, 2375, 4});
      settle();
      QVERIFY(progress->timeLeftShown());
      // The line has to appear in room that the sheet already had: the sheet neither grows nor
      // moves during an export.
      QCOMPARE(progress->geometry(), before);
      QVERIFY2(window.geometry().contains(progress->geometry()), qPrintable(tag));
      expectWhole(progress, true, tag + " progress");
      f.model->setExportProgress(std::nullopt);
      settle();
    }
    app::L::setCurrent(app::Language::en);
  }

  void exportProgressTexts() {
    Fixture f;
    VideoExportProgressSheet sheet(*f.model);
    sheet.show();
    // The texts are compared without settle(), so the sheet has to follow the model's progress
    // directly.
    f.model->setExportProgress(app::ExportProgress{0, 0, 250, 0});
    QCOMPARE(sheet.framesText(), QString("0 of 250 frames"));
    QVERIFY(!sheet.timeLeftShown());
    // A rate this low is shown as 0.0 and gives no time left: 238 frames at 0.01 fps would be
    // 23800 s.
    f.model->setExportProgress(app::ExportProgress{12.0 / 250, 12, 250, 0.01});
    QCOMPARE(sheet.framesText(), QString("12 of 250 frames"));
    QCOMPARE(sheet.rateText(), QString("0.0 fps"));
    QVERIFY(!sheet.timeLeftShown());
    f.model->setExportProgress(app::ExportProgress{12.0 / 250, 12, 250, 4});
    QVERIFY(sheet.timeLeftShown());
    QCOMPARE(sheet.timeLeft(), QString("About 60 s left"));  // 238 / 4 = 59.5
    // The bar counts in thousandths: 12 / 250 = 0.048, which is 48.
    QCOMPARE(sheet.progressBar()->value(), 48);
    app::L::setCurrent(app::Language::ru);
    // The same numbers are sent again so that the sheet writes its texts anew, now in Russian.
    f.model->setExportProgress(app::ExportProgress{12.0 / 250, 12, 250, 4});
    QCOMPARE(sheet.framesText(), QString::fromUtf8("12 из 250 кадров"));
    QCOMPARE(sheet.rateText(), QString::fromUtf8("4.0 к/с"));
    QCOMPARE(sheet.timeLeft(), QString::fromUtf8("Осталось примерно 60 с"));
    // Without an exporter the button does nothing; the sheet stays.
    click(sheet.cancelButton());
    QVERIFY(f.model->exportProgress().has_value());
  }

  void exportThroughTheSheetsCancelledMidwayLeavesNoFile() {
    Fixture f;
    const QString clip = f.dir.filePath("clip.mp4");
    app::testing::MoviePlan plan;
    plan.width = 320;
    plan.height = 180;
    // 40 s of video at 25 fps, meant to keep the export running while the test waits for its first
    // frames and then cancels.
    plan.frames = 1000;
    plan.keyframeInterval = 25;
    plan.audioChannels = 2;
    QCOMPARE(app::testing::writeMovie(clip, plan), QString());
    f.model->openVideo(QUrl::fromLocalFile(clip));
    // openVideo() may return before the clip is there, so the event loop is turned until the model
    // has its source.
    QVERIFY(waitFor([&] { return f.model->videoSource() != nullptr; }));
    const QString destination = f.dir.filePath("out.mp4");
    auto dialogs = std::make_shared<app::testing::FakeDialogs>();
    // The answer is queued before the button is clicked, because the click asks for the
    // destination and starts the export in one go.
    dialogs->saveAnswers.push_back(QUrl::fromLocalFile(destination));
    f.model->setDialogs(dialogs);

    f.model->setExportSheetVisible(true);
    VideoExportSheet setup(*f.model);
    setup.show();
    QCOMPARE(setup.summaryText(),
             QString::fromUtf8("320 × 180 · 1000 frames · 25.00 fps · with audio"));
    click(setup.chooseButton());
    QVERIFY(!f.model->exportSheetVisible());
    QCOMPARE(dialogs->saveRequests.size(), std::size_t{1});
    QVERIFY(f.model->exportProgress().has_value());
    VideoExportProgressSheet progress(*f.model);
    progress.show();
    QCOMPARE(progress.framesText(), QString("0 of 1000 frames"));
    // The wait also ends when the progress disappears, so an export that stops early does not hold
    // the test until the time limit. The two checks after it tell that case from a running export.
    QVERIFY(waitFor([&] {
      return !f.model->exportProgress() || f.model->exportProgress()->framesDone > 0;
    }));
    QVERIFY(f.model->exportProgress().has_value());
    QVERIFY(f.model->exportProgress()->framesDone < 1000);
    // The test keeps its own reference, since the model lets go of its exporter when the export
    // ends.
    const std::shared_ptr<app::VideoExporter> exporter = f.model->exporter();
    QVERIFY(exporter);
    click(progress.cancelButton());
    QVERIFY(exporter->cancelled());
    // The click only marks the exporter as cancelled; the export ends later, through the event
    // loop. After that the model has no exporter, the destination does not exist, and the
    // cancelling is not reported as an error.
    QVERIFY(waitFor([&] { return !f.model->exportProgress().has_value(); }));
    QVERIFY(!f.model->exporter());
    QVERIFY(!QFile::exists(destination));
    QVERIFY(!f.model->errorMessage().has_value());
  }
};

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The platform has to be chosen before this object exists, as Qt loads its platform plugin here.
  QApplication qapp(argc, argv);
  ExportSheetsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "export_qtest.moc"
