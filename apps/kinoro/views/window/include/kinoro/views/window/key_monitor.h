#pragma once
// The window's keys and the click that ends typing, seen before any widget gets them:
// Space plays and pauses, the arrows step frames, holding B shows the original, Z zooms to
// fit. Keys pass untouched while a sheet, alert or panel is up (any dialog of the
// application), a text editor or a list (a file dialog's folder view) has focus, or a popup
// (menu, combo list) is open. A click more than 8 points outside the text field being
// edited ends its editing.

#include "kinoro/app/app_model.h"

#include <QObject>

namespace kinoro::views {

class PreviewKeyMonitor : public QObject {
  Q_OBJECT

 public:
  // Installs itself on the application; removed when destroyed.
  explicit PreviewKeyMonitor(app::AppModel& model, QObject* parent = nullptr);
  ~PreviewKeyMonitor() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The hold is written on the next turn of the event loop.
  void setComparing(bool comparing);
  app::AppModel& model_;
};

// Whether keys belong to the focused widget: a dialog is shown, a text editor or a list has
// focus, or a popup is open.
bool keysBelongToFocus();

}  // namespace kinoro::views
