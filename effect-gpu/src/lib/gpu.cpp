// The per-thread GPU context: its queue and kernels, moving pictures between host and
// device memory, and the per-pixel dispatches.

#include "kinoro/gpu/gpu.h"

#include <cstdint>
#include <new>
#include <utility>

#include "device.h"
#include "kinoro/gpu/params.h"
#include "kinoro/tone/tone.h"

namespace kinoro::gpu {

GpuImage::GpuImage() = default;
GpuImage::GpuImage(GpuImage&&) noexcept = default;
GpuImage& GpuImage::operator=(GpuImage&&) noexcept = default;
GpuImage::~GpuImage() = default;

Gpu::Gpu(std::unique_ptr<detail::ThreadDevice> device) : device_(std::move(device)) {}

Gpu::~Gpu() = default;

std::unique_ptr<Gpu> Gpu::create() {
  try {
    const detail::SharedProgram* shared = detail::shared_program();
    if (shared == nullptr) return nullptr;
    auto device = std::make_unique<detail::ThreadDevice>();
    device->shared = shared;
    cl_int err = CL_SUCCESS;
    device->queue = clCreateCommandQueue(shared->context, shared->device, 0, &err);
    if (err != CL_SUCCESS || device->queue == nullptr) return nullptr;
    for (const char* name : detail::kKernelNames) {
      cl_kernel kernel = clCreateKernel(shared->program, name, &err);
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
  if (count == 0 || image.data.size() != count * 4) return std::nullopt;
  GpuImage out;
  out.buffer_ = std::make_unique<detail::DeviceBuffer>();
  out.buffer_->bytes = image.data.size() * sizeof(float);
  cl_int err = CL_SUCCESS;
  // The samples are copied at creation; the host vector is not referenced afterwards.
  out.buffer_->mem =
      clCreateBuffer(device_->shared->context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                     out.buffer_->bytes, const_cast<float*>(image.data.data()), &err);
  if (err != CL_SUCCESS || out.buffer_->mem == nullptr) return std::nullopt;
  out.width = image.width;
  out.height = image.height;
  out.count = count;
  out.space = image.space;
  return out;
}

std::optional<ImageBuf> Gpu::download(const GpuImage& image) {
  if (!image.buffer_) return std::nullopt;
  ImageBuf out(image.width, image.height, image.space);
  if (out.data.size() * sizeof(float) != image.buffer_->bytes) return std::nullopt;
  if (clEnqueueReadBuffer(device_->queue, image.buffer_->mem, CL_TRUE, 0, image.buffer_->bytes,
                          out.data.data(), 0, nullptr, nullptr) != CL_SUCCESS) {
    return std::nullopt;
  }
  return out;
}

bool Gpu::run_per_pixel(const char* name, GpuImage& image, const void* params,
                        std::size_t params_size) {
  cl_kernel kernel = device_->kernel(name);
  if (kernel == nullptr || !image.buffer_ || image.count == 0) return false;
  if (clSetKernelArg(kernel, 0, sizeof(cl_mem), &image.buffer_->mem) != CL_SUCCESS) return false;
  if (params != nullptr && clSetKernelArg(kernel, 1, params_size, params) != CL_SUCCESS) {
    return false;
  }
  const std::size_t global = image.count;
  if (clEnqueueNDRangeKernel(device_->queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr,
                             nullptr) != CL_SUCCESS) {
    return false;
  }
  // Every step is synchronous: the picture is whole when this returns.
  return clFinish(device_->queue) == CL_SUCCESS;
}

bool Gpu::to_space(GpuImage& image, Space space) {
  if (image.space == space) return true;
  const char* kernel = space == Space::Linear ? "space_to_linear" : "space_to_encoded";
  if (!run_per_pixel(kernel, image, nullptr, 0)) return false;
  image.space = space;
  return true;
}

bool Gpu::basic_tone(GpuImage& image, const tone::BasicTone& tone) {
  if (image.space != Space::Linear) return false;  // basic tone works in linear light
  if (tone.is_neutral()) return true;
  const ToneParams params = tone_params(tone);
  return run_per_pixel("tone_apply", image, &params, sizeof params);
}

bool Gpu::grain(GpuImage& image, const noise::NoiseLayer& layer, std::int64_t frame_index,
                float amount) {
  if (image.space != Space::Encoded) return false;  // grain works on encoded values
  if (!(amount > 1e-6f) || layer.is_neutral()) return true;
  // The kernel finds a pixel's column and row from its index and the 32-bit width.
  if (image.width > UINT32_MAX) return false;
  const GrainParams params = grain_params(layer, image.width, image.height, frame_index, amount);
  return run_per_pixel("grain_apply", image, &params, sizeof params);
}

Gpu* thread_gpu() {
  struct Slot {
    bool tried = false;
    std::unique_ptr<Gpu> gpu;
  };
  thread_local Slot slot;
  if (!slot.tried) {
    slot.tried = true;
    slot.gpu = Gpu::create();
  }
  return slot.gpu.get();
}

}  // namespace kinoro::gpu
