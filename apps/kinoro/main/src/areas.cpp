/*
 * Collects the factories from which the main window gets its panels and sheets. Filling the set
 * builds no widget: each lambda captures nothing and makes its object only when called, with the
 * model and parent handed to it then.
 */
#include "kinoro/main/areas.h"

#include "kinoro/inspector/inspector.h"
#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/panels/settings_sheet.h"
#include "kinoro/views/panels/export_sheets.h"
#include "kinoro/views/panels/transport_bar.h"

namespace kinoro {

// Each area adds its builder here, for example
//   areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* { ... };
// An area left empty shows an empty panel.
views::WindowAreas windowAreas() {
  views::WindowAreas areas;
  areas.inspector = [](app::AppModel& m, QWidget* parent) -> QWidget* {
    return new inspector::Inspector(m, parent);
  };
  areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* {
    return new views::panels::PresetBrowser(m, parent);
  };
  // Sheets are returned as QDialog*, not QWidget*, so a class put here must derive from QDialog;
  // each call makes a new one.
  areas.settingsSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
    return new views::panels::SettingsSheet(m, parent);
  };
  areas.transport = [](app::AppModel& m, QWidget* parent) -> QWidget* {
    return new views::panels::TransportBar(m, parent);
  };
  areas.exportSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
    return new views::panels::VideoExportSheet(m, parent);
  };
  areas.progressSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
    return new views::panels::VideoExportProgressSheet(m, parent);
  };
  return areas;
}

}  // namespace kinoro
