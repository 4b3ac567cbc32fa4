#pragma once
// Qt's own texts in the interface language: the file panels, the standard buttons of alerts
// and panels, a text field's context menu. While the interface is Russian, Qt's Russian
// translations (from the system's Qt translations folder) are installed; in English, Qt
// speaks its own English. The texts follow the model's language for as long as this lives:
// Qt then tells its widgets to translate themselves again.

#include "kinoro/app/language.h"

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace kinoro::app {

class AppModel;

class QtTexts : public QObject {
 public:
  explicit QtTexts(AppModel& model);
  ~QtTexts() override;

  // Whether Qt's texts are in Russian now: false in English, and where the translations
  // are not installed (the log says so once).
  bool translated() const { return translator_ != nullptr; }

 private:
  void follow(Language language);

  std::unique_ptr<QTranslator> translator_;
  bool missingLogged_ = false;
};

}  // namespace kinoro::app
