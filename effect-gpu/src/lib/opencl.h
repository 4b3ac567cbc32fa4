#pragma once
// The OpenCL functions the GPU path calls, looked up at run time in the system's OpenCL
// loader instead of being linked: a process opens the loader only when it first wants a
// GPU, and a machine without one has no GPU rather than a program that fails to start.

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <optional>

namespace kinoro::gpu::detail {

// Every OpenCL function the GPU path calls.
#define KINORO_OPENCL_FUNCTIONS(X) \
  X(clGetPlatformIDs)              \
  X(clGetDeviceIDs)                \
  X(clGetDeviceInfo)               \
  X(clCreateContext)               \
  X(clReleaseContext)              \
  X(clCreateProgramWithSource)     \
  X(clBuildProgram)                \
  X(clReleaseProgram)              \
  X(clCreateCommandQueue)          \
  X(clReleaseCommandQueue)         \
  X(clCreateKernel)                \
  X(clReleaseKernel)               \
  X(clSetKernelArg)                \
  X(clCreateBuffer)                \
  X(clEnqueueReadBuffer)           \
  X(clReleaseMemObject)            \
  X(clEnqueueNDRangeKernel)        \
  X(clFinish)

// The functions, each under its own name.
struct OpenCl {
#define KINORO_OPENCL_SLOT(name) decltype(&::name) name = nullptr;
  KINORO_OPENCL_FUNCTIONS(KINORO_OPENCL_SLOT)
#undef KINORO_OPENCL_SLOT
};

// The system's OpenCL loader.
inline constexpr const char* kOpenClLibrary = "libOpenCL.so.1";

// Every function from the named shared library, which stays open for the rest of the
// process; nullopt when it cannot be opened or lacks one of them.
std::optional<OpenCl> load_opencl(const char* library);

// The functions of the process's GPU path, once a device has been found (see
// shared_program in device.h).
const OpenCl& cl();

}  // namespace kinoro::gpu::detail
