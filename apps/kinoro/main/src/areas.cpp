#include "areas.h"

namespace kinoro {

// Each area adds its builder here, for example
//   areas.browser = [](app::AppModel& m, QWidget* parent) -> QWidget* { ... };
// An area left empty shows an empty panel.
views::WindowAreas windowAreas() {
  views::WindowAreas areas;
  return areas;
}

}  // namespace kinoro
