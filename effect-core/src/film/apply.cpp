// The film module's entry: gate weave, flicker, softness, halation, bloom, light leak,
// scratches and dust, in that order, then R, G and B limited to 0..1.

#include "kinoro/film/film.h"

#include "film_stages.h"
#include "kinoro/common/at_rest.h"

namespace kinoro::film {

void render(ImageBuf& image, const FilmParams& params, std::int64_t frame, float amount,
            float time) {
  if (!(amount > at_rest::kTiny)) return;
  if (params.is_neutral()) return;
  if (image.width < 8 || image.height < 8) return;
  const FilmFrame fr = plan_frame(params, frame, amount, time, image.width, image.height);
  if (fr.softRadius >= 1) {
    // The softness takes the shifted, flickered rows straight from the untouched frame.
    const WeaveRows rows(image.data.data(), fr);
    apply_softness(image, fr, fr.weave || fr.flicker ? &rows : nullptr);
  } else {
    apply_weave_and_flicker(image, fr);
  }
  if (fr.halation || fr.bloom) apply_glows(image, fr);
  if (fr.leak) apply_leak(image, fr);
  if (fr.scratchCount >= 1) apply_scratches(image, fr);
  if (fr.dust) apply_dust(image, fr);
  clamp_rgb(image);
}

void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call) {
  render(image, params, call.frame_index, call.amount, call.time);
}

}  // namespace kinoro::film
