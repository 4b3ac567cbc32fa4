#include "areas.h"

#include "kinoro/views/panels/preset_browser.h"
#include "kinoro/views/panels/settings_sheet.h"

namespace kinoro {

// Each area adds its builder here, for example
//   areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* { ... };
// An area left empty shows an empty panel.
views::WindowAreas windowAreas() {
  views::WindowAreas areas;
  areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* {
    return new views::panels::PresetBrowser(m, parent);
  };
  areas.settingsSheet = [](app::AppModel& m, QWidget* parent) -> QDialog* {
    return new views::panels::SettingsSheet(m, parent);
  };
  return areas;
}

}  // namespace kinoro
