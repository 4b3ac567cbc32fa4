// The camcorder module's entry: a pass-through for now. It leaves the frame exactly as it is,
// so a recipe holding this module renders everything else it holds; the module's stages
// replace it.

#include "kinoro/camcorder/camcorder.h"

namespace kinoro::camcorder {

void apply(ImageBuf& image, const CamcorderParams& params, const ModuleCall& call) {
  (void)image;
  (void)params;
  (void)call;
}

}  // namespace kinoro::camcorder
