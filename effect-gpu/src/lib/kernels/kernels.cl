// The kernels of the GPU path. Every picture is a buffer of float4 pixels (R, G, B, A);
// one work item per pixel. Parameter records are passed by value and laid out exactly
// as the host's records in kinoro/gpu/params.h.

typedef struct {
  float gain;
  float contrast;
  float highlights;
  float shadows;
  float whites;
  float blacks;
  float pivot;
  float blackPoint;
  float range;
} ToneParams;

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
__kernel void tone_apply(__global float4* px, const ToneParams t) {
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
    kn_tone_ends(&r, &g, &b, t.blackPoint, t.range);
  }
  p.x = kn_srgb_to_linear(kn_max_num(r, 0.0f));
  p.y = kn_srgb_to_linear(kn_max_num(g, 0.0f));
  p.z = kn_srgb_to_linear(kn_max_num(b, 0.0f));
  px[i] = p;
}
