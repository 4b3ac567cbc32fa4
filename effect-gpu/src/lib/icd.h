#pragma once
// Whether looking for a GPU is worth opening the OpenCL loader. The loader opens every
// runtime (ICD) the system lists when the first platform is asked for, and a runtime that
// can only offer CPU devices costs a great deal for nothing the GPU path would use: PoCL
// maps tens of megabytes of LLVM, starts its threads and writes a kernel cache in the
// user's home. So the runtimes are first read from the same lists the loaders read, and
// the loader is opened only when one of them could offer a device the path would take.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kinoro::gpu::detail {

// An environment lookup: the variable's value, or nullptr when it is not set.
using Environment = std::function<const char*(const char*)>;

// The loaders' own folder of .icd files.
inline constexpr const char* kVendorsFolder = "/etc/OpenCL/vendors";

// The runtime libraries the OpenCL loader would open, as named in the lists (a path or a
// bare file name): those of OCL_ICD_FILENAMES (':'-separated), then those of the .icd
// files (the first line of each) in the folder OCL_ICD_VENDORS names, or in
// OPENCL_VENDOR_PATH, or in `vendors_folder`; OCL_ICD_VENDORS may instead name one .icd
// file (a bare name is looked for in that folder first) or one library. A list that
// cannot be read names nothing.
std::vector<std::string> listed_runtimes(const Environment& env,
                                         const char* vendors_folder = kVendorsFolder);

// Runtimes known to offer CPU devices only, by the start of their file name.
bool cpu_only_runtime(std::string_view library);

// CPU devices count for the GPU path only with KINORO_OPENCL_ALLOW_CPU=1.
bool cpu_device_allowed(const Environment& env);

// Whether the GPU search opens the loader: never with KINORO_OPENCL=0; otherwise when a
// listed runtime could offer a GPU, or any listed runtime when CPU devices are allowed.
bool worth_opening_loader(const Environment& env, const char* vendors_folder = kVendorsFolder);

// The process's own environment.
Environment process_environment();

}  // namespace kinoro::gpu::detail
