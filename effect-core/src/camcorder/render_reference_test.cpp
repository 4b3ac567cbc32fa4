// The fused, vector-lane renderer against the module written plainly: every stage on its
// own, one pixel at a time, over whole frame copies. Both must give the same bits on
// every lane path, for every factory preset's block and for blocks that push each stage
// to its edges, on frames holding NaN, infinities, negative and bright values.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "kinoro/common/numerics.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/image/detail/transfer_pow.h"
#include "kinoro/recipe/presets.h"
#include "kinoro/testing/hand_over.h"
#include "stages.h"

namespace kinoro::camcorder {
namespace {

using Plane = std::vector<float>;

// ---- the module as plainly written ------------------------------------------------

float* at(ImageBuf& img, std::size_t x, std::size_t y) { return img.data.data() + img.pixel_index(x, y); }

void ref_box(const float* src, float* dst, std::size_t n, std::size_t r) {
  if (n == 0 || r == 0) {
    std::memcpy(dst, src, n * sizeof(float));
    return;
  }
  const std::size_t rr = std::min(r, std::max<std::size_t>(n - 1, 1));
  const std::size_t last = n - 1;
  float sum = src[0] * static_cast<float>(rr + 1);
  for (std::size_t i = 1; i <= std::min(last, rr); ++i) sum = sum + src[i];
  if (rr >= n) sum = sum + src[last] * static_cast<float>(rr - last);
  for (std::size_t x = 0; x < n; ++x) {
    dst[x] = sum / static_cast<float>(2 * rr + 1);
    sum = sum + (src[std::min(last, x + rr + 1)] - src[x > rr ? x - rr : 0]);
  }
}

float ref_bilinear(const Plane& p, std::size_t w, std::size_t h, float px, float py) {
  px = num::clamp_num(px, 0.0f, static_cast<float>(w - 1));
  py = num::clamp_num(py, 0.0f, static_cast<float>(h - 1));
  const auto x0 = static_cast<std::size_t>(std::floor(px));
  const auto y0 = static_cast<std::size_t>(std::floor(py));
  const std::size_t x1 = std::min(x0 + 1, w - 1);
  const std::size_t y1 = std::min(y0 + 1, h - 1);
  const float fx = px - std::floor(px);
  const float fy = py - std::floor(py);
  return (1.0f - fy) * ((1.0f - fx) * p[y0 * w + x0] + fx * p[y0 * w + x1]) +
         fy * ((1.0f - fx) * p[y1 * w + x0] + fx * p[y1 * w + x1]);
}

void ref_lens(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  const float ca = f.a * res.chromaticAberration;
  const float cs = num::clamp(f.a * res.cornerSoftness, 0.0f, 1.0f);
  if (!(ca > 1e-5f) && !(cs > 0.001f)) return;
  const std::size_t w = img.width, h = img.height;
  const ImageBuf src = img;
  Plane red(w * h), blue(w * h), blurred[3];
  for (std::size_t i = 0; i < w * h; ++i) {
    red[i] = src.data[i * 4];
    blue[i] = src.data[i * 4 + 2];
  }
  if (cs > 0.001f) {
    const std::size_t r = radius_px(f.sx * (cs * 6.0f) + 2.0f);
    for (std::size_t c = 0; c < 3; ++c) {
      blurred[c].resize(w * h);
      Plane line(w), tmp(w);
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) line[x] = src.data[(y * w + x) * 4 + c];
        ref_box(line.data(), tmp.data(), w, r);
        ref_box(tmp.data(), blurred[c].data() + y * w, w, r);
      }
    }
  }
  const float cx = static_cast<float>(w) * 0.5f, cy = static_cast<float>(h) * 0.5f;
  const float max_r = num::max_num(std::sqrt(cx * cx + cy * cy), 1.0f);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      float* px = at(img, x, y);
      if (ca > 1e-5f) {
        px[0] = ref_bilinear(red, w, h, cx + dx * (1.0f + ca), cy + dy * (1.0f + ca));
        px[2] = ref_bilinear(blue, w, h, cx + dx * (1.0f - ca), cy + dy * (1.0f - ca));
      }
      if (cs > 0.001f) {
        const float q = std::sqrt(dx * dx + dy * dy) / max_r;
        const float k = num::clamp((q * q) * cs, 0.0f, 1.0f);
        if (k > 0.0001f) {
          for (std::size_t c = 0; c < 3; ++c) px[c] = (1.0f - k) * px[c] + k * blurred[c][y * w + x];
        }
      }
    }
  }
}

void ref_tone(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  const DriftGains g = drift_gains(res, f);
  const float kp = num::clamp(res.kneePoint, 0.05f, 0.999f);
  const float ks = num::clamp(f.a * res.kneeStrength, 0.0f, 1.0f);
  const float bc = num::clamp(f.a * res.blackCrush, 0.0f, 0.9f);
  const float sat = f.a * (res.saturation - 1.0f) + 1.0f;
  const bool curve = !(ks < 0.0001f && bc < 0.0001f);
  const bool sat_on = !(std::fabs(sat - 1.0f) < 0.0001f);
  if (std::fabs(g.exposure - 1.0f) < 1e-5f && std::fabs(g.red - 1.0f) < 1e-5f &&
      std::fabs(g.blue - 1.0f) < 1e-5f && !curve && !sat_on) {
    return;
  }
  const float knee_l = num::max_num(1.0f - kp, 0.001f);
  const float crush = num::max_num(1.0f - bc, 0.001f);
  auto tone = [&](float v) {
    v = num::max_num(v, 0.0f);
    if (v > kp) v = kp + (knee_l * ((v - kp) / knee_l)) / (((v - kp) * ks) / knee_l + 1.0f);
    return num::max_num((v - bc) / crush, 0.0f);
  };
  for (std::size_t i = 0; i < img.width * img.height; ++i) {
    float* px = img.data.data() + i * 4;
    float r = px[0] * (g.exposure * g.red), gg = px[1] * g.exposure, b = px[2] * (g.exposure * g.blue);
    if (curve) {
      r = tone(r);
      gg = tone(gg);
      b = tone(b);
    }
    if (sat_on) {
      Ycc c = to_ycc(r, gg, b);
      c.cb = c.cb * sat;
      c.cr = c.cr * sat;
      from_ycc(c, px);
    } else {
      px[0] = r;
      px[1] = gg;
      px[2] = b;
    }
  }
}

void ref_smear(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  if (!(res.smearStrength > kSmearOn)) return;
  const float st = num::min_num(f.a * res.smearStrength, 2.0f);
  const float decay = num::clamp(res.smearDecay, 0.5f, 0.99995f);
  const std::size_t w = img.width, h = img.height;
  auto excess = [&](const float* px) { return num::max_num(luma(px[0], px[1], px[2]) - res.smearThreshold, 0.0f); };
  Plane down(w * h);
  for (std::size_t x = 0; x < w; ++x) {
    float acc = 0.0f;
    for (std::size_t y = 0; y < h; ++y) down[y * w + x] = acc = num::max_num(excess(at(img, x, y)), decay * acc);
    float up = 0.0f;
    for (std::size_t y = h; y-- > 0;) {
      float* px = at(img, x, y);
      up = num::max_num(excess(px), decay * up);
      const float v = st * num::max_num(down[y * w + x], up);
      if (v > 0.0001f) {
        const float k = num::clamp(1.0f - 1.2f * v, 0.0f, 1.0f);
        Ycc c = to_ycc(px[0], px[1], px[2]);
        c.y = v + c.y;
        c.cb = c.cb * k;
        c.cr = c.cr * k;
        from_ycc(c, px);
      }
    }
  }
}

void ref_noise(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  if (!(res.noiseLuma > kNoiseOn || res.noiseChroma > kNoiseOn)) return;
  const float sb = num::clamp(res.noiseShadowBias, 0.0f, 1.0f);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      float* px = at(img, x, y);
      Ycc c = to_ycc(px[0], px[1], px[2]);
      const float u = 1.0f - num::clamp(c.y, 0.0f, 1.0f);
      const float wt = sb * 2.5f * (u * u) + 1.0f;
      c.y = c.y + wt * (f.a * res.noiseLuma * noise::gaussian(x, y, f.frame, f.seed, 0x00C50001));
      c.cb = c.cb + (noise::gaussian(x, y, f.frame, f.seed, 0x00C50002) * (f.a * res.noiseChroma)) * wt;
      c.cr = c.cr + (noise::gaussian(x, y, f.frame, f.seed, 0x00C50003) * (f.a * res.noiseChroma)) * wt;
      from_ycc(c, px);
    }
  }
}

void ref_edges(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  if (!(res.sharpenAmount > kSharpenOn)) return;
  const std::size_t w = img.width, r = radius_px(f.sx * res.sharpenRadius);
  Plane l(w), tmp(w), blurred(w);
  for (std::size_t y = 0; y < img.height; ++y) {
    for (std::size_t x = 0; x < w; ++x) l[x] = luma(at(img, x, y)[0], at(img, x, y)[1], at(img, x, y)[2]);
    ref_box(l.data(), tmp.data(), w, r);
    ref_box(tmp.data(), blurred.data(), w, r);
    for (std::size_t x = 0; x < w; ++x) {
      const float d = l[x] - blurred[x];
      const float e = (f.a * res.sharpenAmount) * d +
                      ((f.a * res.sharpenHalo) * std::copysign(color::pow_0_6(std::fabs(d)), d)) * 0.25f;
      if (std::fabs(e) >= 1e-5f) {
        Ycc c = to_ycc(at(img, x, y)[0], at(img, x, y)[1], at(img, x, y)[2]);
        c.y = e + c.y;
        from_ycc(c, at(img, x, y));
      }
    }
  }
}

void ref_registration(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  if (!(res.registrationError > kRegistrationOn)) return;
  const float shift = f.sx * (f.a * res.registrationError);
  const std::size_t w = img.width;
  const float last = static_cast<float>(w - 1);
  const ImageBuf src = img;
  auto sample = [&](std::size_t y, std::size_t ch, float p) {
    const auto i0 = static_cast<std::size_t>(std::floor(p));
    const std::size_t i1 = std::min(i0 + 1, w - 1);
    const float fr = p - std::floor(p);
    return (1.0f - fr) * src.data[(y * w + i0) * 4 + ch] + fr * src.data[(y * w + i1) * 4 + ch];
  };
  for (std::size_t y = 0; y < img.height; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x);
      at(img, x, y)[0] = sample(y, 0, num::clamp_num(num::min_num(fx + shift, last), 0.0f, last));
      at(img, x, y)[2] = sample(y, 2, num::clamp_num(num::max_num(fx - shift, 0.0f), 0.0f, last));
    }
  }
}

void ref_chroma(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  const float mo = f.a * res.moire;
  if (res.subsampling == Subsampling::Full && !(mo > 0.0001f)) return;
  const std::size_t w = img.width, h = img.height;
  const Blocks b = chroma_blocks(res.subsampling, f.sx);
  const std::size_t bw = std::min(b.w, w), bh = std::min(b.h, h);
  Plane py(w * h), pcb(w * h), pcr(w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    const Ycc c = to_ycc(img.data[i * 4], img.data[i * 4 + 1], img.data[i * 4 + 2]);
    py[i] = c.y;
    pcb[i] = c.cb;
    pcr[i] = c.cr;
  }
  if (mo > 0.0001f) {
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        float m = mo * (py[y * w + x] - py[y * w + std::min(x + 1, w - 1)]);
        if (((x + y) & 1u) != 0) m = -m;
        pcb[y * w + x] = pcb[y * w + x] + m * 0.5f;
        pcr[y * w + x] = pcr[y * w + x] + m * -0.35f;
      }
    }
  }
  if (bw > 1 || bh > 1) {
    for (std::size_t y0 = 0; y0 < h; y0 += bh) {
      for (std::size_t x0 = 0; x0 < w; x0 += bw) {
        const std::size_t y1 = std::min(y0 + bh, h), x1 = std::min(x0 + bw, w);
        float scb = 0.0f, scr = 0.0f;
        for (std::size_t y = y0; y < y1; ++y) {
          for (std::size_t x = x0; x < x1; ++x) {
            scb = scb + pcb[y * w + x];
            scr = scr + pcr[y * w + x];
          }
        }
        const auto n = static_cast<float>((y1 - y0) * (x1 - x0));
        for (std::size_t y = y0; y < y1; ++y) {
          for (std::size_t x = x0; x < x1; ++x) {
            pcb[y * w + x] = scb / n;
            pcr[y * w + x] = scr / n;
          }
        }
      }
    }
  }
  for (std::size_t i = 0; i < w * h; ++i) from_ycc({py[i], pcb[i], pcr[i]}, img.data.data() + i * 4);
}

void reference(ImageBuf& img, const CamcorderResolved& res, const Frame& f) {
  ref_lens(img, res, f);
  ref_tone(img, res, f);
  ref_smear(img, res, f);
  ref_noise(img, res, f);
  ref_edges(img, res, f);
  ref_registration(img, res, f);
  ref_chroma(img, res, f);
}

// ---- cases -----------------------------------------------------------------------

// Gradients with texture, a bright patch for the smear, and a few hostile values.
ImageBuf picture(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = at(img, x, y);
      const float n = noise::hash01(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 3, 0);
      p[0] = static_cast<float>(x) / static_cast<float>(w) + 0.2f * n;
      p[1] = static_cast<float>(y) / static_cast<float>(h) * 1.1f - 0.05f;
      p[2] = ((x / 5 + y / 3) % 2 == 0 ? 0.9f : 0.1f) * n;
      p[3] = 0.25f + n;
    }
  }
  for (std::size_t y = h / 3; y < h / 3 + 4; ++y) {
    for (std::size_t x = w / 2; x < w / 2 + 9; ++x) at(img, x, y)[0] = at(img, x, y)[1] = at(img, x, y)[2] = 1.6f;
  }
  at(img, 3, 2)[0] = std::nanf("");
  at(img, w - 2, h - 3)[1] = INFINITY;
  at(img, w / 4, h / 2)[2] = -INFINITY;
  at(img, 5, h - 1)[1] = -3.0f;
  return img;
}

struct Case {
  std::string name;
  CamcorderParams params;
  float amount;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const auto table = presets::table();
  const std::vector<recipe::Recipe> all = presets::factory_presets();
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const recipe::Module& m : all[k].modules) {
      if (const auto* p = std::get_if<CamcorderParams>(&m.params)) {
        out.push_back({std::string(table[k].id), *p, m.effective_amount()});
      }
    }
  }
  CamcorderParams p;
  p.macro = {0.9f, 1.0f, 0.1f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  p.advanced.registrationError = 0.8f;
  p.advanced.smearThreshold = 0.3f;
  out.push_back({"everything_at_3", p, 3.0f});
  // Blue magnified the other way round (1 − ca < 0) and a lens with no corner blur.
  p = CamcorderParams{};
  p.advanced.chromaticAberration = 1.7f;
  p.advanced.sensor = Sensor::Cmos;
  p.advanced.subsampling = Subsampling::S422;
  out.push_back({"aberration_past_one", p, 1.0f});
  // Aberrations whose rows read sources a few rows away, across the bands of the pass,
  // with the smear (bands of fixed height) and without it (bands of chroma block rows).
  p = CamcorderParams{};
  p.macro = {0.5f, 0.3f, 0.5f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f};
  p.advanced.chromaticAberration = 0.04f;
  out.push_back({"aberration_across_bands", p, 1.0f});
  p.advanced.sensor = Sensor::Cmos;
  out.push_back({"aberration_across_bands_cmos", p, 1.0f});
  // A lens so strong that the positions overflow, and a smear that never fades.
  p = CamcorderParams{};
  p.advanced.chromaticAberration = 3e38f;
  p.advanced.cornerSoftness = 40.0f;
  p.advanced.smearStrength = 1e30f;
  p.advanced.smearDecay = 1.0f;
  p.advanced.moire = -1.0f;
  out.push_back({"overflowing_lens", p, 1.0f});
  // Corner blur alone, noise alone with a negative shadow bias, sharpening alone.
  p = CamcorderParams{};
  p.macro.lens = 1.0f;
  p.advanced.chromaticAberration = 0.0f;
  p.advanced.sensor = Sensor::ThreeCcd;
  p.advanced.subsampling = Subsampling::S411;
  out.push_back({"corner_blur_threeccd_411", p, 2.0f});
  p = CamcorderParams{};
  p.macro.noise = 1.0f;
  p.advanced.noiseShadowBias = -2.0f;
  p.advanced.saturation = 1.0f;
  p.advanced.moire = 0.0f;
  out.push_back({"noise_alone", p, 1.0f});
  p = CamcorderParams{};
  p.macro.sharpening = 1.0f;
  p.advanced.sharpenRadius = 9.0f;
  p.advanced.subsampling = Subsampling::S420;
  out.push_back({"sharpening_420", p, 1.0f});
  // The tone and the smear's excess with no lens to run them, and the smear lit in the
  // noise's loop.
  p = CamcorderParams{};
  p.macro.sensorSmear = 0.8f;
  p.macro.videoGamma = 0.6f;
  p.macro.noise = 0.4f;
  p.advanced.smearThreshold = 0.3f;
  out.push_back({"smear_and_tone_without_lens", p, 1.0f});
  return out;
}

// The same bits in every sample; a NaN matches any NaN, its sign and payload being the
// compiler's choice of operand order (for a + b with two NaNs the first one wins).
bool same_bits(const ImageBuf& a, const ImageBuf& b) {
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const float x = a.data[i], y = b.data[i];
    if (std::isnan(x) && std::isnan(y)) continue;
    if (std::bit_cast<std::uint32_t>(x) != std::bit_cast<std::uint32_t>(y)) {
      ADD_FAILURE() << "pixel " << i / 4 % a.width << "," << i / 4 / a.width << " channel " << i % 4
                    << ": " << x << " against " << y;
      return false;
    }
  }
  return true;
}

// The values of call `frame` at time t on a frame w pixels wide, for the case's block.
Frame frame_of(const Case& c, std::size_t w, std::uint32_t frame, float t = 0.0f) {
  Frame f;
  f.a = num::min_num(c.amount, 4.0f);
  f.sx = static_cast<float>(w) / 720.0f;
  f.t = t;
  f.frame = frame;
  f.seed = c.params.seed;
  return f;
}

TEST(CamcorderRender, EveryLanePathGivesThePlainModuleBitForBit) {
  std::vector<lanes::Path> paths = lanes::paths();
  // Widths that leave partial vectors and a partial band of smear columns; one frame
  // wider than 720 so that blocks and radii grow; one tall enough for several bands of
  // rows. The lens's rows both in bands and from planes, whichever the workers choose.
  const std::pair<std::size_t, std::size_t> sizes[] = {{77, 23}, {203, 9}, {1109, 14}, {37, 211}};
  for (const Case& c : cases()) {
    const CamcorderResolved res = resolve(c.params);
    for (const auto& [w, h] : sizes) {
      const Frame f = frame_of(c, w, 41, 1.7f);
      ImageBuf want = picture(w, h);
      reference(want, res, f);
      // The lens's bands as chosen, and of 29 rows: groups of rows cut short at every
      // band's end.
      const std::pair<LensRows, std::size_t> lens_rows[] = {
          {LensRows::Bands, 0}, {LensRows::Bands, 29}, {LensRows::Planes, 0}};
      for (const lanes::Path path : paths) {
        for (const auto& [rows, band] : lens_rows) {
          ImageBuf got = picture(w, h);
          render(got, res, f, path, rows, band);
          EXPECT_TRUE(same_bits(got, want)) << c.name << " " << w << "x" << h << " path "
                                            << static_cast<int>(path) << " lens rows "
                                            << static_cast<int>(rows) << " band " << band;
        }
      }
    }
  }
}

// Frames wide enough for chroma blocks of up to sixteen columns and past: the blocks'
// columns taken from whole vectors on the widest lanes, and gathered where the blocks
// are wider than the lanes, give the plain module's means.
TEST(CamcorderRender, WideChromaBlocksGiveThePlainModuleBitForBit) {
  // At 2900 columns 4:1:1 blocks are 16 wide and 4:2:0 ones 8; at 3100, 17 and 9.
  const std::pair<std::size_t, std::size_t> sizes[] = {{2900, 7}, {3100, 5}};
  for (const Case& c : cases()) {
    const CamcorderResolved res = resolve(c.params);
    for (const auto& [w, h] : sizes) {
      const Frame f = frame_of(c, w, 5);
      ImageBuf want = picture(w, h);
      reference(want, res, f);
      for (const lanes::Path path : lanes::paths()) {
        ImageBuf got = picture(w, h);
        render(got, res, f, path);
        EXPECT_TRUE(same_bits(got, want))
            << c.name << " " << w << "x" << h << " path " << static_cast<int>(path);
      }
    }
  }
}

using kinoro::testing::expect_hand_over_as_whole;

// Bands handed on by the module's last pass as it finishes them see the rows the module
// leaves, each band once, and the module reads and writes none of their rows after:
// bands shorter and longer than the pass's jobs, neither a multiple of the other, for
// every block (with the smear and without, chroma blocks of several rows), the lens's
// rows in bands and from planes.
TEST(CamcorderRender, BandsHandedOnAsTheLastPassFinishesThemSeeItsRows) {
  const std::pair<std::size_t, std::size_t> sizes[] = {{77, 23}, {37, 211}};
  for (const Case& c : cases()) {
    const CamcorderResolved res = resolve(c.params);
    for (const auto& [w, h] : sizes) {
      const Frame f = frame_of(c, w, 7);
      for (const std::size_t band : {std::size_t{5}, std::size_t{16}, std::size_t{64}}) {
        for (const LensRows rows : {LensRows::Bands, LensRows::Planes}) {
          SCOPED_TRACE(::testing::Message() << c.name << " " << w << "x" << h << " band "
                                            << band << " lens rows "
                                            << static_cast<int>(rows));
          expect_hand_over_as_whole(
              band, 1, [&] { return picture(w, h); },
              [&](ImageBuf& img) { render(img, res, f, lanes::path(), rows); },
              [&](ImageBuf& img, Handoff& handoff) {
                render(img, res, f, lanes::path(), rows, 0, &handoff);
              });
        }
      }
    }
  }
}

// The tables a thread keeps between frames (the lens's reach, column taps and plane rows,
// the registration's taps) follow every input they are made from: a frame rendered
// right after one that differs in a single input is the plain module's frame.
TEST(CamcorderRender, AFrameAfterOneWithOneInputChangedIsThePlainModules) {
  struct Setting {
    std::size_t w = 150, h = 90;
    // A shift of about ten pixels: the registration's taps clamp across a whole vector
    // of lanes at the row's ends.
    float aberration = 0.03f, registration = 48.0f, amount = 1.0f;
    lanes::Path path = lanes::Path::Four;
    LensRows rows = LensRows::Bands;
  };
  const lanes::Path wide = (lanes::path() >= lanes::Path::Eight) ? lanes::Path::Eight : lanes::Path::One;
  const struct {
    const char* name;
    Setting before, after;
  } cases[] = {
      {"width", {}, {.w = 190}},
      {"height", {}, {.h = 160}},
      {"aberration", {}, {.aberration = 0.08f}},
      {"registration", {}, {.registration = 40.0f}},
      {"amount", {}, {.amount = 1.7f}},
      {"lanes", {}, {.path = wide}},
      {"lens rows", {}, {.rows = LensRows::Planes}},
  };
  const auto run = [](const Setting& s, bool plain) {
    CamcorderParams p;
    p.macro = {0.5f, 0.3f, 0.5f, 0.2f, 0.6f, 0.0f, 0.0f, 0.0f};
    p.advanced.chromaticAberration = s.aberration;
    p.advanced.registrationError = s.registration;
    const CamcorderResolved res = resolve(p);
    Frame f;
    f.a = s.amount;
    f.sx = static_cast<float>(s.w) / 720.0f;
    f.frame = 3;
    ImageBuf img = picture(s.w, s.h);
    if (plain) {
      reference(img, res, f);
    } else {
      render(img, res, f, s.path, s.rows);
    }
    return img;
  };
  for (const auto& c : cases) {
    run(c.before, false);
    EXPECT_TRUE(same_bits(run(c.after, false), run(c.after, true))) << c.name;
  }
}

}  // namespace
}  // namespace kinoro::camcorder
