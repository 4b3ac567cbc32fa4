// The GPU switch calls. A missing or unusable GPU is an answer (false or NULL), never an
// error: none of them stores a message.

#include "gpu_switch.h"
#include "guard.h"
#include "kinoro.h"
#include "kinoro/gpu/gpu.h"
#include "last_error.h"
#include "text_result.h"

extern "C" {

KN_API bool kn_gpu_available(void) {
  return kinoro::ffi::thread_gpu_if_enabled() != nullptr;
}

KN_API bool kn_set_gpu(int32_t enabled) {
  kinoro::ffi::set_gpu_enabled(enabled != 0);
  return kn_gpu_available();
}

KN_API char* kn_gpu_name(void) {
  kinoro::ffi::clear_error();
  return kinoro::ffi::guarded_quiet<char*>(nullptr, []() -> char* {
    kinoro::gpu::Gpu* gpu = kinoro::ffi::thread_gpu_if_enabled();
    if (gpu == nullptr) return nullptr;
    // NULL when the name holds a NUL byte.
    return kinoro::ffi::make_text(gpu->name());
  });
}

}  // extern "C"
