#pragma once
// The window's content: the top bar, the three columns (preset browser, preview over the
// transport bar, Inspector), the bottom bar, the error alert and the three sheets.
//
// Plugging an area in: the browser, transport and Inspector columns and the three sheets
// are built by the builders of a `WindowAreas`; an area without a builder shows an empty
// panel (a sheet without one an empty sheet of its width). A builder is a plain function
// (a lambda without captures will do) that makes the area's widget for the model:
//
//     WindowAreas areas;
//     areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* {
//       return new PresetBrowser(m, parent);
//     };
//     areas.settingsSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
//       return new SettingsSheet(m, parent);
//     };
//
// The application fills its areas in apps/kinoro/main/src/areas.cpp. The content sizes
// the columns (288 and 358 points wide, the middle at least 400) and owns what the
// builders return. A sheet's dialog is built each time its flag turns on and is shown
// window-modal, except the progress sheet, which is shown over the content disabled (so
// the window still hears its close button); however it is dismissed (its own buttons
// calling accept()/reject(), Esc, the close button), the flag is written back false. A theme change builds the content
// anew, areas and open sheets included, so builders read Theme::current() freely.

#include "kinoro/app/app_model.h"

#include <QPointer>
#include <QWidget>

#include <QDialog>
#include <QMessageBox>

namespace kinoro::views {

class PreviewView;
class TopBar;
class BottomBar;
class PreviewKeyMonitor;

struct WindowAreas {
  using Panel = QWidget* (*)(app::AppModel& model, QWidget* parent);
  using Sheet = QDialog* (*)(app::AppModel& model, QWidget* parent);
  Panel browser = nullptr;    // left column, 288 wide
  Panel transport = nullptr;  // below the preview
  Panel inspector = nullptr;  // right column, 358 wide
  Sheet exportSheet = nullptr;    // while exportSheetVisible
  Sheet settingsSheet = nullptr;  // while settingsVisible
  Sheet progressSheet = nullptr;  // while exportProgress is present
};

class ContentView : public QWidget {
  Q_OBJECT

 public:
  ContentView(app::AppModel& model, const WindowAreas& areas, QWidget* parent = nullptr);
  ~ContentView() override;

  TopBar* topBar() const { return topBar_; }
  BottomBar* bottomBar() const { return bottomBar_; }
  PreviewView* preview() const { return preview_; }
  QWidget* browserArea() const { return browser_; }
  QWidget* transportArea() const { return transport_; }
  QWidget* inspectorArea() const { return inspector_; }
  // The shown sheets and alert, or null.
  QDialog* exportSheet() const { return exportSheet_; }
  QDialog* settingsSheet() const { return settingsSheet_; }
  QDialog* progressSheet() const { return progressSheet_; }
  QMessageBox* alert() const { return alert_; }

 private:
  enum class SheetKind { exportSetup, settings, progress };
  void syncSheet(SheetKind kind);
  void syncAlert();
  QPointer<QDialog>& sheetSlot(SheetKind kind);

  app::AppModel& model_;
  WindowAreas areas_;
  TopBar* topBar_ = nullptr;
  BottomBar* bottomBar_ = nullptr;
  PreviewView* preview_ = nullptr;
  QWidget* browser_ = nullptr;
  QWidget* transport_ = nullptr;
  QWidget* inspector_ = nullptr;
  PreviewKeyMonitor* keys_ = nullptr;
  QPointer<QDialog> exportSheet_;
  QPointer<QDialog> settingsSheet_;
  QPointer<QDialog> progressSheet_;
  QPointer<QMessageBox> alert_;
};

}  // namespace kinoro::views
