#pragma once
// The band route of an 8-bit frame: its render one band of rows at a time, from the
// source bytes to the sink, without a picture of the whole frame. The other routes are
// chosen in render_packed8_at (routes.cpp).

#include <cstddef>
#include <cstdint>

#include "kinoro/pipeline/row_sink.h"
#include "plan.h"

namespace kinoro::pipeline {

// Where a render writes 8-bit samples: rows `stride` bytes apart from `dst`, each packed
// as ImageBuf::write_packed8_row packs it.
struct PackedOut {
  std::uint8_t* dst;
  std::size_t stride;
};
// An 8-bit frame (`height` rows `stride` bytes apart, B, G, R, A when `bgra`) rendered one
// band at a time when its plan is its byte steps (with the rest of a tone) and modules
// that work on rows alone: each band read as read_through_byte_steps reads it, the modules
// given to it in their order and its rows handed to `sink` while they are in the cache.
// Where `packed` says that `sink` packs the rows there, the byte steps are tables alone
// and every module tells its reach (ModuleForm::reach), a band is read, worked on and
// packed only in the columns its modules reach, and its other samples go through the
// tables and the packing from byte to byte: the same bytes. Returns false, having done
// nothing, for any other plan.
bool render_band_route(const Plan& plan, const std::uint8_t* bytes, std::size_t stride,
                       std::size_t width, std::size_t height, bool bgra, const RowSink& sink,
                       const PackedOut* packed = nullptr);

}  // namespace kinoro::pipeline
