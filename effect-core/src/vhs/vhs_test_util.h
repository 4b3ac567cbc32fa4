#pragma once
// Shared by the module's tests.

#include <vector>

#include "kinoro/common/lanes.h"

namespace kinoro::vhs {

// Every lane path this processor has, the one-line form first.
inline std::vector<lanes::Path> lane_paths() {
  std::vector<lanes::Path> out = {lanes::Path::Scalar, lanes::Path::Sse2};
  if (lanes::path() >= lanes::Path::Avx2) out.push_back(lanes::Path::Avx2);
  if (lanes::path() >= lanes::Path::Avx512) out.push_back(lanes::Path::Avx512);
  return out;
}

}  // namespace kinoro::vhs
