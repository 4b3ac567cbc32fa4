// The film module's entry: gate weave, flicker, softness, halation, bloom, light leak,
// scratches and dust, in that order, then R, G and B limited to 0..1.
//
// Each stage that writes the frame hands the pixels it has finished to the next one:
// the weave and the softness take the next glow's highlights from them, and the last
// stage that writes the frame runs the damage and the clamp on them, so the frame is
// read and written as few times as the blurs allow.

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
  const std::size_t pixels = image.width * image.height;
  const Damage damage(fr);
  Glow glows[2];
  const int count = plan_glows(fr, glows);
  // Plane 0 holds the weave's copy of the frame or the softness's first three planes;
  // plane 1 the softness's other three. The glows use one plane's worth of each.
  float* const p0 = scratch_plane(0, pixels * 4);
  float* const p1 = scratch_plane(1, pixels * 3);
  // The highlights of glow k, written by whatever writes the frame before it.
  float* highlights = p0;
  float* work = p1;
  const auto then_for = [&](int k) {
    return k < count ? Then{highlights, glows[k].threshold, nullptr} : Then{nullptr, 0.0f, &damage};
  };
  bool from_frame = false;
  if (fr.softRadius >= 1) {
    const WeaveRows rows(image.data.data(), fr);
    apply_softness(image, fr, rows, p0, p1, then_for(0));
  } else if (fr.weave || fr.flicker) {
    // The weave reads its copy of the frame from plane 0.
    highlights = p1;
    work = p0;
    apply_weave_and_flicker(image, fr, p0, then_for(0));
  } else if (count > 0) {
    from_frame = true;
  } else {
    apply_damage(image, damage);
  }
  for (int k = 0; k < count; ++k) {
    apply_glow(image, glows[k], from_frame && k == 0, highlights, work, then_for(k + 1));
  }
}

void apply(ImageBuf& image, const FilmParams& params, const ModuleCall& call) {
  render(image, params, call.frame_index, call.amount, call.time);
}

}  // namespace kinoro::film
