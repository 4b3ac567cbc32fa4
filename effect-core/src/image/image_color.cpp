// Colour-space conversion of whole buffers on the worker pool.

#include <cstring>

#include "kinoro/common/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/color.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/image/srgb_fast.h"

namespace kinoro {

namespace {

// Samples per pool job; a chunk always holds whole pixels.
constexpr std::size_t kChunk = 4096;

template <bool kToLinear, class T>
KN_LANE T curve(T x) {
  if constexpr (kToLinear) {
    return color::srgb_to_linear_lanes(x);
  } else {
    return color::linear_to_srgb_lanes(x);
  }
}

// The table's result for a byte value (or a byte's linear value), or -1 elsewhere.
template <bool kToLinear>
KN_LANE float from_table(const color::SrgbTables& t, float x) {
  if constexpr (kToLinear) {
    const int b = t.byte_of_value(x);
    return b >= 0 ? t.linear_of_byte[b] : -1.0f;
  } else {
    const int b = t.byte_of_linear(x);
    return b >= 0 ? t.encoded_of_linear[b] : -1.0f;
  }
}

// Converts R, G and B of the samples begin..end from `in` into `out` (which may be `in`)
// and copies alpha, a group of whole pixels at a time (V lanes, or one pixel for plain
// floats). The samples of 8-bit pictures find their results in the tables, which hold
// the formula's own results; a group with any other value takes the formula.
template <bool kToLinear, class V>
KN_LANE void convert_lanes(const color::SrgbTables& t, const float* in, float* out,
                           std::size_t begin, std::size_t end) {
  constexpr std::size_t w = lanes::kWidth<V>;
  constexpr std::size_t group = w < 4 ? 4 : w;
  lanes::IntOf<V> alpha{};
  if constexpr (w > 1) {
    for (std::size_t k = 3; k < w; k += 4) alpha[k] = -1;
  }
  std::size_t i = begin;
  for (; i + group <= end; i += group) {
    float looked_up[group];
    bool all = true;
    for (std::size_t k = 0; k < group && all; ++k) {
      if (k % 4 == 3) {
        looked_up[k] = in[i + k];
        continue;
      }
      // Every table result is 0 or above; -1 marks a value the table does not hold.
      looked_up[k] = from_table<kToLinear>(t, in[i + k]);
      all = looked_up[k] >= 0.0f;
    }
    if (all) {
      std::memcpy(out + i, looked_up, sizeof looked_up);
    } else if constexpr (w == 1) {
      out[i] = curve<kToLinear>(in[i]);
      out[i + 1] = curve<kToLinear>(in[i + 1]);
      out[i + 2] = curve<kToLinear>(in[i + 2]);
      out[i + 3] = in[i + 3];
    } else {
      const V v = lanes::load<V>(in + i);
      lanes::store(out + i, lanes::sel(alpha, v, curve<kToLinear>(v)));
    }
  }
  if constexpr (w > 1) convert_lanes<kToLinear, float>(t, in, out, i, end);
}

template <bool kToLinear>
__attribute__((target("avx2"))) void convert_avx2(const color::SrgbTables& t, const float* in,
                                                  float* out, std::size_t begin, std::size_t end) {
  convert_lanes<kToLinear, lanes::F8>(t, in, out, begin, end);
}

template <bool kToLinear>
void convert_chunk(const float* in, float* out, std::size_t begin, std::size_t end) {
  const color::SrgbTables& t = color::srgb_tables();
  switch (lanes::path()) {
    case lanes::Path::Avx2:
      convert_avx2<kToLinear>(t, in, out, begin, end);
      break;
    case lanes::Path::Sse2:
      convert_lanes<kToLinear, lanes::F4>(t, in, out, begin, end);
      break;
    case lanes::Path::Scalar:
      convert_lanes<kToLinear, float>(t, in, out, begin, end);
      break;
  }
}

// Converts R, G and B of `count` samples from `in` into `out` (which may be `in`) and
// copies alpha.
void convert(const float* in, float* out, std::size_t count, Space target) {
  pool::parallel_for_chunks(count, kChunk, [&](std::size_t begin, std::size_t end) {
    if (target == Space::Linear) {
      convert_chunk<true>(in, out, begin, end);
    } else {
      convert_chunk<false>(in, out, begin, end);
    }
  });
}

}  // namespace

ImageBuf ImageBuf::in_space(Space target) const {
  if (space == target) return *this;
  // Converted while copying: one pass over the source.
  ImageBuf out(width, height, target);
  convert(data.data(), out.data.data(), data.size(), target);
  return out;
}

void ImageBuf::to_space(Space target) {
  if (space == target) return;
  convert(data.data(), data.data(), data.size(), target);
  space = target;
}

}  // namespace kinoro
