#include "opencl.h"

#include <dlfcn.h>

namespace kinoro::gpu::detail {

std::optional<OpenCl> load_opencl(const char* library) {
  // Never closed: the device objects made through it live as long as the process.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  OpenCl api;
  bool complete = true;
#define KINORO_OPENCL_LOOKUP(name)                                       \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
  complete = complete && api.name != nullptr;
  KINORO_OPENCL_FUNCTIONS(KINORO_OPENCL_LOOKUP)
#undef KINORO_OPENCL_LOOKUP
  if (!complete) return std::nullopt;
  return api;
}

}  // namespace kinoro::gpu::detail
