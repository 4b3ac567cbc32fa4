// The kernels of the GPU path. Every picture is a buffer of float4 pixels (R, G, B, A);
// one work item per pixel. Parameter records are passed by value; each is declared once
// for both sides in the file the host includes too: ToneValues in
// kinoro/tone/tone_values.inc, GrainValues in kinoro/grain/grain_values.inc and
// LumaBandValues in kinoro/vhs/luma_values.inc.

__kernel void space_to_linear(__global float4* px) {
  const size_t i = get_global_id(0);
  float4 p = px[i];
  p.x = kn_srgb_to_linear(p.x);
  p.y = kn_srgb_to_linear(p.y);
  p.z = kn_srgb_to_linear(p.z);
  px[i] = p;
}

__kernel void space_to_encoded(__global float4* px) {
  const size_t i = get_global_id(0);
  float4 p = px[i];
  p.x = kn_linear_to_srgb(p.x);
  p.y = kn_linear_to_srgb(p.y);
  p.z = kn_linear_to_srgb(p.z);
  px[i] = p;
}

// Basic tone of a linear pixel: exposure, encode, the luminance steps, decode.
__kernel void tone_apply(__global float4* px, const ToneValues t) {
  const size_t i = get_global_id(0);
  float4 p = px[i];
  float r = p.x;
  float g = p.y;
  float b = p.z;
  if (t.gain != 1.0f) {
    r = r * t.gain;
    g = g * t.gain;
    b = b * t.gain;
  }
  r = kn_linear_to_srgb(kn_max_num(r, 0.0f));
  g = kn_linear_to_srgb(kn_max_num(g, 0.0f));
  b = kn_linear_to_srgb(kn_max_num(b, 0.0f));
  const float pivot = kn_clamp(t.pivot, 0.05f, 0.95f);
  if (kn_tone_acts(t.contrast)) {
    if (t.contrast > 0.0f) {
      kn_contrast_up(&r, &g, &b, t.contrast, pivot);
    } else {
      const float z = kn_contrast_down_arg(r, g, b, pivot);
      kn_contrast_down(&r, &g, &b, t.contrast, pivot, sin(asin(z) / -3.0f));
    }
  }
  if (kn_tone_acts(t.highlights) || kn_tone_acts(t.shadows)) {
    kn_tone_light(&r, &g, &b, t.highlights, t.shadows);
  }
  if (kn_tone_acts(t.whites) || kn_tone_acts(t.blacks)) {
    kn_tone_ends(&r, &g, &b, t.black_point, t.range);
  }
  p.x = kn_srgb_to_linear(kn_max_num(r, 0.0f));
  p.y = kn_srgb_to_linear(kn_max_num(g, 0.0f));
  p.z = kn_srgb_to_linear(kn_max_num(b, 0.0f));
  px[i] = p;
}

// The signed grain value of channel c at rotated coordinates (p, q).
static inline float grain_sample(const GrainValues* g, uint c, float p, float q, float luma) {
  const float x = p / g->den_x[c];
  const float y = q / g->den_y[c];
  return kn_grain_value((int)g->distribution, (int)g->shape, x, y, KN_LATTICE(floor(x)),
                        KN_LATTICE(floor(y)), g->t, g->seed_c[c], g->seed, (int)c, g->corr,
                        g->octaves, g->roughness, luma);
}

// Grain of an encoded pixel at column index mod width and row index div width.
__kernel void grain_apply(__global float4* px, const GrainValues g, const uint width) {
  const size_t i = get_global_id(0);
  float4 pixel = px[i];
  const float luma = kn_luma(pixel.x, pixel.y, pixel.z);
  const float w = kn_grain_weight((int)g.placement, luma, g.shadow, g.midtone, g.highlight,
                                  g.rise0, g.rise1, g.fall0, g.fall1, (int)g.invert);
  if (w <= KN_GRAIN_WEIGHT_CUTOFF) return;  // left alone, nothing sampled
  const float x = (float)(i % width);
  const float y = (float)(i / width);
  const float p = x * g.cos_a + y * g.sin_a;
  const float q = y * g.cos_a - x * g.sin_a;
  const float mono = g.mono;
  const float g0 = grain_sample(&g, 0u, p, q, luma);
  float own[3] = {g0, g0, g0};
  if (!(mono >= 1.0f)) {
    own[1] = grain_sample(&g, 1u, p, q, luma);
    own[2] = grain_sample(&g, 2u, p, q, luma);
  }
  const float ws = w * g.strength;
  float channel[3] = {pixel.x, pixel.y, pixel.z};
  for (int c = 0; c < 3; ++c) {
    const float gc = mono >= 1.0f ? g0 : kn_grain_mix_mono(g0, own[c], mono);
    channel[c] = kn_grain_blend((int)g.blend, channel[c], (ws * g.intensity[c]) * gc);
  }
  pixel.x = channel[0];
  pixel.y = channel[1];
  pixel.z = channel[2];
  px[i] = pixel;
}

// The VHS luma band of one row of a luma plane: `plane` is band-limited, sharpened, rung
// and smeared in place; `copy` and `work` are planes of the same size for the row's copy
// and work space.
__kernel void vhs_luma_band(__global float* plane, __global float* copy, __global float* work,
                            const LumaBandValues l, const uint width) {
  const size_t y = get_global_id(0);
  const uint n = width;
  __global float* row = plane + y * n;
  __global float* saved = copy + y * n;
  __global float* scratch = work + y * n;
  for (uint x = 0; x < n; ++x) saved[x] = row[x];
  uint terms = l.ringTaps >= 2u ? l.ringTaps - 1u : 0u;
  terms = terms < 16u ? terms : 16u;
  float weight[16];
  float sine[16];
  kn_luma_ring_tables(l.ringingFrequency, l.ringingPower, terms, weight, sine);
  kn_luma_row(row, saved, scratch, n, l.boxRadius, l.sharpen, l.ringing, terms, weight, sine,
              l.smear);
}
