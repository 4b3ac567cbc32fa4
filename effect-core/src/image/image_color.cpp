// Colour-space conversion of whole buffers on the worker pool.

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
KN_LANE T curve(const color::SrgbTables& t, T x) {
  if constexpr (kToLinear) {
    return color::srgb_to_linear_fast_lanes(t, x);
  } else {
    return color::linear_to_srgb_fast_lanes(t, x);
  }
}

// Converts R, G and B of the samples begin..end from `in` into `out` (which may be `in`)
// and copies alpha, V lanes (whole pixels) at a time.
template <bool kToLinear, class V>
KN_LANE void convert_lanes(const color::SrgbTables& t, const float* in, float* out,
                           std::size_t begin, std::size_t end) {
  if constexpr (lanes::kWidth<V> == 1) {
    for (std::size_t i = begin; i < end; i += 4) {
      out[i] = curve<kToLinear>(t, in[i]);
      out[i + 1] = curve<kToLinear>(t, in[i + 1]);
      out[i + 2] = curve<kToLinear>(t, in[i + 2]);
      out[i + 3] = in[i + 3];
    }
  } else {
    lanes::IntOf<V> alpha{};
    for (std::size_t k = 3; k < lanes::kWidth<V>; k += 4) alpha[k] = -1;
    std::size_t i = begin;
    for (; i + lanes::kWidth<V> <= end; i += lanes::kWidth<V>) {
      const V v = lanes::load<V>(in + i);
      lanes::store(out + i, lanes::sel(alpha, v, curve<kToLinear>(t, v)));
    }
    convert_lanes<kToLinear, float>(t, in, out, i, end);
  }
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
