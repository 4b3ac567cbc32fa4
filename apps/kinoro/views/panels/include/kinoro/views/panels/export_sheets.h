#pragma once
// The two sheets of a video export: the setup sheet (summary, targets, custom size and
// bit rate, codecs, estimate) that hands over to the model's export, and the progress
// sheet that follows the running export and can ask it to stop. Neither keeps state of
// its own: everything lives in the model.

#include "kinoro/views/panels/export_rules.h"
#include "kinoro/views/panels/panel_widgets.h"

#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <vector>

class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

// A number field in the user's locale. It shows the model's value, and a typed value
// reaches the model when the field commits it (Return or leaving the field); text that
// does not read as a number goes back to the model's value.
class NumberField : public QLineEdit {
 public:
  NumberField(bool integer, std::function<double()> get, std::function<void(double)> set,
              QWidget* parent = nullptr);
  // Shows the model's value unless the user is typing.
  void refresh();

 protected:
  void focusOutEvent(QFocusEvent*) override;

 private:
  void commit();
  QString format(double value) const;
  bool integer_;
  std::function<double()> get_;
  std::function<void(double)> set_;
};

class VideoExportSheet : public QDialog {
  Q_OBJECT

 public:
  explicit VideoExportSheet(app::AppModel& model, QWidget* parent = nullptr);
  ~VideoExportSheet() override;

  const std::vector<ChoiceRow*>& targetRows() const { return targetRows_; }
  const std::vector<ChoiceRow*>& codecRows() const { return codecRows_; }
  // Null unless the custom target is chosen.
  NumberField* longSideField() const { return longSide_; }
  NumberField* megabitsField() const { return megabits_; }
  // Empty without a video.
  QString summaryText() const;
  QString estimateLine() const;
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* chooseButton() const { return choose_; }
  // The scrolling part of the content.
  QScrollArea* scrollArea() const;

  void rebuild();

 private:
  app::AppModel& model_;
  QVBoxLayout* outer_ = nullptr;
  SheetFrame* body_ = nullptr;
  std::vector<ChoiceRow*> targetRows_;
  std::vector<ChoiceRow*> codecRows_;
  NumberField* longSide_ = nullptr;
  NumberField* megabits_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* estimate_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* choose_ = nullptr;
};

class VideoExportProgressSheet : public QDialog {
  Q_OBJECT

 public:
  explicit VideoExportProgressSheet(app::AppModel& model, QWidget* parent = nullptr);

  QProgressBar* progressBar() const { return bar_; }
  QString framesText() const;
  QString rateText() const;
  // Empty while no time is estimated.
  QString timeLeft() const;
  bool timeLeftShown() const;
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void sync();
  app::AppModel& model_;
  QWidget* details_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* frames_ = nullptr;
  QLabel* rate_ = nullptr;
  QLabel* left_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace kinoro::views::panels
