/*
 * Keeps Qt's Russian translator installed exactly while the model's language is Russian and the
 * translation loads. The constructor applies the current language, and each languageChanged signal
 * runs the same step again.
 */
#include "kinoro/app/qt_texts.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kinoro::app {

QtTexts::QtTexts(AppModel& model) {
  follow(model.language());
  connect(&model, &AppModel::languageChanged, this, [this, &model] { follow(model.language()); });
}

QtTexts::~QtTexts() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

void QtTexts::follow(Language language) {
  if (language != Language::ru) {
    if (translator_) {
      QCoreApplication::removeTranslator(translator_.get());
      translator_.reset();
    }
    return;
  }
  // Already installed, so a repeated Russian signal changes nothing.
  if (translator_) return;
  // "qtbase" holds the texts of the widgets, the panels and the standard buttons.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"),
                        QStringLiteral("_"), folder)) {
    if (!missingLogged_) {
      missingLogged_ = true;
      logLine(L::text("Kinoro: нет русских текстов Qt в ", "Kinoro: Qt's Russian texts are not in ") +
              folder.toStdString() +
              L::text(" — панели Qt говорят по-английски", " — Qt's panels speak English"));
    }
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // Stored only after a successful load, so a failed one leaves translated() false and the next
  // switch to Russian tries again.
  translator_ = std::move(translator);
}

}  // namespace kinoro::app
