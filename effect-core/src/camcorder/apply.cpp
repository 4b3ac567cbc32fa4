// The camcorder module's entry: resolves the block once, plans every stage and runs
// them in order, fused into as few passes over the frame as their reads allow.

#include <algorithm>

#include "kinoro/camcorder/camcorder.h"
#include "kinoro/common/at_rest.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "stages.h"

namespace kinoro::camcorder {

void render(ImageBuf& image, const CamcorderResolved& res, const Frame& f, lanes::Path path,
            LensRows lens_jobs, std::size_t lens_band, Handoff* handoff) {
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  LensPlan lens = lens_plan(res, f, w, h);
  const TonePlan tone = tone_plan(res, f, drift_gains(res, f));
  const SmearPlan smear_p = smear_plan(res, f);
  const NoisePlan noise = noise_plan(res, f, w);
  const EdgePlan edges = edge_plan(res, f);
  RegistrationPlan reg = registration_plan(res, f);
  const ChromaPlan chroma = chroma_plan(res, f, w, h);
  float* data = image.data.data();
  // Jobs of whole bands of block rows, at least 2 × kRowGroup rows each, when every row
  // stage runs in one pass (no smear); the pass before the smear's walks takes the jobs
  // lens_jobs names.
  const std::size_t bh = chroma.on ? chroma.blocks.h : 1;
  const std::size_t per = (2 * kRowGroup + bh - 1) / bh;
  if (lens_jobs == LensRows::Chosen) {
    const std::size_t band_count = (h + kLensBand - 1) / kLensBand;
    lens_jobs = band_count >= kLensBandsPerWorker * pool::max_threads() ? LensRows::Bands
                                                                          : LensRows::Planes;
  }
  const bool smear_bands = smear_p.on && lens_jobs == LensRows::Bands;
  if (!smear_bands) {
    lens_band = 0;
  } else if (lens_band == 0) {
    lens_band = lens_band_rows(h);
  }
  const std::size_t first_band = smear_p.on ? lens_band : per * bh;
  // The most scratch a job asks for: the lens's blurred row groups or its ring of
  // sampled rows, or a band of chroma block rows.
  std::size_t most = kRowGroup * w * 4 > bh * w ? kRowGroup * w * 4 : bh * w;
  if (lens.window * w > most) most = lens.window * w;
  prepare_scratch(most);

  // The lens reads red and blue of other rows: the rows other bands read are sampled
  // first.
  if (lens.on) lens_prepare(lens, image, first_band, path);
  if (reg.on) registration_prepare(reg, w, path);

  // Every other stage before the smear reads its own row only, and so does every stage
  // after it up to the chroma blocks, which read their own band of block rows. The
  // smear walks whole columns: the stages before it finish every row first, and the
  // same pass keeps each pixel's excess over the smear's threshold for the walks; the
  // walks leave each pixel's smear, which the pass after them adds row by row.
  float* excess = smear_p.on ? kept_plane(kExcessPlane, w * h) : nullptr;
  const std::size_t stride = w * 4;
  // The stages on `n` consecutive rows from y0, up to kRowGroup of them side by side,
  // after the earlier rows of the window's band.
  // The tone and the excess run on each pixel as the lens leaves it.
  const auto first = [&](std::size_t y0, std::size_t n, LensWindow& win) {
    float* rows = data + y0 * stride;
    const RowTail tail{tone, smear_p, smear_p.on ? excess + y0 * w : nullptr};
    if (lens.on) {
      lens_rows(lens, rows, y0, n, win, tail, path);
    } else if (tone.on || smear_p.on) {
      row_tail(tail, rows, w, n, path);
    }
  };
  const float* smears = nullptr;  // the excess plane once the walks have run
  const auto last = [&](std::size_t y0, std::size_t n) {
    float* rows = data + y0 * stride;
    // The noise lights each pixel by its smear as it goes, and leaves the edges the luma
    // of the pixels it stores.
    float* luma = noise.on && edges.on ? edge_luma(w, n) : nullptr;
    for (std::size_t k = 0; k < n; ++k) {
      const float* smear = smears != nullptr ? smears + (y0 + k) * w : nullptr;
      if (noise.on) {
        noise_row(noise, rows + k * stride, w, y0 + k, path, smear,
                  luma != nullptr ? luma + k * w : nullptr);
      } else if (smear != nullptr) {
        smear_row(rows + k * stride, smear, w, path);
      }
    }
    if (edges.on) edge_rows(edges, rows, w, n, path, luma != nullptr);
    if (reg.on) {
      for (std::size_t k = 0; k < n; ++k) registration_row(reg, rows + k * stride, w, path);
    }
  };
  const bool first_on = lens.on || tone.on;
  const bool last_on = noise.on || edges.on || reg.on || chroma.on;
  // The bands of the hand-off, each handed on by the job of the last pass that finishes
  // its last rows, while they are still in the cache: a band waits for the jobs under it.
  const std::size_t job_rows = per * bh;
  if (handoff != nullptr) handoff->in_parts(job_rows);
  // A job's rows run the row stages kRowGroup at a time, then each band its chroma
  // blocks; then it hands on the bands it was the last to wait for.
  const auto bands = [&](bool with_first) {
    const std::size_t band_count = (h + bh - 1) / bh;
    pool::parallel_rows((band_count + per - 1) / per, [&](std::size_t job) {
      const std::size_t y0 = job * job_rows;
      const std::size_t y1 = h - y0 < job_rows ? h : y0 + job_rows;
      LensWindow win(lens, data, y0);
      for (std::size_t y = y0; y < y1; y += kRowGroup) {
        const std::size_t n = y1 - y < kRowGroup ? y1 - y : kRowGroup;
        if (with_first) first(y, n, win);
        last(y, n);
      }
      if (chroma.on) {
        for (std::size_t y = y0; y < y1; y += bh) {
          chroma_band(chroma, data + y * stride, w, y1 - y < bh ? y1 - y : bh, y, path);
        }
      }
      if (handoff != nullptr) handoff->part_done(job);
    });
  };
  if (smear_bands) {
    each_lens_band(lens, data, h, lens_band, first);
  } else if (smear_p.on) {
    each_row_group(h, [&](std::size_t y0, std::size_t n) {
      LensWindow win(lens, data, y0);  // an empty band: every source row from the planes
      first(y0, n, win);
    });
  }
  if (smear_p.on) {
    smear_walks(smear_p, w, h, excess, path);
    smears = excess;
    bands(false);
  } else if (first_on || last_on) {
    bands(true);
  }
}

void row_tail(const RowTail& t, float* rows, std::size_t w, std::size_t count, lanes::Path path) {
  lanes::on_widest_path(path, [&](auto width) __attribute__((always_inline)) {
    for (std::size_t k = 0; k < count; ++k) {
      float* row = rows + k * w * 4;
      float* excess = t.smear.on ? t.excess + k * w : nullptr;
      each_block<typename decltype(width)::type>(
          w, [&](auto lane_width, std::size_t x) __attribute__((always_inline)) {
            using T = typename decltype(lane_width)::type;
            Pixels<T> q = load_px<T>(row + x * 4);
            row_tail_px(t, q, excess, x);
            store_px(row + x * 4, q);
          });
    }
  });
}

void apply(ImageBuf& image, const CamcorderParams& params, const ModuleCall& call,
           Handoff* handoff) {
  if (at_rest::amount_at_rest(call.amount) || params.is_neutral()) return;
  const CamcorderResolved res = resolve(params);
  if (image.width < 8 || image.height < 8) return;

  Frame f;
  f.a = num::min_num(call.amount, 4.0f);
  f.sx = static_cast<float>(image.width) / 720.0f;
  f.t = call.time;
  f.frame = static_cast<std::uint32_t>(call.frame_index);
  f.seed = params.seed;
  render(image, res, f, lanes::path(), LensRows::Chosen, 0, handoff);
}

ModuleForm form_of(const CamcorderParams& params, const ModuleCall& call, std::size_t,
                   std::size_t) {
  return stream_form(params, call);
}

}  // namespace kinoro::camcorder
