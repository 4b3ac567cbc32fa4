#pragma once
// The grain's row loops of each lane width, each compiled in a file of its own
// (row_loops.h holds them), and what the frame's planning shares with them.

#include <cstddef>

#include "kinoro/common/detail/lanes.h"
#include "sampling.h"

namespace kinoro::grain {

inline constexpr std::size_t kPad = GrainColumns::kPad;

// The channels whose grain a pixel needs: channel 0's alone at full monochrome.
inline int channels_needed(const GrainFrame& g) { return g.mono >= 1.0f ? 1 : 3; }

// The values drawn per lattice row of channel c, rounded up to whole blocks of kPad.
inline std::size_t drawn_in_blocks(const GrainColumns& columns, int c) {
  return (columns.drawn[c] + kPad - 1) / kPad * kPad;
}

// grain_rows on lanes V (float, lanes::F4, F8 or F16), compiled for V's instruction
// set; the processor must have it.
template <class V>
void rows_on(const GrainFrame& g, const GrainColumns& columns, float* rows, std::size_t width,
             std::size_t y0, std::size_t y1);
extern template void rows_on<float>(const GrainFrame&, const GrainColumns&, float*,
                                    std::size_t, std::size_t, std::size_t);
extern template void rows_on<lanes::F4>(const GrainFrame&, const GrainColumns&, float*,
                                        std::size_t, std::size_t, std::size_t);
extern template void rows_on<lanes::F8>(const GrainFrame&, const GrainColumns&, float*,
                                        std::size_t, std::size_t, std::size_t);
extern template void rows_on<lanes::F16>(const GrainFrame&, const GrainColumns&, float*,
                                         std::size_t, std::size_t, std::size_t);

}  // namespace kinoro::grain
