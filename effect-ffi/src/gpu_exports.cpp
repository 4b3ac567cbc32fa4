// The GPU switch calls.

#include "gpu_switch.h"
#include "guard.h"
#include "kinoro.h"
#include "last_error.h"

extern "C" {

KN_API bool kn_gpu_available(void) {
  return kinoro::ffi::gpu_enabled() && kinoro::ffi::thread_has_gpu();
}

KN_API bool kn_set_gpu(int32_t enabled) {
  kinoro::ffi::set_gpu_enabled(enabled != 0);
  return kn_gpu_available();
}

KN_API char* kn_gpu_name(void) {
  kinoro::ffi::clear_error();
  // Without a device context there is no name; a missing GPU is an answer, not an error.
  return nullptr;
}

}  // extern "C"
