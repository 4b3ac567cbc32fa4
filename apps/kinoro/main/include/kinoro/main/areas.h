#pragma once
// The builders of the window's areas the application has.

#include "kinoro/views/window/content_view.h"

namespace kinoro {

views::WindowAreas windowAreas();

}  // namespace kinoro
