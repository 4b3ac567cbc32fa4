// The grain's row loops on lanes::F16.

#include "row_loops.h"

namespace kinoro::grain {

template void rows_on<lanes::F16>(const GrainFrame&, const GrainColumns&, float*, std::size_t,
                                 std::size_t, std::size_t);

}  // namespace kinoro::grain
