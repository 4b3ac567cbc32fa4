// The grain's row loops one pixel at a time.

#include "row_loops.h"

namespace kinoro::grain {

template void rows_on<float>(const GrainFrame&, const GrainColumns&, float*, std::size_t,
                             std::size_t, std::size_t);

}  // namespace kinoro::grain
