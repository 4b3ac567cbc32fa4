// The Qt panels and alert, built offscreen and checked without running them.
#include "kinoro/app/qt_dialogs.h"
#include "kinoro/app/qt_texts.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace kinoro::app;

// The tests share one process-wide interface language, the one L::setCurrent sets, so a test that
// changes it puts Russian back at its end. Dialogs and the alert are only built and then read
// through their getters, because running one would block until somebody closed it.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // The four labels compared in full are the same in both languages, so this test sets none. The
  // video label does depend on the language and is left to the open dialog's test.
  void typesHaveTheirFilters() {
    QCOMPARE(nameFilter(FileType::png), QStringLiteral("PNG (*.png)"));
    QCOMPARE(nameFilter(FileType::jpeg), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    QCOMPARE(nameFilter(FileType::quickTimeMovie), QStringLiteral("QuickTime (*.mov *.qt)"));
    QCOMPARE(nameFilter(FileType::mpeg4Movie), QStringLiteral("MPEG-4 (*.mp4 *.m4v)"));
    // Movies are the extensions the model opens as videos.
    const QStringList movies = filePatterns(FileType::video);
    QVERIFY(movies.contains(QStringLiteral("*.mov")));
    QVERIFY(movies.contains(QStringLiteral("*.mp4")));
    for (const QString& pattern : movies) {
      QVERIFY2(pattern.startsWith(QStringLiteral("*.")), qPrintable(pattern));
      // Dropping the star turns "*.mov" into "/clip.mov", a made-up path that puts the extension
      // to the model's own check.
      QVERIFY2(AppModel::isVideoFile(QUrl::fromLocalFile(QStringLiteral("/clip") + pattern.mid(1))),
               qPrintable(pattern));
    }
    // The two single movie types have to stay within the video patterns. The overlap is also what
    // gives the open dialog repeated patterns to merge.
    for (FileType type : {FileType::quickTimeMovie, FileType::mpeg4Movie}) {
      for (const QString& pattern : filePatterns(type)) QVERIFY(movies.contains(pattern));
    }
  }

  void openDialogAllowsStillsAndVideos() {
    // The fourth filter's label goes through L::text, so English is chosen before the dialog is
    // built for it to start with "Video (".
    L::setCurrent(Language::en);
    OpenRequest request;
    request.types = {FileType::jpeg, FileType::png, FileType::video,
                     FileType::quickTimeMovie, FileType::mpeg4Movie};
    request.message = QStringLiteral("Image (JPEG, PNG) or video (MP4, MOV)");
    const auto dialog = QtDialogs::buildOpenDialog(request);
    QCOMPARE(dialog->windowTitle(), request.message);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    const QStringList filters = dialog->nameFilters();
    // Five requested types and the combined entry in front of them make six.
    QCOMPARE(filters.size(), 6);
    // First every allowed type together, stills first, each pattern once.
    QVERIFY(filters[0].startsWith(request.message + QStringLiteral(" (*.jpg *.jpeg *.png *.")));
    // A pattern ends in a space inside the list or in a parenthesis as its last item, so both
    // endings are counted and a longer extension with the same start is not. Video and QuickTime
    // both supply "*.mov"; without the merging the sum would be 2.
    QCOMPARE(filters[0].count(QStringLiteral("*.mov ")) + filters[0].count(QStringLiteral("*.mov)")), 1);
    QCOMPARE(filters[1], QStringLiteral("JPEG (*.jpg *.jpeg)"));
    QCOMPARE(filters[2], QStringLiteral("PNG (*.png)"));
    QVERIFY(filters[3].startsWith(QStringLiteral("Video (")));
    QCOMPARE(filters[4], QStringLiteral("QuickTime (*.mov *.qt)"));
    QCOMPARE(filters[5], QStringLiteral("MPEG-4 (*.mp4 *.m4v)"));
    // The builder selects no filter itself; Qt starts with the first in the list, so the combined
    // entry has to stay in front.
    QCOMPARE(dialog->selectedNameFilter(), filters[0]);
    L::setCurrent(Language::ru);
  }

  void saveDialogProposesTheNameAndConfirmsOverwrites() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SaveRequest request;
    request.types = {FileType::png, FileType::jpeg};
    request.proposedName = QStringLiteral("holiday-kinoro.png");
    request.message = QString::fromUtf8("Сохранить обработанное изображение");
    const auto dialog = QtDialogs::buildSaveDialog(request);
    // Qt's own widget dialog is asked for, since a native panel has no child widgets to look into.
    // The name was filled in by the builder and has to survive the change of directory.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(dir.path());
    QCOMPARE(dialog->windowTitle(), request.message);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->nameFilters(),
             (QStringList{QStringLiteral("PNG (*.png)"), QStringLiteral("JPEG (*.jpg *.jpeg)")}));
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // "fileNameEdit" is the object name Qt gives the name field inside its widget dialog, not a
    // name set by this code.
    const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QCOMPARE(name->text(), request.proposedName);
  }

  // Qt's own texts speak the interface language: a standard button, the save panel's
  // question before replacing a file, a text field's menu; and they switch with it.
  void qtTextsFollowTheInterfaceLanguage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AppModel model(std::make_shared<SettingsStore>(dir.filePath("settings.ini")));
    model.setLanguage(Language::ru);
    const auto cancelText = [](const QDialogButtonBox& box) {
      return box.button(QDialogButtonBox::Cancel)->text();
    };
    // The menu is created anew on each call, so it shows the language of that moment without
    // waiting for events. The actions' texts are joined with a bar so that one search covers them
    // all.
    const auto copyText = [](QLineEdit& field) {
      const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
      QString texts;
      for (const QAction* action : menu->actions()) texts += action->text() + u'|';
      return texts;
    };
    // Translations are looked up by context and exact source text, so this has to match Qt's own
    // string, placeholder and line break included. When nothing matches, translate returns the
    // source text, which is what the English check below relies on.
    const QString replace = QStringLiteral("%1 already exists.\nDo you want to replace it?");
    // Built before any translator is installed, so it stands for a panel already on screen: its
    // button changes only when the language change event reaches it.
    QDialogButtonBox shown(QDialogButtonBox::Cancel);
    QLineEdit field;
    QCOMPARE(cancelText(shown), QStringLiteral("Cancel"));
    {
      QtTexts texts(model);
      QVERIFY(texts.translated());
      // A box built after the installation takes the Russian text at once, without any events
      // being processed.
      QCOMPARE(cancelText(QDialogButtonBox(QDialogButtonBox::Cancel)), QString::fromUtf8("Отмена"));
      QCoreApplication::processEvents();  // the open panels translate themselves again
      QCOMPARE(cancelText(shown), QString::fromUtf8("Отмена"));
      QVERIFY(copyText(field).contains(QString::fromUtf8("&Копировать")));
      QCOMPARE(QCoreApplication::translate("QFileDialog", qPrintable(replace)),
               QString::fromUtf8("%1 уже существует.\nЗаменить его?"));

      model.setLanguage(Language::en);
      QVERIFY(!texts.translated());
      QCoreApplication::processEvents();
      QCOMPARE(cancelText(shown), QStringLiteral("Cancel"));
      QVERIFY(copyText(field).contains(QStringLiteral("&Copy")));
      QCOMPARE(QCoreApplication::translate("QFileDialog", qPrintable(replace)), replace);

      // Going back to Russian checks that a translator can be loaded again after the switch to
      // English discarded the first.
      model.setLanguage(Language::ru);
      QCoreApplication::processEvents();
      QCOMPARE(cancelText(shown), QString::fromUtf8("Отмена"));
    }
    // Gone with the object that installed them.
    QCoreApplication::processEvents();
    QCOMPARE(cancelText(shown), QStringLiteral("Cancel"));
    L::setCurrent(Language::ru);
  }

  void alertHasItsTextsAndOneButton() {
    const auto box = QtAlert::buildMessageBox(
        QStringLiteral("That is the source file"),
        QStringLiteral("Overwriting the original cannot be undone. Pick another name."),
        QStringLiteral("Got it"));
    QCOMPARE(box->text(), QStringLiteral("That is the source file"));
    QCOMPARE(box->informativeText(),
             QStringLiteral("Overwriting the original cannot be undone. Pick another name."));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    const QList<QAbstractButton*> buttons = box->buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), QStringLiteral("Got it"));
    // The cast is there because QCOMPARE wants both sides of one type, and defaultButton returns a
    // QPushButton pointer.
    QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), buttons[0]);
    QCOMPARE(box->escapeButton(), buttons[0]);
  }
};

// The generated main creates the application object that widgets need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DialogsTest)
#include "dialogs_qtest.moc"
