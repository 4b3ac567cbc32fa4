#pragma once
// Shared by the module's tests.

#include <vector>

#include "kinoro/common/detail/lanes.h"

namespace kinoro::vhs {

// Every lane path this processor has, the one-line form first.
inline std::vector<lanes::Path> lane_paths() { return lanes::paths(); }

}  // namespace kinoro::vhs
