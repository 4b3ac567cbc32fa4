// The VHS module's entry: set-up, then the frame in one pass over blocks of lines (build,
// luma band, chroma band, signal noise, dot crawl, back to RGB and scanlines), the
// dropouts drawn on one thread on the few lines they touch.

#include "kinoro/vhs/vhs.h"
#include "vhs_internal.h"

namespace kinoro::vhs {

// The planes' storage is borrowed from the process's pool for this frame and given back
// when the run ends.
void apply_vhs(ImageBuf& image, const VhsParams& params, std::int64_t frame, float amount,
               float fps, Handoff* handoff) {
  std::optional<VhsRun> run = vhs_setup(image, params, frame, amount, fps);
  if (run) render_frame(image, *run, lanes::path(), handoff);
}

void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call,
           Handoff* handoff) {
  apply_vhs(image, params, call.frame_index, call.amount, call.fps, handoff);
}

ModuleForm form_of(const VhsParams& params, const ModuleCall& call, std::size_t,
                   std::size_t) {
  return stream_form(params, call);
}

}  // namespace kinoro::vhs
