// The luma band's values for one frame, as the GPU path's row kernel takes them, and the
// row function that kernel shares.

#include <algorithm>
#include <cstdint>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/numerics.h"
#include "kinoro/vhs/vhs.h"
#include "vhs_internal.h"

namespace kinoro::vhs {

// Turns one frame's parameters into plain numbers for a row: drifted by frame index and fps,
// resolved, then packed by row_values. Neutrality is tested on the parameters before drift, and
// nullopt means the frame needs no luma work. luma_band_row then applies the packed values to one
// line.
std::optional<LumaBandValues> luma_band_values(const VhsParams& params, const ModuleCall& call,
                                               std::size_t width, std::size_t height) {
  if (at_rest::amount_at_rest(call.amount) || params.is_neutral() || width < 4 || height < 4) {
    return std::nullopt;
  }
  const VhsParams p = drifted(params, call.frame_index, call.fps);
  const VhsResolved r = resolve(p);
  return row_values(r, frame_values(r, p.seed, width, height, call.amount, call.frame_index,
                                    call.fps));
}

LumaBandValues row_values(const VhsResolved& r, const VhsFrame& f) {
  const LumaBand b = luma_band_values(r, f);
  LumaBandValues v{};
  v.sharpen = b.sharpen;
  v.ringing = b.ring;
  v.ringingFrequency = r.ringingFrequency;
  v.ringingPower = r.ringingPower;
  v.smear = b.smear;
  v.boxRadius = box_radius_for_sigma(f.width, b.sigma);
  // Stored one above the number of ringing terms; luma_band_row takes the one off again, so 8
  // terms travel as 9.
  v.ringTaps = b.ring_taps + 1;
  return v;
}

void luma_band_row(float* row, const float* copy, float* scratch, std::size_t width,
                   const LumaBandValues& v) {
  // Counts of 0 and 1 both mean no ringing terms; testing first keeps the unsigned subtraction
  // from wrapping at 0.
  const std::size_t terms = v.ringTaps >= 2 ? v.ringTaps - 1 : 0;
  float weight[16] = {};
  float sine[16] = {};
  using Ops = detail::LumaOps<float>;
  // Capped at 16, the size of both tables: a ringTaps of 20 gives 19 terms, of which 16 are used.
  Ops::kn_luma_ring_tables(v.ringingFrequency, v.ringingPower, std::min<std::size_t>(terms, 16),
                           weight, sine);
  Ops::kn_luma_row(row, copy, scratch, width, v.boxRadius, v.sharpen, v.ringing,
                   std::min<std::size_t>(terms, 16), weight, sine, v.smear);
}

}  // namespace kinoro::vhs
