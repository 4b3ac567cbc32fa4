// The VHS module's entry: set-up, then the planes built with their luma band, chroma band
// and signal noise in one pass over blocks of lines, then dropouts, dot crawl, back to
// RGB and scanlines.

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
  render_planes(image, *run);
  vhs_finish(*run, image);
  spare = std::move(run->planes);
}

void apply(ImageBuf& image, const VhsParams& params, const ModuleCall& call) {
  apply_vhs(image, params, call.frame_index, call.amount, call.fps);
}

}  // namespace kinoro::vhs
