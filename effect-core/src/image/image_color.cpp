// Colour-space conversion of whole buffers on the worker pool.

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/pool.h"
#include "kinoro/image/detail/color.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/image/detail/srgb_fast.h"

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

// The bytes whose value (or linear value) x is, lane by lane; -1 where there is none.
template <bool kToLinear, class V>
KN_LANE lanes::IntOf<V> table_bytes(const color::SrgbTables& t, V x) {
  if constexpr (kToLinear) {
    return color::byte_of_value_lanes(t, x);
  } else {
    return color::byte_of_linear_lanes(t, x);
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
  const float* results = kToLinear ? t.linear_of_byte : t.encoded_of_linear;
  if constexpr (w == 1) {
    for (std::size_t i = begin; i + 4 <= end; i += 4) {
      const int r = table_bytes<kToLinear>(t, in[i]);
      const int g = table_bytes<kToLinear>(t, in[i + 1]);
      const int b = table_bytes<kToLinear>(t, in[i + 2]);
      const bool all = (r | g | b) >= 0;
      out[i] = all ? results[r] : curve<kToLinear>(in[i]);
      out[i + 1] = all ? results[g] : curve<kToLinear>(in[i + 1]);
      out[i + 2] = all ? results[b] : curve<kToLinear>(in[i + 2]);
      out[i + 3] = in[i + 3];
    }
  } else {
    // w whole pixels at a time, channels taken apart by lanes::load_pixels: the curve
    // runs on R, G and B only, and alpha goes back untouched.
    const auto channel = [&](V x) __attribute__((always_inline)) {
      const auto byte = table_bytes<kToLinear>(t, x);
      return lanes::none_negative(byte) ? lanes::gather<V>(results, byte) : curve<kToLinear>(x);
    };
    std::size_t i = begin;
    for (; i + 4 * w <= end; i += 4 * w) {
      V r, g, b, a;
      lanes::load_pixels(in + i, r, g, b, a);
      lanes::store_pixels(out + i, channel(r), channel(g), channel(b), a);
    }
    using I = lanes::IntOf<V>;
    I alpha{};
    for (std::size_t k = 3; k < w; k += 4) alpha[k] = -1;
    for (; i + w <= end; i += w) {
      const V v = lanes::load<V>(in + i);
      // Alpha lanes count as found: they keep their value either way.
      const I byte = lanes::sel(alpha, I{}, table_bytes<kToLinear>(t, v));
      const V converted = lanes::none_negative(byte) ? lanes::gather<V>(results, byte)
                                                     : curve<kToLinear>(v);
      lanes::store(out + i, lanes::sel(alpha, v, converted));
    }
    convert_lanes<kToLinear, float>(t, in, out, i, end);
  }
}

template <bool kToLinear>
void convert_chunk(const float* in, float* out, std::size_t begin, std::size_t end) {
  const color::SrgbTables& t = color::srgb_tables();
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    convert_lanes<kToLinear, typename decltype(w)::type>(t, in, out, begin, end);
  });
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
