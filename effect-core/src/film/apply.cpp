// The film module's entry: gate weave, flicker, softness, halation, bloom, light leak,
// scratches and dust, in that order, then R, G and B limited to 0..1.
//
// The softness and the glows run as one stream of blur passes down the frame, and the
// last stage that writes the frame runs the damage and the clamp on the pixels it has
// finished, so the frame is read and written as few times as the blurs allow.

#include "kinoro/film/film.h"

#include <algorithm>

#include "film_stages.h"
#include "kinoro/common/at_rest.h"

namespace kinoro::film {

void render(ImageBuf& image, const FilmParams& params, std::int64_t frame, float amount,
            float time, Handoff* handoff) {
  if (at_rest::amount_at_rest(amount) || params.is_neutral() || image.width < 8 ||
      image.height < 8) {
    return;
  }
  const FilmFrame fr = plan_frame(params, frame, amount, time, image.width, image.height);
  const Damage damage(fr);
  Glow glows[2];
  const int count = plan_glows(fr, glows);
  if (fr.softRadius >= 1) {
    // The softness takes the shifted, flickered rows straight from the untouched frame.
    const WeaveRows rows(image.data.data(), fr);
    Stream(image, fr, &rows, glows, count, damage, handoff).run();
    return;
  }
  if (fr.weave || fr.flicker) {
    // The weave reads a copy of the frame; the glows, if any, then read the frame.
    float* const copy = scratch_plane(1, image.width * image.height * 4);
    apply_weave_and_flicker(image, fr, copy,
                            count > 0 ? RowFollowUp{} : RowFollowUp{nullptr, 0.0f, &damage});
  } else if (count == 0) {
    apply_damage(image, damage);
  }
  if (count > 0) Stream(image, fr, nullptr, glows, count, damage, handoff).run();
}

void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call,
           Handoff* handoff) {
  render(image, params, call.frame_index, call.amount, call.time, handoff);
}

ModuleForm form_of(const FilmParams& params, const ModuleCall& call, std::size_t,
                   std::size_t) {
  return stream_form(params, call);
}

}  // namespace kinoro::film
