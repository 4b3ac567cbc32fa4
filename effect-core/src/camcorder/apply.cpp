// The camcorder module's entry: resolves the block once, plans every stage and runs
// them in order, fused into as few passes over the frame as their reads allow.

#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

void render(ImageBuf& image, const CamcorderResolved& res, const Frame& f, lanes::Path path) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  LensPlan lens = lens_plan(res, f, w, h);
  const TonePlan tone = tone_plan(res, f, drift_gains(res, f));
  const SmearPlan smear_p = smear_plan(res, f);
  const NoisePlan noise = noise_plan(res, f);
  const EdgePlan edges = edge_plan(res, f);
  RegistrationPlan reg = registration_plan(res, f);
  const ChromaPlan chroma = chroma_plan(res, f, w, h);
  float* data = image.data.data();

  // The lens reads red and blue of other rows: their planes are made first.
  if (lens.on) lens_prepare(lens, image, path);
  if (reg.on) registration_prepare(reg, w, path);

  // Every other stage before the smear reads its own row only, and so does every stage
  // after it up to the chroma blocks, which read their own band of block rows. The
  // smear walks whole columns: the stages before it finish every row first, and the
  // same pass keeps each pixel's excess over the smear's threshold for the walks.
  float* excess = smear_p.on ? kept_plane(kExcessPlane, w * h) : nullptr;
  const auto first = [&](float* row, std::size_t y) {
    if (lens.on) lens_row(lens, row, y, path);
    if (tone.on) tone_row(tone, row, w, path);
    if (smear_p.on) smear_excess_row(smear_p, row, w, excess + y * w, path);
  };
  const auto last = [&](float* row, std::size_t y) {
    if (noise.on) noise_row(noise, row, w, y, path);
    if (edges.on) edge_row(edges, row, w, path);
    if (reg.on) registration_row(reg, row, w, path);
  };
  const bool first_on = lens.on || tone.on;
  const bool last_on = noise.on || edges.on || reg.on || chroma.on;
  // Bands of block rows, one job each; a band's rows run the row stages in turn, then
  // the band its chroma blocks.
  const auto bands = [&](bool with_first) {
    const std::size_t bh = chroma.on ? chroma.blocks.h : 1;
    pool::parallel_rows((h + bh - 1) / bh, [&](std::size_t band) {
      const std::size_t y0 = band * bh;
      const std::size_t rows = h - y0 < bh ? h - y0 : bh;
      for (std::size_t y = y0; y < y0 + rows; ++y) {
        float* row = data + y * w * 4;
        if (with_first) first(row, y);
        last(row, y);
      }
      if (chroma.on) chroma_band(chroma, data + y0 * w * 4, w, rows, y0, path);
    });
  };
  if (smear_p.on) {
    pool::parallel_rows(h, [&](std::size_t y) { first(data + y * w * 4, y); });
    smear(smear_p, image, excess, path);
    if (last_on) bands(false);
  } else if (first_on || last_on) {
    bands(true);
  }
}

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
  render(image, res, f, lanes::path());
}

}  // namespace kinoro::camcorder
