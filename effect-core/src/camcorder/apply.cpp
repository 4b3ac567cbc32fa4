// The camcorder module's entry: resolves the block once and runs the stages in order.

#include "kinoro/common/numerics.h"
#include "stages.h"

namespace kinoro::camcorder {

void apply(ImageBuf& image, const CamcorderParams& params, const ModuleCall& call) {
  if (!(call.amount > 1e-6f) || params.is_neutral()) return;
  const CamcorderResolved res = resolve(params);
  if (image.width < 8 || image.height < 8) return;

  Frame f;
  f.a = num::min_num(call.amount, 4.0f);
  f.sx = static_cast<float>(image.width) / 720.0f;
  f.t = call.time;
  f.frame = static_cast<std::uint32_t>(call.frame_index);
  f.seed = params.seed;

  apply_lens(image, res, f);
  apply_sensor_tone(image, res, f, drift_gains(res, f));
  if (res.smearStrength > kSmearOn) apply_smear(image, res, f);
  if (res.noiseLuma > kNoiseOn || res.noiseChroma > kNoiseOn) apply_sensor_noise(image, res, f);
  if (res.sharpenAmount > kSharpenOn) apply_edge_enhancement(image, res, f);
  if (res.registrationError > kRegistrationOn) apply_registration(image, res, f);
  apply_moire_subsampling(image, res, f);
}

}  // namespace kinoro::camcorder
