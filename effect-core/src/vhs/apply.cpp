// The VHS module's entry: set-up, then the frame in one pass over blocks of lines (build,
// luma band, chroma band, signal noise, dot crawl, back to RGB and scanlines), the
// dropouts drawn on one thread on the few lines they touch.

#include <utility>

#include "kinoro/vhs/vhs.h"
#include "vhs_internal.h"

namespace kinoro::vhs {
namespace {

// The planes of the last frame rendered on this thread, kept so that the next frame of
// the same size reuses their storage instead of mapping fresh memory.
thread_local Planes spare;

}  // namespace

void apply_vhs(ImageBuf& image, const VhsParams& params, std::int64_t frame, float amount,
               float fps) {
  std::optional<VhsRun> run = vhs_setup(image, params, frame, amount, fps, std::move(spare));
  spare = Planes{};
  if (!run) return;
  render_frame(image, *run);
  spare = std::move(run->planes);
}

void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call) {
  apply_vhs(image, params, call.frame_index, call.amount, call.fps);
}

}  // namespace kinoro::vhs
