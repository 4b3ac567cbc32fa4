// The per-thread GPU context: its queue and kernels, moving pictures between host and
// device memory, and the per-pixel dispatches.

#include "kinoro/gpu/gpu.h"

#include <cstdint>
#include <new>
#include <utility>

#include "device.h"
#include "kinoro/common/at_rest.h"
#include "kinoro/grain/grain.h"
#include "kinoro/tone/tone.h"
#include "kinoro/vhs/vhs.h"

namespace kinoro::gpu {

using detail::cl;

// The special members are defaulted in this file because device.h completes DeviceBuffer here, and
// destroying an owned buffer needs the complete type.
GpuImage::GpuImage() = default;
GpuImage::GpuImage(GpuImage&&) noexcept = default;
GpuImage& GpuImage::operator=(GpuImage&&) noexcept = default;
GpuImage::~GpuImage() = default;

GpuPlanes::GpuPlanes() = default;
GpuPlanes::GpuPlanes(GpuPlanes&&) noexcept = default;
GpuPlanes& GpuPlanes::operator=(GpuPlanes&&) noexcept = default;
GpuPlanes::~GpuPlanes() = default;

Gpu::Gpu(std::unique_ptr<detail::ThreadDevice> device) : device_(std::move(device)) {}

Gpu::~Gpu() = default;

// Gives nullptr for every reason a thread can have no GPU, so callers test only the pointer. The
// fork check comes first, so a forked child makes no OpenCL call. Whatever was made before an
// early return is released by ThreadDevice's destructor.
std::unique_ptr<Gpu> Gpu::create() {
  try {
    if (detail::runtime_left_behind()) return nullptr;
    const detail::SharedProgram* shared = detail::shared_program();
    if (shared == nullptr) return nullptr;
    auto device = std::make_unique<detail::ThreadDevice>();
    device->shared = shared;
    cl_int err = CL_SUCCESS;
    device->queue = cl().clCreateCommandQueue(shared->context, shared->device, 0, &err);
    if (err != CL_SUCCESS || device->queue == nullptr) return nullptr;
    for (const char* name : detail::kKernelNames) {
      cl_kernel kernel = cl().clCreateKernel(shared->program, name, &err);
      if (err != CL_SUCCESS || kernel == nullptr) return nullptr;  // a missing kernel: no GPU
      device->kernels.emplace(name, kernel);
    }
    return std::unique_ptr<Gpu>(new Gpu(std::move(device)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string Gpu::name() const { return device_->shared->device_name; }

std::optional<GpuImage> Gpu::upload(const ImageBuf& image) {
  const std::size_t count = image.width * image.height;
  // Four floats a pixel: a 64×9 picture has count 576 and must hold 2304 samples. Empty pictures
  // are refused here, so no zero-sized buffer is requested.
  if (count == 0 || image.data.size() != count * 4) return std::nullopt;
  GpuImage out;
  // The samples are copied at creation; the host vector is not referenced afterwards.
  out.buffer_ = detail::make_buffer(*device_->shared, image.data.size() * sizeof(float),
                                    image.data.data());
  if (!out.buffer_) return std::nullopt;
  out.width = image.width;
  out.height = image.height;
  out.count = count;
  out.space = image.space;
  return out;
}

std::optional<ImageBuf> Gpu::download(const GpuImage& image) {
  if (!image.buffer_) return std::nullopt;
  ImageBuf out(image.width, image.height, image.space);
  // The read below writes the buffer's full byte length into this vector, so the two sizes must
  // agree or it would run past the end.
  if (out.data.size() * sizeof(float) != image.buffer_->bytes) return std::nullopt;
  // CL_TRUE makes the read blocking: the samples are in `out` once the call returns.
  if (cl().clEnqueueReadBuffer(device_->queue, image.buffer_->mem, CL_TRUE, 0,
                               image.buffer_->bytes, out.data.data(), 0, nullptr,
                               nullptr) != CL_SUCCESS) {
    return std::nullopt;
  }
  return out;
}

// Binds the picture as argument 0 and the optional parameter record as argument 1, then runs one
// work item per pixel in place. A kernel with further arguments needs them set beforehand, as
// grain does. After a false result the picture's contents can't be relied on, since the kernel may
// already have been queued.
bool Gpu::run_per_pixel(const char* name, GpuImage& image, const void* params,
                        std::size_t params_size) {
  cl_kernel kernel = device_->kernel(name);
  if (kernel == nullptr || !image.buffer_ || image.count == 0) return false;
  if (cl().clSetKernelArg(kernel, 0, sizeof(cl_mem), &image.buffer_->mem) != CL_SUCCESS) {
    return false;
  }
  // OpenCL copies the argument's bytes during this call, so callers may pass the address of a
  // local.
  if (params != nullptr && cl().clSetKernelArg(kernel, 1, params_size, params) != CL_SUCCESS) {
    return false;
  }
  // A 97×31 picture gives 3007 work items; the runtime picks the work-group size.
  const std::size_t global = image.count;
  if (cl().clEnqueueNDRangeKernel(device_->queue, kernel, 1, nullptr, &global, nullptr, 0,
                                  nullptr, nullptr) != CL_SUCCESS) {
    return false;
  }
  // Every step is synchronous: the picture is whole when this returns.
  return cl().clFinish(device_->queue) == CL_SUCCESS;
}

bool Gpu::to_space(GpuImage& image, Space space) {
  if (image.space == space) return true;
  const char* kernel = space == Space::Linear ? "space_to_linear" : "space_to_encoded";
  if (!run_per_pixel(kernel, image, nullptr, 0)) return false;
  // The tag changes only after the kernel has succeeded, because basic_tone and grain decide from
  // it whether they may run.
  image.space = space;
  return true;
}

// The space is checked before neutrality, so even a neutral tone is refused on an encoded picture.
// A neutral tone on a linear one succeeds without a dispatch.
bool Gpu::basic_tone(GpuImage& image, const tone::BasicTone& tone) {
  if (image.space != Space::Linear) return false;  // basic tone works in linear light
  if (tone.is_neutral()) return true;
  const tone::ToneValues params = tone::derive_values(tone);
  return run_per_pixel("tone_apply", image, &params, sizeof params);
}

bool Gpu::grain(GpuImage& image, const noise::NoiseLayer& layer, std::int64_t frame_index,
                float amount) {
  if (image.space != Space::Encoded) return false;  // grain works on encoded values
  if (at_rest::amount_at_rest(amount) || layer.is_neutral()) return true;
  // The kernel finds a pixel's column and row from its index and the 32-bit width, its
  // argument after the layer's values.
  if (image.width > UINT32_MAX) return false;
  const cl_uint width = static_cast<cl_uint>(image.width);
  cl_kernel kernel = device_->kernel("grain_apply");
  // Argument 2 stays set on the kernel object until run_per_pixel fills in 0 and 1 and queues it.
  // No other thread can change it in between, as each thread has its own kernel objects.
  if (kernel == nullptr || cl().clSetKernelArg(kernel, 2, sizeof width, &width) != CL_SUCCESS) {
    return false;
  }
  const grain::GrainValues values =
      grain::frame_values(layer, image.width, image.height, frame_index, amount);
  return run_per_pixel("grain_apply", image, &values, sizeof values);
}

std::optional<GpuPlanes> Gpu::upload_plane(const float* plane, std::size_t width,
                                           std::size_t height) {
  if (plane == nullptr || width == 0 || height == 0) return std::nullopt;
  // Dividing avoids the overflow being tested for; width is known to be non-zero from the line
  // above.
  if (height > SIZE_MAX / width || width * height > SIZE_MAX / sizeof(float)) return std::nullopt;
  const std::size_t bytes = width * height * sizeof(float);
  GpuPlanes out;
  out.input_ = detail::make_buffer(*device_->shared, bytes, plane);
  // The work buffers are as large as the plane and start with no defined contents.
  out.work_[0] = detail::make_buffer(*device_->shared, bytes, nullptr);
  out.work_[1] = detail::make_buffer(*device_->shared, bytes, nullptr);
  // If one of the three is missing, `out` releases those that were made.
  if (!out.input_ || !out.work_[0] || !out.work_[1]) return std::nullopt;
  out.width = width;
  out.height = height;
  return out;
}

// Reads input_, where vhs_luma_band leaves its result. The vector is sized from width and height
// but the read length comes from the buffer, so both fields must stay as upload_plane set them.
std::optional<std::vector<float>> Gpu::download_plane(const GpuPlanes& planes) {
  if (!planes.input_) return std::nullopt;
  std::vector<float> out(planes.width * planes.height);
  if (cl().clEnqueueReadBuffer(device_->queue, planes.input_->mem, CL_TRUE, 0,
                               planes.input_->bytes, out.data(), 0, nullptr,
                               nullptr) != CL_SUCCESS) {
    return std::nullopt;
  }
  return out;
}

bool Gpu::vhs_luma_band(GpuPlanes& planes, const vhs::VhsParams& params, const ModuleCall& call) {
  if (!planes.input_) return false;
  // The kernel indexes rows with 32-bit widths.
  if (planes.width > UINT32_MAX) return false;
  const std::optional<vhs::LumaBandValues> values =
      vhs::luma_band_values(params, call, planes.width, planes.height);
  // No values means the band has nothing to do: the plane stays as it is and the call succeeds.
  if (!values) return true;
  const cl_uint width = static_cast<cl_uint>(planes.width);
  cl_kernel kernel = device_->kernel("vhs_luma_band");
  if (kernel == nullptr) return false;
  if (cl().clSetKernelArg(kernel, 0, sizeof(cl_mem), &planes.input_->mem) != CL_SUCCESS ||
      cl().clSetKernelArg(kernel, 1, sizeof(cl_mem), &planes.work_[0]->mem) != CL_SUCCESS ||
      cl().clSetKernelArg(kernel, 2, sizeof(cl_mem), &planes.work_[1]->mem) != CL_SUCCESS ||
      cl().clSetKernelArg(kernel, 3, sizeof *values, &*values) != CL_SUCCESS ||
      cl().clSetKernelArg(kernel, 4, sizeof width, &width) != CL_SUCCESS) {
    return false;
  }
  // A 96×6 plane runs as 6 work items.
  const std::size_t rows = planes.height;  // one work item per row
  if (cl().clEnqueueNDRangeKernel(device_->queue, kernel, 1, nullptr, &rows, nullptr, 0,
                                  nullptr, nullptr) != CL_SUCCESS) {
    return false;
  }
  // Waiting here also lets the caller destroy the planes straight away, since DeviceBuffer's
  // destructor expects no command to be pending.
  return cl().clFinish(device_->queue) == CL_SUCCESS;
}

// The pointer belongs to the calling thread's slot: use it only on that thread and not after the
// thread ends.
Gpu* thread_gpu() {
  struct Slot {
    // Kept apart from `gpu` so that a failed attempt is remembered too and create() isn't repeated
    // on each call.
    bool tried = false;
    std::unique_ptr<Gpu> gpu;
  };
  thread_local Slot slot;
  // Tested on every call, because a fork can come after the slot was filled.
  if (detail::runtime_left_behind()) {
    // A forked child: the parent's context is dropped unused, its device objects left
    // to the runtime that made them.
    slot.gpu.reset();
    // Stops the block below from trying to create a context in the child.
    slot.tried = true;
  }
  if (!slot.tried) {
    slot.tried = true;
    slot.gpu = Gpu::create();
  }
  return slot.gpu.get();
}

}  // namespace kinoro::gpu
