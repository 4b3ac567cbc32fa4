// The video export sheets on the real model under real mouse and key events, offscreen.
#include "qtest_support.h"

#include <QScopeGuard>

using namespace panels_test;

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
    QCOMPARE(sheet.estimateLine(),
             QString("About 10 s at full resolution. The export can be cancelled."));
    QCOMPARE(sheet.targetRows().size(), std::size_t{7});
    QCOMPARE(onRows(sheet.codecRows()), QStringList{"H.264"});
    click(sheet.targetRows()[5]);  // ProRes master
    settle();
    QCOMPARE(f.model->exportTarget(), app::ExportTarget::master);
    QCOMPARE(onRows(sheet.codecRows()), QStringList{"ProRes 422"});
    click(sheet.targetRows()[1]);  // YouTube 4K
    settle();
    QCOMPARE(onRows(sheet.codecRows()), QStringList{"H.264"});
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
    QVERIFY(!sheet.longSideField());
    click(sheet.targetRows()[6]);  // Custom
    settle();
    QVERIFY(sheet.longSideField() && sheet.megabitsField());
    QCOMPARE(sheet.longSideField()->text(), QString("1920"));
    sheet.longSideField()->setFocus();
    sheet.longSideField()->selectAll();
    QTest::keyClicks(sheet.longSideField(), "1280");
    QTest::keyClick(sheet.longSideField(), Qt::Key_Return);
    QCOMPARE(f.model->exportLongSide(), 1280);
    // The summary states the size written.
    QCOMPARE(sheet.summaryText(), QString::fromUtf8("1280 × 720 · 1500 frames · 25.00 fps · no audio"));
    sheet.megabitsField()->setFocus();
    sheet.megabitsField()->selectAll();
    QTest::keyClicks(sheet.megabitsField(), "8");
    QTest::keyClick(sheet.megabitsField(), Qt::Key_Return);
    QCOMPARE(f.model->exportMegabits(), 8.0);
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
    const QLocale before;
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    for (const Case& c : cases) {
      QLocale::setDefault(c.locale);
      Fixture f;
      openFake(*f.model, {1920, 1080}, 25, 250);
      f.model->setExportTarget(app::ExportTarget::custom);
      f.model->setExportMegabits(2);
      VideoExportSheet sheet(*f.model);
      sheet.show();
      settle();
      NumberField* field = sheet.megabitsField();
      field->setFocus();
      field->setText(QString::fromUtf8(c.typed));
      field->setModified(true);
      QTest::keyClick(field, Qt::Key_Return);
      settle();
      QVERIFY2(f.model->exportMegabits() == c.value,
               qPrintable(c.locale.name() + " " + c.typed + " gave " +
                          QString::number(f.model->exportMegabits())));
      QCOMPARE(field->text(), c.locale.toString(c.value, 'f', QLocale::FloatingPointShortest));
    }
  }

  void exportProgressTexts() {
    Fixture f;
    VideoExportProgressSheet sheet(*f.model);
    sheet.show();
    f.model->setExportProgress(app::ExportProgress{0, 0, 250, 0});
    QCOMPARE(sheet.framesText(), QString("0 of 250 frames"));
    QVERIFY(!sheet.timeLeftShown());
    f.model->setExportProgress(app::ExportProgress{12.0 / 250, 12, 250, 0.01});
    QCOMPARE(sheet.framesText(), QString("12 of 250 frames"));
    QCOMPARE(sheet.rateText(), QString("0.0 fps"));
    QVERIFY(!sheet.timeLeftShown());
    f.model->setExportProgress(app::ExportProgress{12.0 / 250, 12, 250, 4});
    QVERIFY(sheet.timeLeftShown());
    QCOMPARE(sheet.timeLeft(), QString("About 60 s left"));  // 238 / 4 = 59.5
    QCOMPARE(sheet.progressBar()->value(), 48);
    app::L::setCurrent(app::Language::ru);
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
    plan.frames = 1000;
    plan.keyframeInterval = 25;
    plan.audioChannels = 2;
    QCOMPARE(app::testing::writeMovie(clip, plan), QString());
    f.model->openVideo(QUrl::fromLocalFile(clip));
    QVERIFY(waitFor([&] { return f.model->videoSource() != nullptr; }));
    const QString destination = f.dir.filePath("out.mp4");
    auto dialogs = std::make_shared<app::testing::FakeDialogs>();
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
    QVERIFY(waitFor([&] {
      return !f.model->exportProgress() || f.model->exportProgress()->framesDone > 0;
    }));
    QVERIFY(f.model->exportProgress().has_value());
    QVERIFY(f.model->exportProgress()->framesDone < 1000);
    const std::shared_ptr<app::VideoExporter> exporter = f.model->exporter();
    QVERIFY(exporter);
    click(progress.cancelButton());
    QVERIFY(exporter->cancelled());
    QVERIFY(waitFor([&] { return !f.model->exportProgress().has_value(); }));
    QVERIFY(!f.model->exporter());
    QVERIFY(!QFile::exists(destination));
    QVERIFY(!f.model->errorMessage().has_value());
  }
};

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  ExportSheetsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "export_qtest.moc"
