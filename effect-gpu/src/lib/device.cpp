// Choosing the device, building the kernel program once, and the per-thread objects.

#include "device.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "icd.h"
#include "kinoro/common/pool.h"

namespace kinoro::gpu::detail {

extern const char kKernelSource[];

namespace {

std::atomic<int> g_device_searches{0};
std::atomic<bool> g_forked_after_search{false};

// Set once a search begins to open the OpenCL loader: from then on the runtime may hold
// threads of its own, or be half-way through loading a library, which a forked child
// lacks. The handler is registered when the engine is loaded, so a fork that comes while a
// search is opening the loader always finds it.
std::atomic<bool> g_loader_opened{false};
void note_forked_child() {
  if (g_loader_opened.load(std::memory_order_relaxed)) {
    g_forked_after_search.store(true, std::memory_order_relaxed);
  }
}
[[maybe_unused]] const int g_fork_noted = pthread_atfork(nullptr, nullptr, note_forked_child);

// Build options: OpenCL C 1.2 and nothing that relaxes single-precision arithmetic (the
// program also switches contraction off itself); division and square root correctly
// rounded, as on the CPU, where the device offers it.
constexpr const char* kBuildOptions = "-cl-std=CL1.2";
constexpr const char* kBuildOptionsExact = "-cl-std=CL1.2 -cl-fp32-correctly-rounded-divide-sqrt";

bool exact_divide_sqrt(const OpenCl& cl, cl_device_id device) {
  cl_device_fp_config config = 0;
  return cl.clGetDeviceInfo(device, CL_DEVICE_SINGLE_FP_CONFIG, sizeof config, &config,
                            nullptr) == CL_SUCCESS &&
         (config & CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) != 0;
}

// The first device of the given type over every platform, or nullptr.
cl_device_id first_device(const OpenCl& cl, cl_device_type type) {
  cl_uint platform_count = 0;
  if (cl.clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) {
    return nullptr;
  }
  std::vector<cl_platform_id> platforms(platform_count);
  if (cl.clGetPlatformIDs(platform_count, platforms.data(), nullptr) != CL_SUCCESS) return nullptr;
  for (cl_platform_id p : platforms) {
    cl_device_id device = nullptr;
    cl_uint found = 0;
    if (cl.clGetDeviceIDs(p, type, 1, &device, &found) == CL_SUCCESS && found > 0) return device;
  }
  return nullptr;
}

std::string device_name(const OpenCl& cl, cl_device_id device) {
  std::size_t size = 0;
  if (cl.clGetDeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
    return {};
  }
  std::string name(size, '\0');
  if (cl.clGetDeviceInfo(device, CL_DEVICE_NAME, size, name.data(), nullptr) != CL_SUCCESS) {
    return {};
  }
  // The reported size counts the terminating NUL.
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

SharedProgram* build_shared() {
  g_device_searches.fetch_add(1, std::memory_order_relaxed);
  const Environment env = process_environment();
  // No runtime listed that could offer a device the path would take (or the search is
  // switched off): the loader, and with it every runtime, stays closed.
  if (!worth_opening_loader(env)) return nullptr;
  // From here on a child forked while the runtime loads finds the system's loader half-way:
  // it renders without the GPU, and on its own thread without building a pool.
  pool::keep_forked_children_alone();
  g_loader_opened.store(true, std::memory_order_release);
  const std::optional<OpenCl> loaded = load_opencl(kOpenClLibrary);
  if (!loaded) return nullptr;  // no OpenCL loader on this machine: no GPU
  const OpenCl& cl = *loaded;
  cl_device_id device = first_device(cl, CL_DEVICE_TYPE_GPU);
  if (device == nullptr && cpu_device_allowed(env)) device = first_device(cl, CL_DEVICE_TYPE_CPU);
  if (device == nullptr) return nullptr;
  cl_int err = CL_SUCCESS;
  cl_context context = cl.clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err);
  if (err != CL_SUCCESS || context == nullptr) return nullptr;
  const char* source = kKernelSource;
  cl_program program = cl.clCreateProgramWithSource(context, 1, &source, nullptr, &err);
  if (err != CL_SUCCESS || program == nullptr) {
    cl.clReleaseContext(context);
    return nullptr;
  }
  const char* options = exact_divide_sqrt(cl, device) ? kBuildOptionsExact : kBuildOptions;
  if (cl.clBuildProgram(program, 1, &device, options, nullptr, nullptr) != CL_SUCCESS) {
    // The build log is dropped: a program that does not build means no GPU.
    cl.clReleaseProgram(program);
    cl.clReleaseContext(context);
    return nullptr;
  }
  auto shared = std::make_unique<SharedProgram>();
  shared->api = cl;
  shared->device = device;
  shared->context = context;
  shared->program = program;
  shared->device_name = device_name(cl, device);
  cl_bool unified = CL_FALSE;
  shared->host_memory = cl.clGetDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof unified,
                                           &unified, nullptr) == CL_SUCCESS &&
                        unified == CL_TRUE;
  return shared.release();
}

}  // namespace

const SharedProgram* shared_program() {
  static std::once_flag once;
  static SharedProgram* shared = nullptr;
  std::call_once(once, [] {
    try {
      shared = build_shared();
    } catch (...) {  // allocation failure: no GPU
      shared = nullptr;
    }
  });
  return shared;
}

bool runtime_left_behind() noexcept {
  return g_forked_after_search.load(std::memory_order_relaxed);
}

const OpenCl& cl() { return shared_program()->api; }

ThreadDevice::~ThreadDevice() {
  if (runtime_left_behind()) return;
  for (auto& [name, kernel] : kernels) cl().clReleaseKernel(kernel);
  if (queue != nullptr) cl().clReleaseCommandQueue(queue);
}

cl_kernel ThreadDevice::kernel(const char* name) const {
  const auto it = kernels.find(name);
  return it == kernels.end() ? nullptr : it->second;
}

DeviceBuffer::~DeviceBuffer() {
  // Released before `host` goes back to the pool: every command on the buffer has
  // finished (each step waits for its queue).
  if (mem != nullptr && !runtime_left_behind()) cl().clReleaseMemObject(mem);
}

std::unique_ptr<DeviceBuffer> make_buffer(const SharedProgram& shared, std::size_t bytes,
                                          const float* samples) {
  auto buffer = std::make_unique<DeviceBuffer>();
  buffer->bytes = bytes;
  cl_mem_flags flags = CL_MEM_READ_WRITE;
  void* memory = const_cast<float*>(samples);
  if (shared.host_memory) {
    buffer->host = spare::process_pool().borrow(bytes);
    memory = buffer->host.data();
    if (memory == nullptr) return nullptr;
    if (samples != nullptr) std::memcpy(memory, samples, bytes);
    flags |= CL_MEM_USE_HOST_PTR;
  } else if (samples != nullptr) {
    flags |= CL_MEM_COPY_HOST_PTR;
  }
  cl_int err = CL_SUCCESS;
  buffer->mem = shared.api.clCreateBuffer(shared.context, flags, bytes, memory, &err);
  if (err != CL_SUCCESS || buffer->mem == nullptr) return nullptr;
  return buffer;
}

}  // namespace kinoro::gpu::detail

namespace kinoro::gpu {

int device_searches() { return detail::g_device_searches.load(std::memory_order_relaxed); }

}  // namespace kinoro::gpu
