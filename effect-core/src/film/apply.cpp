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
#include "kinoro/common/pool.h"

namespace kinoro::film {

void render(ImageBuf& image, const FilmParams& params, std::int64_t frame, float amount,
            float time, const RowBands* then) {
  const bool runs = !at_rest::amount_at_rest(amount) && !params.is_neutral() &&
                    image.width >= 8 && image.height >= 8;
  if (runs) {
    const FilmFrame fr = plan_frame(params, frame, amount, time, image.width, image.height);
    const Damage damage(fr);
    Glow glows[2];
    const int count = plan_glows(fr, glows);
    // With one worker the stream never leaves it idle: the bands run after it, not among
    // its passes, whose rings they would push out of the cache.
    const RowBands* const in_stream = pool::max_threads() > 1 ? then : nullptr;
    if (fr.softRadius >= 1) {
      // The softness takes the shifted, flickered rows straight from the untouched frame.
      const WeaveRows rows(image.data.data(), fr);
      Stream(image, fr, &rows, glows, count, damage, in_stream).run();
    } else {
      if (fr.weave || fr.flicker) {
        // The weave reads a copy of the frame; the glows, if any, then read the frame.
        float* const copy = scratch_plane(1, image.width * image.height * 4);
        apply_weave_and_flicker(image, fr, copy, count > 0 ? Then{} : Then{nullptr, 0.0f, &damage});
      } else if (count == 0) {
        apply_damage(image, damage);
      }
      if (count > 0) Stream(image, fr, nullptr, glows, count, damage, in_stream).run();
    }
    if (in_stream != nullptr && (fr.softRadius >= 1 || count > 0)) return;
  }
  if (then != nullptr) hand_on_after(image.data.data(), image.width, image.height, *then);
}

void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call) {
  render(image, params, call.frame_index, call.amount, call.time);
}

void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call,
           const RowBands& then) {
  render(image, params, call.frame_index, call.amount, call.time, &then);
}

ModuleForm form_of(const FilmParams& params, const ModuleCall& call, std::size_t,
                   std::size_t) {
  return {Form::stream, {}, [&params, call](ImageBuf& image, const RowBands& then) {
            apply(image, params, call, then);
            return true;
          },
          {}};
}

}  // namespace kinoro::film
