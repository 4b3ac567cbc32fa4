// Basic tone: exposure in linear light, then contrast, highlights and shadows, and
// whites and blacks on the encoded luminance, carried back to the colour channels
// so that hue and saturation are kept.

#include "kinoro/tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "kinoro/common/at_rest.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/common/detail/shared_pixel.h"
#include "kinoro/image/detail/srgb_fast.h"
#include "third_angle.h"

namespace kinoro::tone {
namespace {

using at_rest::kTiny;
// The soft shoulders' width is 1 − 0.85 in single precision.
static_assert(1.0f - 0.85f == 0.14999998f);

// Samples per pool job.
constexpr std::size_t kChunk = 16384;

// The per-pixel steps 3 to 5 on a float or a vector of lanes, from the file the GPU
// kernel shares.
template <class T>
struct Shape {
#define KN_T T
#include "kinoro/common/pixel.inc"
#include "kinoro/tone/tone_pixel.inc"
#undef KN_T
};

// The derived values with the pivot limited to 0.05..0.95, and which of steps 3 to 5
// act.
struct Curve {
  ToneValues v;
  bool do_contrast;
  bool do_light;  // highlights or shadows
  bool do_ends;   // whites or blacks
};

// Slider values derived once per call.
struct Derived {
  Curve curve;
  const color::SrgbTables* srgb;
  // The exposure and encode steps for an input that is exactly the linear value of
  // byte b, as 8-bit sources are: the formula's result, computed once per call.
  float exposed_encoded[256];
};

// Steps 1 and 2 for one channel: exposure gain, negatives raised to 0, encode.
float expose_encode(const Derived& d, float x) {
  if (d.curve.v.gain != 1.0f) x *= d.curve.v.gain;
  return color::linear_to_srgb(num::max_num(x, 0.0f));
}

Derived derive(const BasicTone& t) {
  Derived d{};
  ToneValues& v = d.curve.v;
  v = derive_values(t);
  v.pivot = num::clamp(v.pivot, 0.05f, 0.95f);
  d.curve.do_contrast = Shape<float>::kn_tone_acts(v.contrast);
  d.curve.do_light =
      Shape<float>::kn_tone_acts(v.highlights) || Shape<float>::kn_tone_acts(v.shadows);
  d.curve.do_ends = Shape<float>::kn_tone_acts(v.whites) || Shape<float>::kn_tone_acts(v.blacks);
  d.srgb = &color::srgb_tables();
  for (int b = 0; b < 256; ++b) d.exposed_encoded[b] = expose_encode(d, d.srgb->linear_of_byte[b]);
  return d;
}

using lanes::F4;
using lanes::F8;

// Pixels handled together: small enough to stay in the first-level cache, a whole
// number of vectors.
constexpr std::size_t kBlock = 128;

// Steps 3 to 5 on a block of kBlock encoded pixels, channels held apart, V lanes at a
// time.
template <class V>
KN_LANE void shape_lanes(const Derived& shared, float* __restrict r, float* __restrict g,
                         float* __restrict b) {
  using lanes::load;
  using lanes::store;
  using S = Shape<V>;
  constexpr std::size_t w = lanes::kWidth<V>;
  static_assert(kBlock % w == 0);
  // A local copy: stores to the channels cannot change it, so the loops need not
  // reload it.
  const Curve d = shared.curve;
  const ToneValues& v = d.v;
  // One pass over the block per step: the vectors of a pass are independent, so their
  // long chains of dependent operations overlap.
  const auto pass = [&](auto step) __attribute__((always_inline)) {
    for (std::size_t j = 0; j < kBlock; j += w) {
      V vr = load<V>(r + j), vg = load<V>(g + j), vb = load<V>(b + j);
      step(&vr, &vg, &vb);
      store(r + j, vr);
      store(g + j, vg);
      store(b + j, vb);
    }
  };
  if (d.do_contrast && v.contrast > 0.0f) {
    pass([&](V* vr, V* vg, V* vb) __attribute__((always_inline)) {
      S::kn_contrast_up(vr, vg, vb, v.contrast, v.pivot);
    });
  }
  if (d.do_contrast && !(v.contrast > 0.0f)) {
    // The curve's position and argument for the whole block, the argument's
    // sin(asin(z) / −3) by third_angle_each (which may use wider lanes than these), then
    // the curve at the kept positions.
    alignas(64) float u[kBlock];
    alignas(64) float s[kBlock];
    for (std::size_t j = 0; j < kBlock; j += w) {
      const V at =
          S::kn_contrast_down_position(load<V>(r + j), load<V>(g + j), load<V>(b + j), v.pivot);
      store(u + j, at);
      store(s + j, S::kn_contrast_down_arg_at(at));
    }
    third_angle_each(s, kBlock);
    for (std::size_t j = 0; j < kBlock; j += w) {
      V vr = load<V>(r + j), vg = load<V>(g + j), vb = load<V>(b + j);
      S::kn_contrast_down_at(&vr, &vg, &vb, v.contrast, v.pivot, load<V>(s + j), load<V>(u + j));
      store(r + j, vr);
      store(g + j, vg);
      store(b + j, vb);
    }
  }
  if (d.do_light) {
    pass([&](V* vr, V* vg, V* vb) __attribute__((always_inline)) {
      S::kn_tone_light(vr, vg, vb, v.highlights, v.shadows);
    });
  }
  if (d.do_ends) {
    pass([&](V* vr, V* vg, V* vb) __attribute__((always_inline)) {
      S::kn_tone_ends(vr, vg, vb, v.black_point, v.range);
    });
  }
}

// Steps 1 and 2 for one channel: exposure gain, negatives raised to 0, encode.
template <class V>
KN_LANE V expose_encode_l(const Derived& d, V x) {
  if (d.curve.v.gain != 1.0f) x = x * d.curve.v.gain;
  return color::linear_to_srgb_lanes(lanes::max_num(x, 0.0f));
}

template <class V>
using IntLanes = lanes::IntOf<V>;

// Steps 1 and 2 for an encoded sample: decoded, exposed, encoded. Byte values, which
// 8-bit sources consist of, find the result in the table (the formula's own result).
template <class V>
KN_LANE V decode_expose_encode_l(const Derived& d, V e) {
  const auto byte = color::byte_of_value_lanes(*d.srgb, e);
  if (lanes::all_set(byte >= 0)) return lanes::gather<V>(d.exposed_encoded, byte);
  return expose_encode_l(d, color::srgb_to_linear_lanes(e));
}

// Steps 1 and 2 for a linear sample; a byte's linear value, as a picture decoded from
// 8-bit samples holds, finds the result in the table.
template <class V>
KN_LANE V linear_expose_encode_l(const Derived& d, V x) {
  const auto byte = color::byte_of_linear_lanes(*d.srgb, x);
  if (lanes::all_set(byte >= 0)) return lanes::gather<V>(d.exposed_encoded, byte);
  return expose_encode_l(d, x);
}

// decode_expose_encode_l on the kBlock samples at c, sixteen at a time, for the AVX-512
// path: a vector of byte values reads the table by two-register permutes
// (lanes::look_up) rather than by one load per lane; any other vector takes the
// eight-lane form.
KN_LANE void decode_expose_encode_sixteen(const Derived& d, float* c) {
  static_assert(kBlock % 16 == 0);
  const lanes::Table16<16> table = lanes::load_table<16>(d.exposed_encoded);
  for (std::size_t i = 0; i < kBlock; i += 16) {
    const lanes::I16 b = color::byte_of_value_lanes(*d.srgb, lanes::load<lanes::F16>(c + i));
    if (lanes::any_set(b)) {
      lanes::map<F8>(c + i, c + i, 16, [&](auto x) __attribute__((always_inline)) {
        return decode_expose_encode_l(d, x);
      });
      continue;
    }
    lanes::store(c + i, lanes::look_up(table, b));
  }
}

// The n shaped samples at c (a multiple of the width) with negatives raised to 0 and
// taken through linear light and back by color::srgb_round_trip (which may use wider
// lanes than these, and skips the powers where they cannot change a value).
template <class V>
KN_LANE void leave_encoded(float* c, std::size_t n) {
  using lanes::load;
  constexpr std::size_t w = lanes::kWidth<V>;
  for (std::size_t j = 0; j < n; j += w) {
    lanes::store(c + j, lanes::max_num(load<V>(c + j), 0.0f));
  }
  color::srgb_round_trip(c, n);
}

// Steps 3 to 5 on a block of kBlock encoded pixels, channels held apart, then negatives
// raised to 0 and the samples decoded, or (`encoded_out`) taken through linear light and
// back.
template <class V>
KN_LANE void shape_and_leave(const Derived& d, float* r, float* g, float* b, bool encoded_out) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t w = lanes::kWidth<V>;
  shape_lanes<V>(d, r, g, b);
  for (float* c : {r, g, b}) {
    if (encoded_out) {
      leave_encoded<V>(c, kBlock);
      continue;
    }
    for (std::size_t j = 0; j < kBlock; j += w) {
      store(c + j, color::srgb_to_linear_lanes(lanes::max_num(load<V>(c + j), 0.0f)));
    }
  }
}

// Where the samples a pass of the tone reads stand: in linear light, sRGB-encoded (decoded
// first), or encoded with steps 1 and 2 already done (a picture read from bytes through
// the table of first_steps_of_bytes).
enum class From { Linear, Encoded, Exposed };

// Tones n pixels in place, kBlock at a time with the channels held apart, from samples
// standing where `from` says; `encoded_out`: the results are encoded again. Each
// conversion is the one a separate pass over the picture would make.
template <class V>
KN_LANE void tone_pixels_lanes(const Derived& d, float* px, std::size_t n, From from,
                               bool encoded_out) {
  using lanes::load;
  using lanes::store;
  constexpr std::size_t w = lanes::kWidth<V>;
  alignas(64) float r[kBlock];
  alignas(64) float g[kBlock];
  alignas(64) float b[kBlock];
  alignas(64) float a[kBlock];
  // The channels are taken apart w pixels at a time by lanes::load_pixels, in its own
  // lane order; lanes::store_pixels puts each pixel back in its place. Pixels past the
  // last whole vector are copied one at a time, and lanes past n hold zeros that are
  // computed but never written back.
  std::size_t whole = 0;
  if constexpr (w > 1) {
    for (; whole + w <= n; whole += w) {
      V vr, vg, vb, va;
      lanes::load_pixels(px + whole * 4, vr, vg, vb, va);
      store(r + whole, vr);
      store(g + whole, vg);
      store(b + whole, vb);
      store(a + whole, va);
    }
  }
  for (std::size_t j = whole; j < n; ++j) {
    r[j] = px[j * 4];
    g[j] = px[j * 4 + 1];
    b[j] = px[j * 4 + 2];
  }
  for (std::size_t j = n; j < kBlock; ++j) r[j] = g[j] = b[j] = 0.0f;
  // Steps 1 and 2; samples that are a byte's value (encoded) or its linear value, as
  // pictures read from 8-bit samples hold, find them in the table.
  const bool encoded_in = from == From::Encoded;
  const bool wide = w == 8 && encoded_in && lanes::path() == lanes::Path::Sixteen;
  for (float* c : {r, g, b}) {
    if (from == From::Exposed) break;
    if (wide) {
      lanes::at_width<lanes::F16>([&](auto) __attribute__((always_inline)) {
        decode_expose_encode_sixteen(d, c);
      });
      continue;
    }
    for (std::size_t j = 0; j < kBlock; j += w) {
      const V x = load<V>(c + j);
      store(c + j, encoded_in ? decode_expose_encode_l(d, x) : linear_expose_encode_l(d, x));
    }
  }
  shape_and_leave<V>(d, r, g, b, encoded_out);
  if constexpr (w > 1) {
    for (std::size_t j = 0; j < whole; j += w) {
      lanes::store_pixels(px + j * 4, load<V>(r + j), load<V>(g + j), load<V>(b + j),
                          load<V>(a + j));
    }
  }
  for (std::size_t j = whole; j < n; ++j) {
    px[j * 4] = r[j];
    px[j * 4 + 1] = g[j];
    px[j * 4 + 2] = b[j];
  }
}

void apply_pixels(const Derived& d, float* px, std::size_t n, From from, bool encoded_out) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    tone_pixels_lanes<typename decltype(w)::type>(d, px, n, from, encoded_out);
  });
}

// Steps 1 and 2 for a linear sample; a byte's linear value finds its result in the table.
float linear_expose_encode(const Derived& d, float x) {
  const int byte = d.srgb->byte_of_linear(x);
  return byte >= 0 ? d.exposed_encoded[byte] : expose_encode(d, x);
}

// The same for an encoded sample: a byte value decodes to linear_of_byte of that byte,
// whose exposure and encoding the table holds; anything else is decoded by the formula.
float decode_expose_encode(const Derived& d, float e) {
  const int byte = d.srgb->byte_of_value(e);
  return byte >= 0 ? d.exposed_encoded[byte] : linear_expose_encode(d, color::srgb_to_linear(e));
}

// An encoded sample decoded and encoded again. A byte value's round trip is in the
// table; anything else takes both formulas.
float trip(const color::SrgbTables& t, float e) {
  const int byte = t.byte_of_value(e);
  return byte >= 0 ? t.encoded_of_linear[byte] : t.to_encoded(color::srgb_to_linear(e));
}

// The same on lanes of interleaved pixels; alpha lanes keep their value.
template <class V>
KN_LANE void round_trip_lanes(const color::SrgbTables& t, float* samples, std::size_t begin,
                              std::size_t end) {
  constexpr std::size_t w = lanes::kWidth<V>;
  if constexpr (w == 1) {
    for (std::size_t i = begin; i < end; i += 4) {
      samples[i] = trip(t, samples[i]);
      samples[i + 1] = trip(t, samples[i + 1]);
      samples[i + 2] = trip(t, samples[i + 2]);
    }
  } else {
    IntLanes<V> alpha{};
    for (std::size_t k = 3; k < w; k += 4) alpha[k] = -1;
    std::size_t i = begin;
    for (; i + w <= end; i += w) {
      const V e = lanes::load<V>(samples + i);
      const auto byte = color::byte_of_value_lanes(t, e);
      const V out = lanes::all_set(byte >= 0)
                        ? lanes::gather<V>(t.encoded_of_linear, byte)
                        : color::srgb_round_trip_lanes(e);
      lanes::store(samples + i, lanes::sel(alpha, e, out));
    }
    round_trip_lanes<float>(t, samples, i, end);
  }
}

void round_trip_chunk(const color::SrgbTables& t, float* samples, std::size_t begin,
                      std::size_t end) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    round_trip_lanes<typename decltype(w)::type>(t, samples, begin, end);
  });
}

// Decodes and encodes R, G and B of an Encoded picture in one pass.
void round_trip(ImageBuf& image) {
  const color::SrgbTables& t = color::srgb_tables();
  float* samples = image.data.data();
  pool::parallel_for_chunks(image.data.size(), kChunk, [&](std::size_t begin, std::size_t end) {
    round_trip_chunk(t, samples, begin, end);
  });
}

void tone_samples(ImageBuf& image, const BasicTone& tone, From from, bool encoded_out) {
  const Derived d = derive(tone);  // about 1 KB, shared read-only by the jobs
  float* samples = image.data.data();
  pool::parallel_for_chunks(image.data.size(), kChunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; i += kBlock * 4) {
      apply_pixels(d, samples + i, std::min(kBlock, (end - i) / 4), from, encoded_out);
    }
  });
}

// Steps 1 and 2 of an encoded sample holding each byte's value, as the passes over a
// picture give them.
void first_steps(const Derived& d, float (&out)[256]) {
  for (int v = 0; v < 256; ++v) {
    out[v] = decode_expose_encode(d, color::from_byte(static_cast<std::uint8_t>(v)));
  }
}

// What tones 8-bit pixels besides the curve: steps 1 and 2 for each byte value, the
// byte alpha leaves as for each alpha byte, and the channel order.
struct BytePixels {
  const float* first;
  const std::uint8_t* alpha;
  bool alpha_kept;  // alpha[v] == v for every v
  bool bgra;
};

// The unsigned 32-bit lanes of a float lane type.
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));
template <class V>
using UIntOf = std::conditional_t<
    lanes::kWidth<V> == 16, lanes::U16,
    std::conditional_t<lanes::kWidth<V> == 8, U8,
                       std::conditional_t<lanes::kWidth<V> == 4, U4, std::uint32_t>>>;

template <class U, class I>
KN_LANE U to_unsigned(I x) {
  if constexpr (std::is_scalar_v<I>) {
    return static_cast<U>(x);
  } else {
    return __builtin_convertvector(x, U);
  }
}

// Steps 1 and 2 of the n pixels at `src`, into the channels at r, g and b: one table
// read per byte, straight from memory (taking bytes out of a vector register and putting
// the floats back into one lane by lane costs more).
KN_LANE void read_pixels(const BytePixels& p, const std::uint8_t* src, std::size_t n, float* r,
                         float* g, float* b) {
  const std::size_t ro = p.bgra ? 2 : 0;
  for (std::size_t k = 0; k < n; ++k) {
    r[k] = p.first[src[k * 4 + ro]];
    g[k] = p.first[src[k * 4 + 1]];
    b[k] = p.first[src[k * 4 + 2 - ro]];
  }
}

// read_pixels of kBlock pixels on the sixteen-lane path: the table held in registers, one
// lanes::look_up per channel of sixteen pixels (faster than a gather or a load per byte).
KN_LANE void read_block_sixteen(const BytePixels& p, const std::uint8_t* src, float* r, float* g,
                                float* b) {
  static_assert(kBlock % 16 == 0);
  using lanes::I16;
  const int r_shift = p.bgra ? 16 : 0;
  const int b_shift = 16 - r_shift;
  const lanes::Table16<16> table = lanes::load_table<16>(p.first);
  for (std::size_t k = 0; k < kBlock; k += 16) {
    I16 px;
    std::memcpy(&px, src + k * 4, sizeof px);
    lanes::store(r + k, lanes::look_up(table, (px >> r_shift) & 0xFF));
    lanes::store(g + k, lanes::look_up(table, (px >> 8) & 0xFF));
    lanes::store(b + k, lanes::look_up(table, (px >> b_shift) & 0xFF));
  }
}

// read_pixels of n pixels, a whole block from the table in registers on sixteen lanes.
template <class V>
KN_LANE void read_block(const BytePixels& p, const std::uint8_t* src, std::size_t n, float* r,
                        float* g, float* b) {
  if constexpr (lanes::kWidth<V> == 16) {
    if (n == kBlock) {
      read_block_sixteen(p, src, r, g, b);
      return;
    }
  }
  read_pixels(p, src, n, r, g, b);
}

// The samples of a block of 8-bit pixels whose bytes color::settled_bytes_lanes leaves
// open, and where each byte goes: their trips through linear light are taken together by
// color::srgb_round_trip once enough of them are gathered or the row is written (a trip
// one sample at a time costs far more than a lane of a batch), and their bytes then put
// in place. It holds two blocks' samples: settled while it has room for a whole block.
struct OpenBytes {
  static constexpr std::size_t kMost = 6 * kBlock;
  alignas(64) float x[kMost + 16];
  std::uint8_t* at[kMost];
  std::size_t count = 0;

  // Each byte as SrgbTables::round_trip_byte gives it: quantise8 of the trip of its
  // sample with negatives (and NaN) raised to 0. The batch is padded to whole vectors.
  void settle() {
    if (count == 0) return;
    const std::size_t n = (count + 15) / 16 * 16;
    for (std::size_t k = 0; k < count; ++k) x[k] = num::max_num(x[k], 0.0f);
    for (std::size_t k = count; k < n; ++k) x[k] = 0.5f;
    color::srgb_round_trip(x, n);
    for (std::size_t k = 0; k < count; ++k) *at[k] = color::quantise8(x[k]);
    count = 0;
  }
};

// The bytes of one shaped channel at c, in their 32-bit lanes; a lane left open is noted in
// `open` with the address of its byte (`first` for the pixel of lane 0), whose byte then
// holds a stand-in until OpenBytes::settle. The one-lane form takes the trip at once.
template <class V>
KN_LANE lanes::IntOf<V> channel_bytes(const color::SrgbTables& t, const float* c,
                                      std::uint8_t* first, OpenBytes* open) {
  const V v = lanes::load<V>(c);
  if constexpr (lanes::kWidth<V> == 1) {
    return color::round_trip_byte_lanes(t, v);
  } else {
    lanes::IntOf<V> settled;
    const auto bytes = color::settled_bytes_lanes(v, &settled);
    if (!lanes::all_set(settled)) [[unlikely]] {
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) {
        if (settled[k] != 0) continue;
        open->x[open->count] = v[k];
        open->at[open->count] = first + 4 * k;
        ++open->count;
      }
    }
    return bytes;
  }
}

// The bytes of the shaped channels at r, g and b, with the alpha of the pixels at
// `src`, written to `dst` (which may be `src`); bytes left open go to `open`.
template <class V>
KN_LANE void write_pixels(const color::SrgbTables& t, const BytePixels& p,
                          const std::uint8_t* src, std::uint8_t* dst, const float* r,
                          const float* g, const float* b, OpenBytes* open) {
  using I = lanes::IntOf<V>;
  using U = UIntOf<V>;
  I px;
  std::memcpy(&px, src, sizeof px);
  I a = (px >> 24) & 0xFF;
  if (!p.alpha_kept) {
    if constexpr (lanes::kWidth<V> == 1) {
      a = p.alpha[a];
    } else {
      for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) a[k] = p.alpha[a[k]];
    }
  }
  const int rs = p.bgra ? 16 : 0;
  const U out = (to_unsigned<U>(channel_bytes<V>(t, r, dst + rs / 8, open)) << rs) |
                (to_unsigned<U>(channel_bytes<V>(t, g, dst + 1, open)) << 8) |
                (to_unsigned<U>(channel_bytes<V>(t, b, dst + 2 - rs / 8, open)) << (16 - rs)) |
                (to_unsigned<U>(a) << 24);
  std::memcpy(dst, &out, sizeof out);
}

// Tones one row of 8-bit pixels from `in` to `out` (the same row or one not overlapping
// it), kBlock at a time: steps 1 and 2 from the table, the curve, then R, G and B leave
// as the bytes of their trip through linear light, alpha as quantise8 of its value. The
// few bytes whose trip the quantisation cannot skip are settled a batch at a time.
template <class V>
KN_LANE void tone_byte_row_lanes(const Derived& d, const BytePixels& p, const std::uint8_t* in,
                                 std::uint8_t* out, std::size_t width) {
  constexpr std::size_t w = lanes::kWidth<V>;
  alignas(64) float r[kBlock];
  alignas(64) float g[kBlock];
  alignas(64) float b[kBlock];
  OpenBytes open;
  const color::SrgbTables& t = *d.srgb;
  for (std::size_t x0 = 0; x0 < width; x0 += kBlock) {
    const std::size_t n = std::min(kBlock, width - x0);
    const std::uint8_t* src = in + x0 * 4;
    std::uint8_t* dst = out + x0 * 4;
    read_block<V>(p, src, n, r, g, b);
    // Lanes past n hold zeros and are computed but never written back.
    for (std::size_t j = n; j < kBlock; ++j) r[j] = g[j] = b[j] = 0.0f;
    shape_lanes<V>(d, r, g, b);
    std::size_t j = 0;
    for (; j + w <= n; j += w) {
      write_pixels<V>(t, p, src + j * 4, dst + j * 4, r + j, g + j, b + j, &open);
    }
    for (; j < n; ++j) {
      write_pixels<float>(t, p, src + j * 4, dst + j * 4, r + j, g + j, b + j, &open);
    }
    if (open.count > OpenBytes::kMost - 3 * kBlock) open.settle();
  }
  open.settle();
}

void tone_byte_row(const Derived& d, const BytePixels& p, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t width) {
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    tone_byte_row_lanes<typename decltype(w)::type>(d, p, in, out, width);
  });
}

// One row of 8-bit pixels read into `width` × 4 Encoded samples at `out` and toned, kBlock
// pixels at a time: R, G and B from the table of steps 1 and 2 at their bytes and alpha as
// color::from_byte of its byte (as ImageBuf::read_packed8_row reads them through that
// table), then steps 3 to 5 and the trip through linear light as tone_pixels_lanes gives
// them to Exposed samples. Each sample is written once, and no float is read back. The
// curve and the trip run on sixteen lanes where the processor has AVX-512: its
// comparisons all feed a selection or KN_ALL directly, which GCC keeps whole at that
// width (see lanes::on_widest_path).
template <class V>
KN_LANE void read_toned_row_lanes(const Derived& d, const BytePixels& p, const std::uint8_t* in,
                                  float* out, std::size_t width) {
  using lanes::load;
  constexpr std::size_t w = lanes::kWidth<V>;
  // The channels one after the other, so that the trip takes them in one call.
  alignas(64) float rgb[3 * kBlock];
  float* r = rgb;
  float* g = rgb + kBlock;
  float* b = rgb + 2 * kBlock;
  for (std::size_t x0 = 0; x0 < width; x0 += kBlock) {
    const std::size_t n = std::min(kBlock, width - x0);
    const std::uint8_t* src = in + x0 * 4;
    float* dst = out + x0 * 4;
    read_block<V>(p, src, n, r, g, b);
    // Lanes past n hold zeros and are computed but never written back.
    for (std::size_t j = n; j < kBlock; ++j) r[j] = g[j] = b[j] = 0.0f;
    shape_lanes<V>(d, r, g, b);
    leave_encoded<V>(rgb, 3 * kBlock);
    std::size_t j = 0;
    if constexpr (w > 1) {
      for (; j + w <= n; j += w) {
        lanes::IntOf<V> px;
        std::memcpy(&px, src + j * 4, sizeof px);
        const V a = __builtin_convertvector((px >> 24) & 0xFF, V) * color::kByteToUnit;
        lanes::store_pixels(dst + j * 4, lanes::to_pixel_lanes(load<V>(r + j)),
                            lanes::to_pixel_lanes(load<V>(g + j)),
                            lanes::to_pixel_lanes(load<V>(b + j)), lanes::to_pixel_lanes(a));
      }
    }
    for (; j < n; ++j) {
      dst[j * 4] = r[j];
      dst[j * 4 + 1] = g[j];
      dst[j * 4 + 2] = b[j];
      dst[j * 4 + 3] = color::from_byte(src[j * 4 + 3]);
    }
  }
}

}  // namespace

// What the row reader needs: the derived tone and the table of its first steps.
struct TonedRows::Values {
  Derived d;
  float first[256];
  ImageBuf::ByteTables tables;  // `first` for every channel
};

namespace {

void read_toned_row(const void* ctx, const std::uint8_t* bytes, std::size_t width, bool bgra,
                    float* samples) {
  const auto& rows = *static_cast<const TonedRows::Values*>(ctx);
  const BytePixels p{rows.first, nullptr, true, bgra};
  lanes::by_widest_path([&](auto w) __attribute__((always_inline)) {
    read_toned_row_lanes<typename decltype(w)::type>(rows.d, p, bytes, samples, width);
  });
}

}  // namespace

void first_steps_of_bytes(const BasicTone& tone, float (&out)[256]) {
  first_steps(derive(tone), out);
}

TonedRows::TonedRows(const BasicTone& tone) : values_(std::make_unique<Values>()) {
  values_->d = derive(tone);
  first_steps(values_->d, values_->first);
  values_->tables = {{values_->first, values_->first, values_->first}};
  // A neutral tone's first steps are the whole tone.
  reader_ = tone.is_neutral() ? ImageBuf::RowReader{ImageBuf::read_row_through, &values_->tables}
                              : ImageBuf::RowReader{read_toned_row, values_.get()};
}

TonedRows::~TonedRows() = default;

const float* TonedRows::first_table() const { return values_->first; }

ImageResult<ImageBuf> from_packed8_toned(std::size_t width, std::size_t height, std::size_t stride,
                                         std::span<const std::uint8_t> bytes, bool bgra,
                                         spare::Floats&& storage, const BasicTone& tone) {
  const TonedRows rows(tone);
  return ImageBuf::from_packed8(width, height, stride, bytes, bgra, std::move(storage),
                                rows.reader());
}

void apply_basic_tone_after_bytes(ImageBuf& image, const BasicTone& tone) {
  if (tone.is_neutral()) return;
  tone_samples(image, tone, From::Exposed, true);
  image.space = Space::Encoded;
}

float neutral_of_byte(std::uint8_t b) { return trip(color::srgb_tables(), color::from_byte(b)); }

void apply_basic_tone_bytes(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                            std::size_t dst_stride, std::size_t width, std::size_t height,
                            bool bgra, const BasicTone& tone) {
  std::uint8_t alpha[256];
  for (int v = 0; v < 256; ++v) {
    alpha[v] = color::quantise8(color::from_byte(static_cast<std::uint8_t>(v)));
  }
  if (tone.is_neutral()) {
    // Only the round trip through linear light, one table read per sample.
    std::uint8_t same[256];
    for (int v = 0; v < 256; ++v) {
      same[v] = color::quantise8(neutral_of_byte(static_cast<std::uint8_t>(v)));
    }
    pool::parallel_rows(height, [&](std::size_t y) {
      const std::uint8_t* in = src + y * src_stride;
      std::uint8_t* out = dst + y * dst_stride;
      for (std::size_t i = 0; i < width * 4; i += 4) {
        const std::uint8_t a = alpha[in[i + 3]];
        out[i] = same[in[i]];
        out[i + 1] = same[in[i + 1]];
        out[i + 2] = same[in[i + 2]];
        out[i + 3] = a;
      }
    });
    return;
  }
  const Derived d = derive(tone);
  float first[256];
  first_steps(d, first);
  bool alpha_kept = true;
  for (int v = 0; v < 256; ++v) alpha_kept = alpha_kept && alpha[v] == v;
  const BytePixels p{first, alpha, alpha_kept, bgra};
  pool::parallel_rows(height, [&](std::size_t y) {
    tone_byte_row(d, p, src + y * src_stride, dst + y * dst_stride, width);
  });
}

ToneValues derive_values(const BasicTone& recipe_tone) {
  const BasicTone t = recipe::fields::finite(recipe_tone);
  const auto unit = [](float slider) { return num::clamp(slider / 100.0f, -1.0f, 1.0f); };
  ToneValues v{};
  v.gain = std::pow(2.0f, num::clamp(t.exposure, -10.0f, 10.0f));
  v.contrast = unit(t.contrast);
  v.highlights = unit(t.highlights);
  v.shadows = unit(t.shadows);
  v.whites = unit(t.whites);
  v.blacks = unit(t.blacks);
  v.pivot = t.contrastPivot;
  v.black_point = v.blacks * -0.3f;
  v.range = num::max_num(num::max_num(v.whites * -0.45f + 1.0f, 0.05f) - v.black_point, 0.05f);
  return v;
}

bool BasicTone::is_neutral() const {
  return std::fabs(exposure) < kTiny && std::fabs(contrast) < kTiny &&
         std::fabs(highlights) < kTiny && std::fabs(shadows) < kTiny &&
         std::fabs(whites) < kTiny && std::fabs(blacks) < kTiny;
}

void apply_basic_tone(ImageBuf& image, const BasicTone& t) {
  if (t.is_neutral()) return;
  tone_samples(image, t, From::Linear, false);
}

void apply_basic_tone_encoded(ImageBuf& image, const BasicTone& t) {
  if (t.is_neutral()) {
    if (image.space == Space::Encoded) round_trip(image);
    image.to_space(Space::Encoded);
    return;
  }
  tone_samples(image, t, image.space == Space::Encoded ? From::Encoded : From::Linear, true);
  image.space = Space::Encoded;
}

}  // namespace kinoro::tone
