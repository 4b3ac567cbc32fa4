#pragma once
// The OpenCL objects behind a Gpu: the process-wide device, context and built program,
// and one thread's queue and kernels.

#include <cstddef>
#include <map>
#include <string>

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

  DeviceBuffer() = default;
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  ~DeviceBuffer();
};

}  // namespace kinoro::gpu::detail
