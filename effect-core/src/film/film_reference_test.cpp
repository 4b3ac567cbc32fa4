// The film module against a plain transcription of its stages: one channel, one pixel
// and one operation at a time, in the written order, with no parallel or vector path.
// Every fast path of the module must give the same floats.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../common/run_self_test_util.h"
#include "film_stages.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"

namespace kinoro::film {
namespace {

using Plane = std::vector<float>;

void ref_blur_h(const Plane& src, Plane& dst, std::size_t w, std::size_t h, std::size_t radius) {
  const std::size_t m = std::min(radius, w - 1);
  const auto n = static_cast<float>(2 * m + 1);
  for (std::size_t y = 0; y < h; ++y) {
    const float* s = &src[y * w];
    float* d = &dst[y * w];
    float sum = s[0] * static_cast<float>(m + 1);
    for (std::size_t k = 1; k <= m; ++k) sum = sum + s[k];
    for (std::size_t x = 0; x < w; ++x) {
      d[x] = sum / n;
      const std::size_t in = std::min(x + m + 1, w - 1);
      const std::size_t out = x >= m ? x - m : 0;
      sum = sum + (s[in] - s[out]);
    }
  }
}

void ref_blur_v(const Plane& src, Plane& dst, std::size_t w, std::size_t h, std::size_t radius) {
  const std::size_t m = std::min(radius, h - 1);
  const auto n = static_cast<float>(2 * m + 1);
  for (std::size_t x = 0; x < w; ++x) {
    float sum = src[x] * static_cast<float>(m + 1);
    for (std::size_t k = 1; k <= m; ++k) sum = sum + src[k * w + x];
    for (std::size_t y = 0; y < h; ++y) {
      dst[y * w + x] = sum / n;
      const std::size_t in = std::min(y + m + 1, h - 1);
      const std::size_t out = y >= m ? y - m : 0;
      sum = sum + (src[in * w + x] - src[out * w + x]);
    }
  }
}

void ref_blur4(Plane& a, std::size_t w, std::size_t h, std::size_t r) {
  Plane b(a.size());
  ref_blur_h(a, b, w, h, r);
  ref_blur_v(b, a, w, h, r);
  ref_blur_h(a, b, w, h, r);
  ref_blur_v(b, a, w, h, r);
}

float frac1_ref(float x) {
  float f = x - std::trunc(x);
  if (f < 0) f = f + 1.0f;
  return f;
}

std::uint32_t round_u32(float x) { return num::to_u32(num::round_away(x)); }

// The module, transcribed stage by stage.
void reference_film(ImageBuf& img, const FilmParams& params, std::int64_t frame, float amount,
                    float fps) {
  if (amount <= 1e-6f || params.is_neutral()) return;
  const FilmResolved r = resolve(params);
  const std::size_t w = img.width, h = img.height;
  if (w < 8 || h < 8) return;
  const float a = std::min(amount, 4.0f);
  const float t = static_cast<float>(frame) / fps;
  const float L = static_cast<float>(std::max(w, h));
  const std::uint32_t seed = params.seed;
  const auto W = static_cast<float>(w), H = static_cast<float>(h);
  auto px = [&](std::size_t x, std::size_t y) { return &img.data[(y * w + x) * 4]; };
  auto luma = [](const float* p) { return (p[0] * 0.299f + p[1] * 0.587f) + p[2] * 0.114f; };

  const float w_px = (a * r.weaveAmount) * L;
  const float p = t * r.weaveSpeed;
  const float dx = w_px * (2.0f * noise::value_noise(p, 0, seed, 0x5EA1) - 1.0f);
  const float dy = w_px * (2.0f * noise::value_noise(0.8f * p, 0, seed, 0x5EA2) - 1.0f);
  if (w_px > 0.02f) {
    const std::vector<float> copy = img.data;
    auto c = [&](std::size_t x, std::size_t y, int k) { return copy[(y * w + x) * 4 + k]; };
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const float sx = num::clamp(static_cast<float>(x) - dx, 0.0f, W - 1);
        const float sy = num::clamp(static_cast<float>(y) - dy, 0.0f, H - 1);
        const auto x0 = static_cast<std::size_t>(std::floor(sx));
        const auto y0 = static_cast<std::size_t>(std::floor(sy));
        const float fx = sx - std::floor(sx), fy = sy - std::floor(sy);
        const std::size_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        for (int k = 0; k < 3; ++k) {
          const float top = (1 - fx) * c(x0, y0, k) + fx * c(x1, y0, k);
          const float bottom = (1 - fx) * c(x0, y1, k) + fx * c(x1, y1, k);
          px(x, y)[k] = (1 - fy) * top + fy * bottom;
        }
      }
    }
  }
  if (r.flickerDepth > 1e-4f) {
    const float jitter =
        2.0f * noise::hash01(static_cast<std::uint32_t>(frame), 0, 0, seed, 0xF11C) - 1.0f;
    const float wave = 2.0f * noise::value_noise(3.0f * t, 0, seed, 0xF11D) - 1.0f;
    const float g = 1.0f + a * ((0.4f * jitter + 0.6f * wave) * r.flickerDepth);
    for (float* q = img.data.data(); q < img.data.data() + img.data.size(); q += 4) {
      for (int k = 0; k < 3; ++k) q[k] = q[k] * g;
    }
  }
  const std::uint32_t soft = round_u32(a * r.softnessRadius * L);
  if (soft >= 1) {
    for (int k = 0; k < 3; ++k) {
      Plane A(w * h);
      for (std::size_t i = 0; i < w * h; ++i) A[i] = img.data[i * 4 + k];
      ref_blur4(A, w, h, soft);
      for (std::size_t i = 0; i < w * h; ++i) img.data[i * 4 + k] = A[i];
    }
  }
  if (a * r.halation > 1e-4f) {
    const float hh = a * r.halation;
    Plane A(w * h);
    for (std::size_t i = 0; i < w * h; ++i) {
      A[i] = num::max_num(luma(&img.data[i * 4]) - r.halationThreshold, 0.0f);
    }
    ref_blur4(A, w, h, std::max(round_u32(r.halationRadius * L), 1u));
    const float k = hh * 1.8f;
    const float warmth = num::clamp(r.halationWarmth, 0.0f, 1.0f);
    const float gG = 1 - 0.45f * warmth, gB = 1 - 0.78f * warmth;
    for (std::size_t i = 0; i < w * h; ++i) {
      const float v = k * A[i];
      if (v > 1e-5f) {
        img.data[i * 4] = img.data[i * 4] + v;
        img.data[i * 4 + 1] = img.data[i * 4 + 1] + gG * v;
        img.data[i * 4 + 2] = img.data[i * 4 + 2] + gB * v;
      }
    }
  }
  if (a * r.bloom > 1e-4f) {
    const float b = a * r.bloom;
    Plane A(w * h);
    for (std::size_t i = 0; i < w * h; ++i) {
      A[i] = num::max_num(luma(&img.data[i * 4]) - r.bloomThreshold, 0.0f);
    }
    ref_blur4(A, w, h, std::max(round_u32(r.bloomRadius * L), 1u));
    const float k = b * 1.5f;
    for (std::size_t i = 0; i < w * h; ++i) {
      const float v = k * A[i];
      if (v > 1e-5f) {
        for (int c = 0; c < 3; ++c) img.data[i * 4 + c] = img.data[i * 4 + c] + v;
      }
    }
  }
  const float leak = a * r.lightLeak;
  if (leak > 1e-4f) {
    const float soft_l = num::clamp(r.leakSoftness, 0.05f, 1.0f);
    const float gG = r.leakHue + 0.62f;
    const float u = t / 5.5f;
    const float k = std::floor(u);
    int edge[2];
    float s[2], o[2], pos[2];
    const std::int32_t idx[2] = {num::to_i32(k), num::to_i32(k + 1.0f)};
    const float phase[2] = {frac1_ref((u - k) + 0.0f), frac1_ref((u - (k + 1.0f)) + 0.5f)};
    const float drift = noise::value_noise(0.35f * t, 0, seed, 0x1EA7);
    for (int j = 0; j < 2; ++j) {
      const auto ij = static_cast<std::uint32_t>(idx[j]);
      edge[j] = static_cast<int>(4.0f * noise::hash01(ij, 0, 0, seed, 0x1EA6));
      const float env = std::pow(std::max(std::sin(phase[j] * 3.1415927f), 0.0f), 1.6f);
      s[j] = env * (noise::hash01(ij, 1, 0, seed, 0x1EA8) * 0.9f + 0.45f);
      o[j] = noise::hash01(ij, 2, 0, seed, 0x1EA9);
      pos[j] = frac1_ref(drift + o[j]);
    }
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const float v = static_cast<float>(y) / H, hx = static_cast<float>(x) / W;
        float acc = 0;
        for (int j = 0; j < 2; ++j) {
          if (s[j] <= 1e-4f) continue;
          float along, dist;
          switch (edge[j]) {
            case 0: along = v; dist = hx; break;
            case 1: along = v; dist = 1 - hx; break;
            case 2: along = hx; dist = v; break;
            default: along = hx; dist = 1 - v; break;
          }
          const float fall = std::max(1 - dist / soft_l, 0.0f);
          const float spread = std::max(1 + std::fabs(along - pos[j]) * -1.4f, 0.0f);
          const float wgt = (fall * spread) * (fall * spread);
          acc = acc + (s[j] * (leak * wgt)) * 0.9f;
        }
        if (acc > 1e-4f) {
          float* q = px(x, y);
          q[0] = 1 - (1 - q[0]) * (1 - std::min(acc, 1.0f));
          q[1] = 1 - (1 - q[1]) * (1 - std::min(acc * gG, 1.0f));
          q[2] = 1 - (1 - q[2]) * (1 - std::min(acc * 0.28f, 1.0f));
        }
      }
    }
  }
  const std::int32_t count = num::to_i32(num::round_away(a * r.scratchCount));
  if (count >= 1) {
    const float half = std::max(((a * r.scratchWidth) * L) / 900.0f, 0.7f);
    const int reach = static_cast<int>(std::ceil(half));
    const float denom = half + 0.5f;
    const float opacity = std::min(a, 1.0f);
    for (std::int32_t i = 0; i < count; ++i) {
      const auto ui = static_cast<std::uint32_t>(i);
      const int y0 = static_cast<int>((noise::hash01(ui, 3, 0, seed, 0x5C28) * H) * 0.4f);
      const int y1 = static_cast<int>(h) - static_cast<int>((noise::hash01(ui, 4, 0, seed, 0x5C29) * H) * 0.3f);
      if (y0 >= y1) continue;
      const float len = static_cast<float>(std::max(y1 - y0, 1));
      const float xc =
          dx + (noise::hash01(ui, 0, 0, seed, 0x5C24) * W +
                ((2 * noise::value_noise(0.9f * t + 7.3f * static_cast<float>(i), 0, seed, 0x5C25) - 1) *
                 r.scratchDrift) * L);
      const float strength = noise::hash01(ui, 2, 0, seed, 0x5C27) * 0.28f + 0.1f;
      const bool bright = noise::hash01(ui, 1, 0, seed, 0x5C26) > 0.18f;
      for (int y = y0; y < y1; ++y) {
        const float flutter = std::min(
            noise::value_noise(13.7f * static_cast<float>(i) + 0.035f * static_cast<float>(y), 0, seed, 0x5C2A) * 1.15f + 0.15f,
            1.0f);
        const float pp = static_cast<float>(y - y0) / len;
        const float taper = num::clamp(std::min(pp * 6, (1 - pp) * 6), 0.0f, 1.0f);
        const float e = taper * flutter;
        if (e <= 0.02f) continue;
        for (int d = -reach; d <= reach; ++d) {
          const float pxf = xc + static_cast<float>(d);
          if (!(pxf >= 0 && pxf < W)) continue;
          const float prof = std::max(1 - std::fabs(static_cast<float>(d)) / denom, 0.0f);
          const float al = opacity * (e * (strength * prof));
          if (al > 0.001f) {
            float* q = px(static_cast<std::size_t>(pxf), static_cast<std::size_t>(y));
            for (int c = 0; c < 3; ++c) q[c] = bright ? al + (1 - al) * q[c] : al * 0.03f + (1 - al) * q[c];
          }
        }
      }
    }
  }
  const float dd = a * r.dustDensity;
  if (dd > 1e-7f) {
    const float size = std::max((r.dustSize * L) / 900.0f, 0.8f);
    const float cell = size * 3;
    const int rows = static_cast<int>(std::ceil(H / cell)), cols = static_cast<int>(std::ceil(W / cell));
    const int reach = static_cast<int>(std::ceil(size));
    const float denom = size + 0.5f;
    const float pr = std::min(cell * (dd * cell), 0.9f);
    const auto f = static_cast<std::uint32_t>(frame);
    for (int cr = 0; cr < rows && cols >= 1; ++cr) {
      for (int cc = 0; cc < cols; ++cc) {
        const auto ucc = static_cast<std::uint32_t>(cc), ucr = static_cast<std::uint32_t>(cr);
        if (noise::hash01(ucc, ucr, f, seed, 0xD057) >= pr) continue;
        const float tone = noise::hash01(ucc, ucr, f + 3, seed, 0xD05A) > 0.6f ? 0.95f : 0.05f;
        const float cx = (size * (noise::hash01(ucc, ucr, f + 1, seed, 0xD058) + static_cast<float>(cc))) * 3;
        const float cy = (size * (noise::hash01(ucc, ucr, f + 2, seed, 0xD059) + static_cast<float>(cr))) * 3;
        for (int oy = -reach; oy <= reach; ++oy) {
          const float py = cy + static_cast<float>(oy);
          if (!(py >= 0 && py < H)) continue;
          for (int ox = -reach; ox <= reach; ++ox) {
            const float pxf = cx + static_cast<float>(ox);
            if (!(pxf >= 0 && pxf < W)) continue;
            const float fall = std::max(1 - std::sqrt(static_cast<float>(ox * ox + oy * oy)) / denom, 0.0f);
            if (fall > 0.001f) {
              float* q = px(static_cast<std::size_t>(pxf), static_cast<std::size_t>(py));
              for (int c = 0; c < 3; ++c) q[c] = tone * fall + (1 - fall) * q[c];
            }
          }
        }
      }
    }
  }
  for (float* q = img.data.data(); q < img.data.data() + img.data.size(); q += 4) {
    for (int c = 0; c < 3; ++c) q[c] = num::clamp(q[c], 0.0f, 1.0f);
  }
}

ImageBuf test_frame(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    const auto ui = static_cast<std::uint32_t>(i);
    img.data[i] = noise::hash01(ui, 7, 0, 99, 0xABC) * 1.2f - 0.1f;
  }
  return img;
}

// Samples of two frames of the same size whose bits differ.
std::size_t different_samples(const ImageBuf& a, const ImageBuf& b) {
  std::size_t diff = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    diff += std::bit_cast<std::uint32_t>(a.data[i]) != std::bit_cast<std::uint32_t>(b.data[i]);
  }
  return diff;
}

FilmParams every_macro(float v) {
  FilmParams p;
  p.macro = {v, v, v, v, v, v, v, v};
  return p;
}

TEST(FilmReference, EveryStageMatchesThePlainTranscription) {
  // KINORO_FILM_THREADS=n in a child sizes the pool first: one worker and several run the
  // blur stream in different jobs (with several, larger ones, column passes in stripes).
  if (const char* n = std::getenv("KINORO_FILM_THREADS")) {
    ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n))));
  }
  FilmParams heavy = every_macro(1.0f);
  heavy.advanced.dustDensity = 0.01f;   // plenty of specks on a small frame
  heavy.advanced.scratchWidth = 9.0f;   // several columns per scratch
  heavy.advanced.scratchCount = 7.0f;
  heavy.advanced.weaveAmount = 0.04f;   // a few pixels of weave
  heavy.advanced.softnessRadius = 0.03f;
  FilmParams glows;
  glows.macro.halation = 0.7f;
  glows.macro.bloom = 0.9f;
  glows.advanced.halationThreshold = 0.2f;
  glows.advanced.bloomThreshold = 0.3f;
  glows.advanced.halationRadius = 2.0f;  // wider than the frame
  FilmParams leak;
  leak.macro.lightLeak = 1.0f;
  leak.macro.flicker = 0.5f;
  leak.advanced.leakSoftness = 0.9f;
  leak.seed = 12345;
  FilmParams weave_only;
  weave_only.advanced.weaveAmount = 0.05f;
  weave_only.macro.flicker = 1.0f;
  FilmParams soft_only;
  soft_only.advanced.softnessRadius = 0.05f;
  // Frames far taller than the blurs' rings, so that the passes move down in many bands
  // and every ring wraps: small softness, glows of a few and of many rows, the weave
  // reaching nine rows up and down, or (huge) the whole frame.
  FilmParams tall;
  tall.macro = {0.6f, 0.8f, 0.5f, 0.7f, 0.8f, 0.0f, 0.0f, 0.6f};
  tall.advanced.softnessRadius = 0.003f;
  tall.advanced.halationRadius = 0.004f;
  tall.advanced.bloomRadius = 0.05f;
  tall.advanced.halationThreshold = 0.3f;
  tall.advanced.bloomThreshold = 0.4f;
  tall.advanced.weaveAmount = 0.01f;
  tall.advanced.dustDensity = 0.002f;
  FilmParams tall_huge_weave = tall;
  tall_huge_weave.advanced.weaveAmount = 0.7f;
  FilmParams tall_no_weave = tall;
  tall_no_weave.advanced.weaveAmount = 0.0f;
  // The softness with one glow (bloom) after it, whose planes wait for it in a ring.
  FilmParams tall_one_glow = tall;
  tall_one_glow.macro.halation = 0.0f;
  FilmParams tall_glows = tall_no_weave;
  tall_glows.advanced.softnessRadius = 0.0f;
  tall_glows.advanced.flickerDepth = 0.0f;
  // One blur alone: with eight workers its two column passes run in stripes.
  FilmParams wide_bloom = tall_glows;
  wide_bloom.macro.halation = 0.0f;
  const struct {
    const char* name;
    FilmParams p;
    std::size_t w, h;
    std::int64_t frame;
    float amount, fps;
  } cases[] = {
      {"heavy", heavy, 67, 41, 0, 1.0f, 24.0f},
      {"heavy later", heavy, 41, 67, 123, 2.0f, 25.0f},
      {"heavy odd rows", heavy, 9, 13, 7, 0.6f, 30.0f},
      {"glows", glows, 53, 30, 5, 1.5f, 30.0f},
      {"leak mid cycle", leak, 40, 24, 66, 1.0f, 24.0f},
      {"leak late", leak, 24, 40, 1000, 1.0f, 30.0f},
      {"negative frame", heavy, 33, 20, -17, 1.0f, 24.0f},
      {"weave without softness", weave_only, 45, 31, 40, 1.0f, 24.0f},
      {"softness alone", soft_only, 45, 31, 40, 1.0f, 24.0f},
      {"tall", tall, 37, 900, 11, 1.0f, 24.0f},
      {"tall, weave past the frame", tall_huge_weave, 29, 700, 3, 1.0f, 24.0f},
      {"tall, flicker without weave", tall_no_weave, 33, 800, 5, 1.0f, 24.0f},
      {"tall, glows from the frame", tall_glows, 35, 850, 8, 1.0f, 24.0f},
      // Wide frames: the column passes of a lone blur run in stripes of columns with
      // eight workers, the last stripe ending off a whole vector; those of several blurs
      // share the workers out by their planes (the softness's in two stripes, a glow's
      // whole).
      {"wide, one blur in stripes", wide_bloom, 1100, 90, 13, 1.0f, 24.0f},
      {"wide, in stripes", tall, 1100, 90, 13, 1.0f, 24.0f},
      {"wide, glows in stripes", tall_glows, 700, 70, 21, 1.0f, 24.0f},
      {"tall, softness and one glow", tall_one_glow, 31, 760, 9, 1.0f, 24.0f},
      // Wide and tall: the softness's planes wrap round their ring.
      {"wide and tall", tall, 1000, 500, 17, 1.0f, 24.0f},
  };
  for (const auto& c : cases) {
    ImageBuf got = test_frame(c.w, c.h);
    ImageBuf want = got;
    render(got, c.p, c.frame, c.amount, static_cast<float>(c.frame) / c.fps);
    reference_film(want, c.p, c.frame, c.amount, c.fps);
    ASSERT_EQ(got.data.size(), want.data.size());
    EXPECT_EQ(different_samples(got, want), 0u) << c.name;
    EXPECT_NE(got.data, test_frame(c.w, c.h).data) << c.name;
  }
}

TEST(FilmReference, EveryLanePathAndWorkerCountMatchesTheTranscription) {
  // The same comparisons with the loops on the processor's own lanes or forced onto
  // eight, four and one lanes, each with one worker, three and eight (more than a column
  // pass has stripes: jobs of every pass run side by side).
  for (const char* lanes : {"", "8", "4", "1"}) {
    if (testutil::kDefaultLanesOnly && *lanes != '\0') continue;
    for (const char* threads : {"1", "3", "8"}) {
      const std::string env = std::string("KINORO_FILM_THREADS=") + threads +
                              (*lanes != '\0' ? std::string(" KINORO_LANES=") + lanes : "");
      const auto run = testutil::run_self("FilmReference.EveryStageMatchesThePlainTranscription:"
                                          "FilmReference.BlursMatchThePlainRunningSums:"
                                          "FilmReference.BlursOfSamplesThatAreNotFinite:"
                                          "FilmReference.SoftnessOfSamplesThatAreNotFinite",
                                          env);
      EXPECT_EQ(run.status, 0) << env << "\n" << run.output;
    }
  }
}

TEST(FilmReference, BlursMatchThePlainRunningSums) {
  const struct {
    std::size_t w, h, r;
  } cases[] = {{2, 2, 1}, {37, 29, 1}, {37, 29, 4}, {16, 9, 40}, {130, 3, 7}, {5, 131, 2},
                // Columns in blocks of several vectors, then a lone vector and single columns
                // on every lane width, down more than one block of rows.
                {100, 40, 5}};
  for (const auto& c : cases) {
    Plane src(c.w * c.h);
    for (std::size_t i = 0; i < src.size(); ++i) {
      src[i] = noise::hash01(static_cast<std::uint32_t>(i), 1, 2, 3, 4) * 10.0f - 3.0f;
    }
    Plane got(src.size()), want(src.size());
    box_blur_h(src.data(), got.data(), c.w, c.h, c.r);
    ref_blur_h(src, want, c.w, c.h, c.r);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " r" << c.r;
    box_blur_v(src.data(), got.data(), c.w, c.h, c.r);
    ref_blur_v(src, want, c.w, c.h, c.r);
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " r" << c.r;
  }
}

// A sample that is infinite or NaN, or finite samples whose sum overflows, somewhere in a
// plane of finite ones: both blurs give bit for bit what the plain running sums divided
// by the true division give (infinities and NaNs where the window holds them, finite
// quotients elsewhere in the same rows and columns). The plane has columns in blocks of
// several vectors, a lone vector and single columns, and more than one block of rows.
TEST(FilmReference, BlursOfSamplesThatAreNotFinite) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kBig = std::numeric_limits<float>::max();
  constexpr std::size_t w = 100, h = 40, r = 5;
  const struct {
    float value;
    std::size_t x, y;
    float second;  // at (x + 1, y) and (x, y + 1) when not 0
  } cases[] = {
      {kInf, 3, 0, 0.0f},                       // in the first row, first block of columns
      {-kInf, 70, 17, 0.0f},                    // the last block, a later block of rows
      {std::numeric_limits<float>::quiet_NaN(), 96, 39, 0.0f},  // a lone vector, the last row
      {-std::numeric_limits<float>::quiet_NaN(), 99, 20, 0.0f},  // the single columns
      {kInf, 0, 5, -kInf},                       // both infinities in one window
      {kBig, 50, 30, kBig},                      // finite samples whose sums overflow
  };
  for (const auto& c : cases) {
    Plane src(w * h);
    for (std::size_t i = 0; i < src.size(); ++i) {
      src[i] = noise::hash01(static_cast<std::uint32_t>(i), 5, 6, 7, 8) * 10.0f - 3.0f;
    }
    src[c.y * w + c.x] = c.value;
    if (c.second != 0.0f) src[c.y * w + c.x + 1] = src[(c.y + 1) * w + c.x] = c.second;
    const auto bits = [](const Plane& p) {
      std::vector<std::uint32_t> out(p.size());
      std::memcpy(out.data(), p.data(), p.size() * sizeof(float));
      return out;
    };
    Plane got(src.size()), want(src.size());
    box_blur_h(src.data(), got.data(), w, h, r);
    ref_blur_h(src, want, w, h, r);
    EXPECT_EQ(bits(got), bits(want)) << c.value << " at " << c.x << "," << c.y << " (rows)";
    box_blur_v(src.data(), got.data(), w, h, r);
    ref_blur_v(src, want, w, h, r);
    EXPECT_EQ(bits(got), bits(want)) << c.value << " at " << c.x << "," << c.y << " (columns)";
  }
}

// The softness blurs R, G and B of a row side by side: a sample that is not finite in one
// of them, or finite ones whose sums overflow, leaves the others' quotients as they are and
// its own what the true division gives, from the frame as it is or through the weave.
// (Run after EveryStageMatchesThePlainTranscription in the children of
// EveryLanePathAndWorkerCountMatchesTheTranscription, which sizes their pool.)
TEST(FilmReference, SoftnessOfSamplesThatAreNotFinite) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kBig = std::numeric_limits<float>::max();
  FilmParams soft;
  soft.advanced.softnessRadius = 0.05f;
  FilmParams woven = soft;
  woven.advanced.weaveAmount = 0.05f;
  const struct {
    const char* name;
    FilmParams p;
    std::size_t x, y, channel;
    float value;
  } cases[] = {
      {"infinite green", soft, 20, 3, 1, kInf},
      {"NaN blue, woven", woven, 44, 30, 2, std::numeric_limits<float>::quiet_NaN()},
      {"overflowing red", soft, 7, 17, 0, kBig},
      {"infinite red, woven", woven, 0, 0, 0, -kInf},
  };
  for (const auto& c : cases) {
    ImageBuf got = test_frame(45, 31);
    float* px = got.data.data() + got.pixel_index(c.x, c.y);
    px[c.channel] = c.value;
    // Overflow takes two: a second sample of the same channel in the row.
    if (c.value == kBig) px[4 + c.channel] = kBig;
    ImageBuf want = got;
    render(got, c.p, 40, 1.0f, 40.0f / 24.0f);
    reference_film(want, c.p, 40, 1.0f, 24.0f);
    EXPECT_EQ(different_samples(got, want), 0u) << c.name;
  }
}

}  // namespace
}  // namespace kinoro::film
