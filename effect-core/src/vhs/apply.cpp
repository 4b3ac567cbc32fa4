// The VHS module's entry: set-up, then the frame in one pass over blocks of lines (build,
// luma band, chroma band, signal noise, dot crawl, back to RGB and scanlines), the
// dropouts drawn on one thread on the few lines they touch.

#include "kinoro/vhs/vhs.h"
#include "vhs_internal.h"

namespace kinoro::vhs {

// The planes' storage is borrowed from the process's pool for this frame and given back
// when the run ends.
bool apply_vhs(ImageBuf& image, const VhsParams& params, std::int64_t frame, float amount,
               float fps, const RowBands* then) {
  std::optional<VhsRun> run = vhs_setup(image, params, frame, amount, fps);
  if (!run) return false;
  render_frame(image, *run, lanes::path(), then);
  return true;
}

void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call) {
  apply_vhs(image, params, call.frame_index, call.amount, call.fps);
}

bool apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call,
          const RowBands& then) {
  return apply_vhs(image, params, call.frame_index, call.amount, call.fps, &then);
}

ModuleForm form_of(const VhsParams& params, const ModuleCall& call, std::size_t,
                   std::size_t) {
  return {Form::stream, {}, [&params, call](ImageBuf& image, const RowBands& then) {
            return apply(image, params, call, then);
          },
          {}};
}

}  // namespace kinoro::vhs
