#pragma once
// The settings sheet: preview quality, the GPU switch with its device line, the theme, the
// scan lines on panels and the engine line. Every choice goes straight to the model;
// "Done" closes the sheet. The content is rebuilt whenever one of its settings changes, so
// the device line asks the engine again each time.

#include "kinoro/views/panels/panel_widgets.h"
#include "kinoro/views/panels/settings_rules.h"

#include <QDialog>

#include <vector>

class QVBoxLayout;

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

class SettingsSheet : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsSheet(app::AppModel& model, QWidget* parent = nullptr);

  // The parts tests look at.
  const std::vector<ChoiceRow*>& qualityRows() const { return qualityRows_; }
  const std::vector<ChoiceRow*>& themeRows() const { return themeRows_; }
  SectionToggle* gpuSwitch() const { return gpuSwitch_; }
  SectionToggle* scanlineSwitch() const { return scanlineSwitch_; }
  QString deviceLine() const;
  QString engineText() const;
  class QPushButton* doneButton() const { return done_; }

  void rebuild();

 protected:
  // The device line asks the engine again each time the sheet shows.
  void showEvent(QShowEvent*) override;

 private:
  app::AppModel& model_;
  // Made when the sheet is created, with the notes in that moment's language.
  std::vector<PreviewQuality> qualities_;
  QVBoxLayout* outer_ = nullptr;
  SheetFrame* body_ = nullptr;
  std::vector<ChoiceRow*> qualityRows_;
  std::vector<ChoiceRow*> themeRows_;
  SectionToggle* gpuSwitch_ = nullptr;
  SectionToggle* scanlineSwitch_ = nullptr;
  class QLabel* device_ = nullptr;
  class QLabel* engine_ = nullptr;
  class QPushButton* done_ = nullptr;
};

}  // namespace kinoro::views::panels
