// Sizing the engine's worker pool.

#include "guard.h"
#include "kinoro.h"
#include "kinoro/common/pool.h"

extern "C" {

KN_API int32_t kn_set_max_threads(uint32_t count) {
  if (count == 0) count = 1;
  return kinoro::ffi::guarded_quiet<int32_t>(KN_POOL_EXISTED, [&] {
    return kinoro::pool::set_max_threads(count) ? KN_POOL_BUILT : KN_POOL_EXISTED;
  });
}

}  // extern "C"
