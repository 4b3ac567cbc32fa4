// Frame-sized working planes from the process's spare pool, so that a video does not pay
// for fresh pages on every frame (the pool maps large planes in huge pages, whose first
// touch is far cheaper).

#include "kinoro/common/spare_pool.h"
#include "film_stages.h"

namespace kinoro::film {

float* scratch_plane(int which, std::size_t floats) {
  static const char owner = 0;
  return spare::kept_floats(&owner, which, floats);
}

}  // namespace kinoro::film
