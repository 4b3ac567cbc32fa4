// The VHS module's entry: a pass-through for now. It leaves the frame exactly as it is,
// so a recipe holding this module renders everything else it holds; the module's stages
// replace it.

#include "kinoro/vhs/vhs.h"

namespace kinoro::vhs {

void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call) {
  (void)image;
  (void)params;
  (void)call;
}

}  // namespace kinoro::vhs
