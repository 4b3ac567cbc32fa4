#include "areas.h"

#include "kinoro/inspector/inspector.h"

namespace kinoro {

// Each area adds its builder here, for example
//   areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* { ... };
// An area left empty shows an empty panel.
views::WindowAreas windowAreas() {
  views::WindowAreas areas;
  areas.inspector = [](app::AppModel& m, QWidget* parent) -> QWidget* {
    return new inspector::Inspector(m, parent);
  };
  return areas;
}

}  // namespace kinoro
