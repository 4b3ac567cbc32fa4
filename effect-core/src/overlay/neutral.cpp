// Whether an overlay block can change a picture. The pipeline, the recipe's neutrality
// test and the C interface's pass-through all ask this one test.

#include "kinoro/common/at_rest.h"
#include "kinoro/common/text.h"
#include "kinoro/overlay/overlay_params.h"

namespace kinoro::overlay {

bool OverlayParams::is_neutral() const {
  using at_rest::kSmall;
  if (opacity <= kSmall) return true;
  return rec <= kSmall && counter <= kSmall && datestamp <= kSmall && battery <= kSmall &&
         brackets <= kSmall && text::is_blank(label);
}

}  // namespace kinoro::overlay
