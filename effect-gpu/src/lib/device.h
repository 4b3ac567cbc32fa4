#pragma once
// The OpenCL objects behind a Gpu: the process-wide device, context and built program,
// and one thread's queue and kernels.

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "kinoro/common/spare_pool.h"
#include "opencl.h"

namespace kinoro::gpu::detail {

// The kernels every context must hold.
inline constexpr const char* kKernelNames[] = {"space_to_linear", "space_to_encoded",
                                               "tone_apply", "grain_apply", "vhs_luma_band"};

// Chosen and built once per process, on first use; never released (threads may use it
// until the process ends).
struct SharedProgram {
  OpenCl api;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
  cl_program program = nullptr;
  std::string device_name;
  // The device works in the host's memory (a CPU device, an integrated GPU): its buffers
  // are then frame memory of the process's spare pool (make_buffer).
  bool host_memory = false;
};

// The process's program, or nullptr when there is no OpenCL loader, no usable device or
// the program did not build. The first call looks for the device (opening the loader,
// listing platforms and devices) for the whole process; later calls only answer.
const SharedProgram* shared_program();

// True in a process forked from one that had opened the OpenCL loader: the runtime's
// own threads stay with the parent, so the child never calls it (a call could wait for
// ever). The child has no GPU; contexts it inherited go without releasing their objects.
bool runtime_left_behind() noexcept;

// One thread's queue and kernel objects (a kernel object's arguments are per object, so
// kernels are never shared between threads).
struct ThreadDevice {
  const SharedProgram* shared = nullptr;
  cl_command_queue queue = nullptr;
  std::map<std::string, cl_kernel, std::less<>> kernels;

  ThreadDevice() = default;
  ThreadDevice(const ThreadDevice&) = delete;
  ThreadDevice& operator=(const ThreadDevice&) = delete;
  ~ThreadDevice();

  cl_kernel kernel(const char* name) const;
};

struct DeviceBuffer {
  cl_mem mem = nullptr;
  std::size_t bytes = 0;
  // The buffer's memory when the device works in the host's memory: borrowed from the
  // process's spare pool and given back once the buffer is released, so it counts in the
  // pool's budget instead of staying in the heap of the thread that made the buffer.
  spare::Pool::Block host;

  DeviceBuffer() = default;
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  ~DeviceBuffer();
};

// A buffer of `bytes` on the program's device, filled from `samples` when given; nullptr
// when the device or the pool refuses it.
std::unique_ptr<DeviceBuffer> make_buffer(const SharedProgram& shared, std::size_t bytes,
                                          const float* samples);

}  // namespace kinoro::gpu::detail
