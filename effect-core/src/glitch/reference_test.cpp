// The module against a plain reference: every stage written the simple way, one after the
// other on the calling thread, each displacing stage reading a full copy of the frame and
// applying its glitches one by one in birth order. The module's painter, row-local copies
// and fused row passes must give the same floats, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "glitch_run.h"
#include "kinoro/glitch/glitch.h"

namespace kinoro::glitch {
namespace {

using Pixels = std::vector<float>;

// The frame and settings for one run of the plain form. reference() fills the fields by position,
// so their order here must match its initialiser. run() changes px in place, so each comparison
// needs a fresh Ref.
struct Ref {
  Pixels px;
  std::size_t W, H;
  GlitchResolved E;
  float a;
  std::uint32_t seed;
  // The low 32 bits of the frame number, used for births and hashes. T comes from the full 64-bit
  // number instead, so the two part ways on very large frames.
  std::int32_t F;
  float T;
  float Wf, Hf;

  // Four floats per pixel, row after row, with c = 3 the alpha: on a width of 37, the blue of (2,
  // 1) is float (37 + 2) × 4 + 2 = 158.
  float& at(std::size_t x, std::size_t y, int c) { return px[(y * W + x) * 4 + c]; }
  static float cp(const Pixels& p, std::size_t W, std::size_t x, std::size_t y, int c) {
    return p[(y * W + x) * 4 + c];
  }
  // The % operator keeps the sign of v, so a negative remainder is lifted by n: −3 on 37 columns
  // gives 34. Shifts longer than the frame wrap as often as needed; n must not be zero.
  std::size_t wrap(std::int64_t v, std::size_t n) const {
    std::int64_t r = v % static_cast<std::int64_t>(n);
    return static_cast<std::size_t>(r < 0 ? r + static_cast<std::int64_t>(n) : r);
  }
  float h(std::uint32_t ix, std::uint32_t iy, std::uint32_t t, std::uint32_t salt) const {
    return noise::hash01(ix, iy, t, seed, salt);
  }

  // Reads only from c and writes only to px, so where rectangles of a stage overlap, the last one
  // applied wins and nothing is moved twice.
  void rect(const Pixels& c, std::uint64_t x0, std::uint64_t y0, std::uint64_t rw, std::uint64_t rh,
            std::int32_t dx, std::int32_t dy) {
    // Comparing y - y0 with rh, rather than y with y0 + rh, cannot overflow for a huge height. A
    // rectangle that starts past the edge writes nothing.
    for (std::uint64_t y = y0; y < H && y - y0 < rh; ++y) {
      for (std::uint64_t x = x0; x < W && x - x0 < rw; ++x) {
        // A positive dx moves the picture to the right, since column x takes its colour from
        // column x − dx.
        const std::size_t sx = wrap(static_cast<std::int64_t>(x) - dx, W);
        const std::size_t sy = wrap(static_cast<std::int64_t>(y) - dy, H);
        for (int k = 0; k < 3; ++k) at(x, y, k) = cp(c, W, sx, sy, k);
      }
    }
  }

  // Calls fn for each glitch alive in frame F, oldest birth frame first and by index within a
  // frame. This is the order in which overlapping glitches must land. The hash picks cs, ct and
  // ls, lt keep the birth draw apart from the lifetime draw.
  template <class Fn>
  void window(std::int64_t n, std::uint32_t cs, std::uint32_t ct, std::uint32_t ls, std::uint32_t lt,
              float thr, Fn fn) {
    // Below this F the earliest birth frame, F − 5, would not fit in 32 bits; −2147483643 − 5 is
    // exactly the lowest value that does.
    if (F < -2147483643) return;
    // A 64-bit counter, so the step past F cannot overflow even when F is the largest 32-bit
    // value.
    for (std::int64_t f = std::int64_t{F} - 5; f <= F; ++f) {
      for (std::int64_t i = 0; i < n; ++i) {
        const auto ix = static_cast<std::uint32_t>(i);
        // Negative birth frames enter the hash as their 32-bit pattern, so −3 becomes 4294967293.
        const auto iy = static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
        const float chance = h(ix, iy, ct, cs);
        const float life = h(ix, iy, lt, ls);
        // A glitch is visible for trunc(life × 5) + 1 frames counting its birth: a life of 0.5
        // gives 3, so ages 0, 1 and 2 pass and age 3 does not.
        if (chance < thr && F - f < trunc_i(life * 5.0f) + 1) fn(ix, iy);
      }
    }
  }

  // Every stage works on what the stages before it left in px, so their order is part of the
  // result. The float expressions keep their exact grouping and order of operations, because
  // regrouping one could change the last bit and fail the comparison.
  void run() {
    // 1 channel split
    const float px1 = (a * E.splitAmount) * Wf;
    // The test is on the untruncated shift, so a px1 of 0.5 passes with dx = 0; a splitVertical of
    // −9 then still gives dy = −4.
    if (std::fabs(px1) > 0.4f) {
      const std::int32_t dx = trunc_i(px1), dy = trunc_i(px1 * E.splitVertical);
      const Pixels c = px;
      for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x) {
          // Red and blue look in opposite directions from the same pixel, while green and alpha
          // stay put. Reading px itself would pick up samples already replaced earlier in the
          // loop.
          at(x, y, 0) = cp(c, W, wrap(std::int64_t(x) + dx, W), wrap(std::int64_t(y) + dy, H), 0);
          at(x, y, 2) = cp(c, W, wrap(std::int64_t(x) - dx, W), wrap(std::int64_t(y) - dy, H), 2);
        }
    }
    // 2 slices
    if (const std::int32_t n = round_i(a * E.sliceCount); n >= 1) {
      // Taken once, before any slice: an overlapping slice replaces the earlier one with pixels
      // from before the stage instead of shifting the earlier one's result. The module's painter
      // depends on the same rule.
      const Pixels c = px;
      // The salts, the draw numbers and the threshold must equal those of the module's slice draw,
      // or the two sides would compare different glitches. The same holds for the other windows.
      window(n, 0x511C, 0, 0x5110, 1, 0.35f, [&](std::uint32_t i, std::uint32_t f) {
        const std::uint64_t y0 = trunc_u(h(i, f, 2, 0x5111) * Hf);
        // The added row keeps every slice visible: on 29 rows the 0.002 term alone is 0.058, which
        // truncates to 0 and becomes 1.
        const std::uint64_t rows = trunc_u((((h(i, f, 3, 0x5112) * E.sliceHeight) * a) + 0.002f) * Hf) + 1;
        const float u = h(i, f, 4, 0x5113);
        // (u + u) − 1 turns the draw into a signed fraction of the largest shift: 0.75 gives +0.5
        // and 0.25 gives −0.5.
        rect(c, 0, y0, W, rows, trunc_i(((((u + u) - 1.0f) * E.sliceShift) * a) * Wf), 0);
      });
    }
    // 3 blocks
    if (const std::int32_t n = round_i(a * E.blockCount); n >= 1) {
      const Pixels c = px;
      window(n, 0xB10C, 10, 0xB10D, 11, 0.3f, [&](std::uint32_t i, std::uint32_t f) {
        // Sizes are not capped to the frame here as they are in the module; rect() stops at the
        // edges, so the covered pixels are the same.
        const std::uint64_t rw = trunc_u((((h(i, f, 12, 0xB10E) * E.blockSize) * a) + 0.01f) * Wf) + 2;
        const std::uint64_t rh = trunc_u((((h(i, f, 13, 0xB10F) * E.blockSize) * a) + 0.01f) * Hf) + 2;
        const std::uint64_t x0 = trunc_u(h(i, f, 14, 0xB110) * static_cast<float>(W - 1));
        const std::uint64_t y0 = trunc_u(h(i, f, 15, 0xB111) * static_cast<float>(H - 1));
        const float uh = h(i, f, 16, 0xB112), uv = h(i, f, 17, 0xB113);
        const std::int32_t dx = trunc_i(((((uh + uh) - 1.0f) * E.blockShift) * a) * Wf);
        const std::int32_t dy = trunc_i((((((uv + uv) - 1.0f) * E.blockShift) * a) * Hf) * 0.4f);
        rect(c, x0, y0, rw, rh, dx, dy);
      });
    }
    // 4 tear
    if (const float s = a * E.tear; s > 0.001f) {
      const Pixels c = px;
      // There is one candidate per birth frame, but several birth frames can be alive together, so
      // tears may overlap and the youngest wins.
      window(1, 0x7EA6, 20, 0x7EA7, 21, 0.5f * s, [&](std::uint32_t i, std::uint32_t f) {
        const std::uint64_t y0 = trunc_u(h(i, f, 22, 0x7EA8) * Hf);
        const float u = h(i, f, 23, 0x7EA9);
        // A tear reaches from y0 to the last row. The check comes before the unsigned H − y0,
        // which would wrap to a huge count for a y0 past the end.
        if (y0 < H) rect(c, 0, y0, W, H - y0, trunc_i(((((u + u) - 1.0f) * E.tearShift) * a) * Wf), 0);
      });
    }
    // 5 echo
    if (const float s = a * E.echo; s > 0.001f) {
      // Only the displaced part of the blend comes from this copy. The part that stays is read
      // from px, so overlapping echoes build on one another and their birth order changes the
      // result.
      const Pixels c = px;
      const std::int32_t dx = trunc_i((a * E.echoOffset) * Wf);
      window(3, 0xEC40, 30, 0xEC41, 31, 0.4f * s, [&](std::uint32_t i, std::uint32_t f) {
        const std::uint64_t y0 = trunc_u(h(i, f, 32, 0xEC42) * Hf);
        // At least one row, cut at the bottom: on 29 rows a band draw of 0.5 gives 0.08 × 29 =
        // 2.32, so 2 + 1 = 3 rows.
        const std::uint64_t y1 =
            std::min<std::uint64_t>(H, y0 + trunc_u(((h(i, f, 33, 0xEC43) * 0.12f) + 0.02f) * Hf) + 1);
        const float m = (h(i, f, 34, 0xEC44) * 0.4f) + 0.45f;
        for (std::uint64_t y = y0; y < y1; ++y)
          for (std::size_t x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k)
              at(x, y, k) = ((1.0f - m) * at(x, y, k)) + (m * cp(c, W, wrap(std::int64_t(x) - dx, W), y, k));
      });
    }
    // 6 pixel sort
    if (const float s = a * E.pixelSort; s > 0.001f) {
      const std::uint64_t maxLen = trunc_u(std::max((a * E.sortLength) * Wf, 4.0f));
      const float L = static_cast<float>(maxLen);
      for (std::size_t y = 0; y < H; ++y) {
        // Skipped rows are those whose noise exceeds s, so a stronger setting sorts more rows.
        if (noise::value_noise(0.035f * static_cast<float>(y), static_cast<std::uint32_t>(F), seed, 0x5027) > s)
          continue;
        // Reads px as it stands, which is sound because sorting touches only the run just
        // measured; the pixels further right are still in their original order.
        auto lum = [&](std::size_t x) { return luma(at(x, y, 0), at(x, y, 1), at(x, y, 2)); };
        std::size_t x = 0;
        while (x < W) {
          if (lum(x) < E.sortThreshold) {
            ++x;
            continue;
          }
          // The longest run allowed from this start, drawn per pixel: with L = 20 a draw of 0.5
          // gives 0.925 × 20 = 18.5, so 18. The floor of 3 lets even the smallest cap allow a run
          // long enough to be sorted.
          const std::uint64_t cap = trunc_u(std::max(((h(std::uint32_t(x), std::uint32_t(y), 41, 0x5028) * 1.15f) + 0.35f) * L, 3.0f));
          std::size_t n = 0;
          while (x + n < W && n < cap && !(lum(x + n) < E.sortThreshold)) ++n;
          // Runs of one or two pixels are left alone but are still stepped over below.
          if (n > 2) {
            struct P { float r, g, b; };
            std::vector<P> run;
            for (std::size_t k = 0; k < n; ++k) run.push_back({at(x + k, y, 0), at(x + k, y, 1), at(x + k, y, 2)});
            // Stable, so pixels of equal luma keep their order from left to right. Colours can
            // differ at the same luma, so another tie order would change the output.
            std::stable_sort(run.begin(), run.end(), [](const P& p, const P& q) { return luma(p.r, p.g, p.b) < luma(q.r, q.g, q.b); });
            for (std::size_t k = 0; k < n; ++k) at(x + k, y, 0) = run[k].r, at(x + k, y, 1) = run[k].g, at(x + k, y, 2) = run[k].b;
          }
          // The first pixel already passed the threshold, so n is at least 1 and the scan
          // advances. A bright stretch longer than its cap goes on as a new run with a cap of its
          // own.
          x += n;
        }
      }
    }
    // 7 compression
    if (const float s = a * E.compression; s > 0.001f) {
      // The block edge in pixels, scaled by width with a floor of one half: on these narrow frames
      // a compressionBlock of 37 gives 18.5, rounded to 19. The minimum of 2 also keeps the block
      // loops moving.
      const std::uint64_t e = trunc_u(std::max(std::round(std::max(Wf / 720.0f, 0.5f) * E.compressionBlock), 2.0f));
      const float k = num::clamp(a * E.compressionStrength, 0.0f, 1.0f);
      for (std::uint64_t by = 0; by < H; by += e)
        for (std::uint64_t bx = 0; bx < W; bx += e) {
          // Summed row by row from the top left. Float addition depends on order, so the module
          // has to add in the same sequence to match.
          float sum[3] = {0, 0, 0};
          std::size_t n = 0;
          for (std::uint64_t y = by; y < std::min<std::uint64_t>(H, by + e); ++y)
            for (std::uint64_t x = bx; x < std::min<std::uint64_t>(W, bx + e); ++x, ++n)
              for (int c = 0; c < 3; ++c) sum[c] = sum[c] + at(x, y, c);
          // A second pass, since the mean must be complete before any pixel of the block is
          // overwritten. Blocks cut by the right or bottom edge divide by their own smaller n.
          for (std::uint64_t y = by; y < std::min<std::uint64_t>(H, by + e); ++y)
            for (std::uint64_t x = bx; x < std::min<std::uint64_t>(W, bx + e); ++x)
              for (int c = 0; c < 3; ++c)
                at(x, y, c) = ((1.0f - k) * at(x, y, c)) + (k * (sum[c] / static_cast<float>(std::max<std::size_t>(n, 1))));
        }
    }
    // 8 posterize
    if (E.posterizeLevels < 63.0f) {
      // The number of steps, one less than the levels, sliding from 64 levels towards
      // posterizeLevels as a nears 1: 8 levels at a = 0.37 give 43.28 − 1 = 42.28. The floor of 2
      // levels keeps q at 1 or more, so the division below is defined.
      const float q = std::max((std::min(a, 1.0f) * (E.posterizeLevels - 64.0f)) + 64.0f, 2.0f) - 1.0f;
      for (std::size_t i = 0; i < px.size(); ++i)
        if (i % 4 != 3) px[i] = std::round(num::clamp(px[i], 0.0f, 1.0f) * q) / q;
    }
    // 9 seek
    if (const float s = a * E.seek; s > 0.001f) {
      const float S = std::min(s, 1.5f);
      const std::int32_t nb = trunc_i(std::max(std::round(E.seekBands), 1.0f));
      // Every band reads this copy, so where two bands cross, the one with the higher index
      // replaces the other.
      const Pixels c = px;
      for (std::int32_t bi = 0; bi < nb; ++bi) {
        const auto b = static_cast<std::uint32_t>(bi);
        const float speed = ((h(b, 0, 60, 0x5EE0) * 0.6f) + 0.7f) * E.seekSpeed;
        const float u1 = h(b, 0, 61, 0x5EE1);
        // fmod keeps the sign of its first argument, so negative times or speeds can give a
        // negative position, which the next line brings back into the 1.3 cycle.
        float pos = std::fmod(u1 + (T * speed), 1.3f);
        if (pos < 0) pos = pos + 1.3f;
        // Maps the cycle 0..1.3 onto −0.15..1.15 of the height, so the band's centre starts above
        // the frame and leaves below it before jumping back.
        const float cy = (pos - 0.15f) * Hf;
        // Half the band's height, at least 2 rows, which also keeps the division by hh below away
        // from zero.
        const float hh = std::max((((((h(b, 0, 62, 0x5EE2) * 0.8f) + 0.6f) * E.seekHeight) * Hf) * ((S * 0.5f) + 0.5f)) * 0.5f, 2.0f);
        const std::uint64_t ys = trunc_u(std::max(std::floor(cy - hh), 0.0f));
        const std::uint64_t ye = std::min<std::uint64_t>(H, trunc_u(std::ceil(hh + cy)));
        for (std::uint64_t y = ys; y < ye; ++y) {
          const float yf = static_cast<float>(y);
          const float d = std::min(std::fabs(yf - cy) / hh, 1.0f);
          // Full strength near the centre and a ramp to zero at the edge: d = 0.4 gives 1.08,
          // clamped to 1, and d = 0.75 gives 0.45.
          const float wgt = num::clamp((1.0f - d) * 1.8f, 0.0f, 1.0f);
          const float rb = num::clamp(S * (wgt * E.seekRainbow), 0.0f, 1.0f);
          // Drawn per row, so neighbouring rows of a band can shift by different amounts.
          const float n = noise::value_noise((T * 6.0f) + (yf * 0.09f), b, seed, 0x5EE3);
          const std::int32_t dx = trunc_i(S * (wgt * ((((n + n) - 1.0f) * E.seekShift) * Wf)));
          for (std::size_t x = 0; x < W; ++x) {
            const std::size_t sx = wrap(std::int64_t(x) - dx, W);
            const float rs = cp(c, W, sx, y, 0), gs = cp(c, W, sx, y, 1), bs = cp(c, W, sx, y, 2);
            // With almost no rainbow the pixel is just the displaced one; the spark noise is left
            // out as well.
            if (rb <= 0.001f) {
              at(x, y, 0) = rs, at(x, y, 1) = gs, at(x, y, 2) = bs;
              continue;
            }
            const float xf = static_cast<float>(x);
            // y / 5 gives five rows the same second coordinate, so the colour patches are five
            // rows tall; the multiple of b keeps the bands' patches apart.
            const float rn = noise::value_noise((T * 3.0f) + (xf * 0.012f), (977u * b) + std::uint32_t(y / 5), seed, 0x5EE5);
            // Stretches the middle of the noise to the full range: values below about 0.26 give 0
            // and those above about 0.74 give 1.
            const float m = num::clamp((rn * 2.1f) - 0.55f, 0.0f, 1.0f);
            const float mix = std::min((rb * 0.85f) * m, 1.0f);
            float hue = (((u1 * 3.0f) + ((T * 1.7f) + ((yf * 0.043f) + (xf * 0.0019f)))) + (rn * 0.4f));
            hue = std::fmod(hue, 1.0f);
            if (hue < 0) hue += 1.0f;
            const float h6 = hue * 6.0f;
            const int i = trunc_i(h6);
            const float f = h6 - std::trunc(h6);
            const float rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
            // A tiny negative hue plus 1 can round to exactly 1, making i = 6; anything outside
            // 0..4 takes the last row, so the table is never overrun.
            const float* hc = rgb[(i >= 0 && i <= 4) ? i : 5];
            // Cells three pixels wide alternate between full and half brightness, and each row
            // swaps them: x = 0..2 is full on row 0 and half on row 1.
            const float v = (((x + 3 * y) % 6 < 3) ? 1.0f : 0.5f) * ((luma(rs, gs, bs) * 1.15f) + 0.12f);
            const float spark = (wgt * ((h(std::uint32_t(x), std::uint32_t(y), std::uint32_t(F), 0x5EE4) - 0.5f) * 0.3f)) * std::max(m, 0.3f);
            const float src[3] = {rs, gs, bs};
            // mix = 0 keeps the displaced colour and mix = 1 replaces it with the tinted one; the
            // same spark is added to all three channels.
            for (int k = 0; k < 3; ++k) at(x, y, k) = spark + (src[k] + (mix * ((v * hc[k]) - src[k])));
          }
        }
      }
    }
    // 10 strobe
    if (const float s = a * E.strobe; s > 0.001f) {
      const float hz = num::clamp(E.strobeHz, 0.5f, 30.0f);
      const float p = T * hz;
      const std::int32_t k = trunc_i(std::floor(p));
      const float ph = p - std::trunc(p);
      const float r = num::clamp(E.strobeRandom, 0.0f, 1.0f);
      // strobeRandom varies the duty per cycle k: r = 0.4 with a draw of 0.75 scales it by 0.4 ×
      // 0.25 × 1.4 + 1 = 1.14.
      const float duty = num::clamp(E.strobeDuty * ((r * ((h(std::uint32_t(k), 70, 0, 0x57B0) - 0.5f) * 1.4f)) + 1.0f), 0.05f, 0.9f);
      const bool skipped = r > 0.001f && h(std::uint32_t(k), 71, 0, 0x57B1) < r * 0.45f;
      // The dark part is the end of the cycle: a duty of 0.3 darkens from phase 0.7 on.
      if (!skipped && ph >= 1.0f - duty)
        for (std::size_t i = 0; i < px.size(); ++i)
          if (i % 4 != 3) px[i] = px[i] * (1.0f - std::min(s, 1.0f));
    }
    // Runs whatever stages were on. Until here colours may lie outside 0..1, and clamping earlier
    // would change what the stages compute; alpha is never clamped.
    for (std::size_t i = 0; i < px.size(); ++i)
      if (i % 4 != 3) px[i] = num::clamp(px[i], 0.0f, 1.0f);
  }
};

// Dividing x by 3 repeats each colour over three columns, which gives the pixel sort equal lumas
// to keep in order. The same salt yields the same frame.
ImageBuf test_frame(std::size_t W, std::size_t H, std::uint32_t salt) {
  ImageBuf img(W, H, Space::Encoded);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x)
      for (std::uint32_t c = 0; c < 4; ++c)
        img.data[img.pixel_index(x, y) + c] =
            noise::hash01(std::uint32_t(x / 3), std::uint32_t(y), c, salt, 0) * 1.1f - 0.05f;
  // Signed zeros and values far outside 0..1 on the way.
  for (std::size_t i = 0; i < img.data.size(); i += 97) img.data[i] = -0.0f;
  // The strides 89, 97 and 101 all leave 1 when divided by 4, so each of these loops moves through
  // all four channels in turn, alpha included.
  for (std::size_t i = 5; i < img.data.size(); i += 89) img.data[i] = 3.5f;
  for (std::size_t i = 11; i < img.data.size(); i += 101) img.data[i] = -2.25f;
  return img;
}

// Casting through unsigned keeps the low 32 bits, so frame 4000000123 gives F = −294967173 while T
// still uses the whole number.
Pixels reference(const ImageBuf& img, const GlitchParams& p, float amount, std::int64_t frame, float fps) {
  Ref r{img.data, img.width, img.height, resolve(p), std::min(amount, 4.0f), p.seed,
        static_cast<std::int32_t>(static_cast<std::uint32_t>(frame)),
        static_cast<float>(frame) / fps, static_cast<float>(img.width), static_cast<float>(img.height)};
  r.run();
  return r.px;
}

// Stricter than ==: 0.0 and −0.0 count as different, and NaNs with the same bits count as equal.
bool same_bits(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  return true;
}

// Sets macro fields by name on top of the defaults. A name that matches no field changes nothing
// and raises no error, so a misspelt key would quietly weaken a case.
GlitchParams macros(std::initializer_list<std::pair<const char*, float>> list) {
  GlitchParams p;
  for (const auto& kv : list) {
    GlitchMacros::fields(p.macro, [&](std::string_view k, float& f) {
      if (k == kv.first) f = kv.second;
    });
  }
  return p;
}

TEST(GlitchReference, EveryStageMatchesThePlainFormBitForBit) {
  // On these narrow frames the first case's split has no vertical offset (each row reads
  // its own reds and blues); the one with splitVertical −9 reads the stage's copy.
  std::vector<GlitchParams> cases = {
      macros({{"channelSplit", 0.7f}, {"sliceDisplace", 0.3f}, {"tear", 0.55f}, {"echo", 0.15f}}),
      macros({{"channelSplit", 0.15f}, {"sliceDisplace", 0.3f}, {"blockDisplace", 0.7f}, {"posterize", 0.2f},
              {"compression", 0.75f}}),
      macros({{"channelSplit", 0.1f}, {"pixelSort", 0.75f}, {"posterize", 0.15f}}),
      macros({{"sliceDisplace", 1.0f}, {"blockDisplace", 1.0f}, {"tear", 1.0f}, {"echo", 1.0f}}),
      macros({{"seek", 1.0f}, {"strobe", 0.85f}, {"pixelSort", 1.0f}, {"compression", 1.0f}}),
  };
  {
    GlitchParams p = macros({{"sliceDisplace", 0.2f}, {"seek", 0.85f}});
    p.advanced.seekBands = 3;
    p.advanced.seekSpeed = 0.8f;
    cases.push_back(p);
    p = macros({{"sliceDisplace", 0.3f}, {"seek", 1.0f}});
    p.advanced.seekBands = 6;
    p.advanced.seekRainbow = 0.9f;
    p.advanced.seekHeight = 0.6f;
    cases.push_back(p);
    p = macros({{"strobe", 0.85f}, {"channelSplit", 0.24f}});
    p.advanced.strobeHz = 9;
    p.advanced.strobeRandom = 0.4f;
    cases.push_back(p);
    // Large displacements in both directions, extreme vertical split, many overlapping blocks.
    p = macros({{"blockDisplace", 1.0f}, {"channelSplit", 1.0f}});
    p.advanced.blockCount = 60;
    p.advanced.blockSize = 0.6f;
    p.advanced.blockShift = -7.3f;
    p.advanced.splitVertical = -9.0f;
    p.advanced.splitAmount = -0.4f;
    cases.push_back(p);
    // Tall slices, long echo offsets, negative compression block.
    p = macros({{"sliceDisplace", 2.0f}, {"echo", 1.0f}, {"compression", 0.5f}});
    p.advanced.sliceHeight = 0.9f;
    p.advanced.echoOffset = -1.7f;
    p.advanced.compressionBlock = 37.0f;
    p.seed = 99;
    cases.push_back(p);
  }
  const float amounts[] = {1.0f, 0.37f, 2.0f};
  // Frame 0 already needs births at negative frames, −3 also makes the time negative, and
  // 4000000123 does not fit in 32 signed bits.
  const std::int64_t frames[] = {0, 1, 2, 7, 59, 100, 4000000123LL, -3};
  std::size_t tried = 0;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (float amount : amounts) {
      for (std::int64_t frame : frames) {
        // The width grows with the case index, so the rows end in different remainders when cut
        // into groups of eight or four lanes.
        const ImageBuf src = test_frame(37 + c, 29, static_cast<std::uint32_t>(c));
        ImageBuf img = src;
        apply(img, cases[c], ModuleCall::at(amount, frame, 30.0f));
        const Pixels want = reference(src, cases[c], amount, frame, 30.0f);
        ASSERT_TRUE(same_bits(img.data, want)) << "case " << c << " amount " << amount << " frame " << frame;
        ++tried;
      }
    }
  }
  // Ten cases, three amounts and eight frames make 240 comparisons; the 3 and 8 must follow any
  // change to the two arrays.
  EXPECT_EQ(tried, cases.size() * 3 * 8);
}

TEST(GlitchReference, SplitChunksOfTallFramesMatchThePlainForm) {
  // Frames tall enough for several of the split's chunks: rows read across each chunk's
  // edges and round the frame, with compression bands, with blocks (a pass of its own),
  // and offsets on both sides of the largest the chunks take.
  struct Case {
    // Multiplied by the 12-column shift and truncated: 1.3334 gives 16.0008 and so 16 rows, where
    // 1.3333 would give only 15.
    float vertical;
    std::vector<std::pair<std::string_view, float>> more;
  };
  const std::vector<Case> cases = {
      {0.5f, {}},                                           // 6 rows down
      {-0.25f, {{"compression", 0.6f}}},                     // 3 rows up, bands of 5 rows
      {0.5f, {{"blockDisplace", 0.8f}, {"sliceDisplace", 0.5f}}},
      {1.3334f, {{"tear", 0.7f}, {"seek", 1.0f}}},          // 16 rows
      {-1.42f, {{"echo", 0.8f}}},                           // 17 rows: the whole copy
  };
  for (const Case& c : cases) {
    // With chunks of 64 rows, 150 leaves a last chunk of 22 and 203 one of 11, while 64 is a
    // single chunk whose neighbours above and below both come from round the frame.
    for (const std::size_t H : {std::size_t{150}, std::size_t{64}, std::size_t{203}}) {
      GlitchParams p = macros({{"channelSplit", 1.0f}});
      for (const auto& [key, value] : c.more) {
        GlitchMacros::fields(p.macro, [&](std::string_view k, float& f) {
          if (k == key) f = value;
        });
      }
      p.advanced.splitAmount = 0.3f;  // 12 columns on 40
      p.advanced.splitVertical = c.vertical;
      p.advanced.compressionBlock = 10.0f;
      const ImageBuf src = test_frame(40, H, static_cast<std::uint32_t>(H));
      for (const std::int64_t frame : {0, 3}) {
        ImageBuf img = src;
        apply(img, p, ModuleCall::at(1.0f, frame, 30.0f));
        ASSERT_TRUE(same_bits(img.data, reference(src, p, 1.0f, frame, 30.0f)))
            << "vertical " << c.vertical << " height " << H << " frame " << frame;
      }
    }
  }
}

TEST(GlitchReference, EveryLanePathMatchesThePlainForm) {
  // The same comparison with the loops forced onto eight, four and one lanes.
  for (const char* lanes : {"8", "4", "1"}) {
    // The name has to follow any renaming of the first test, since it is passed as plain text.
    const auto run = testutil::run_self("GlitchReference.EveryStageMatchesThePlainFormBitForBit",
                                        std::string("KINORO_LANES=") + lanes);
    EXPECT_EQ(run.status, 0) << lanes << "\n" << run.output;
  }
}

}  // namespace
}  // namespace kinoro::glitch
