#pragma once
// The GPU path on OpenCL: the pipeline's accelerator for basic tone, the conversion to
// encoded space and grain, which run as kernels; the pipeline runs every other step on
// the CPU in its one order, the picture crossing over when the next step needs the
// other side.
//
// "A GPU" is the first OpenCL GPU device of any platform. A CPU device is taken instead
// only when the environment variable KINORO_OPENCL_ALLOW_CPU is 1 (the tests set it so
// the path runs on machines without a GPU). OpenCL is not linked: the system's loader
// (libOpenCL.so.1) is opened when the first thread asks for a GPU, so a machine without
// it has no GPU, and a process that never asks never opens it. Nor is it opened when the
// runtimes the system lists can only offer CPU devices that are not allowed (PoCL, for
// instance), or when KINORO_OPENCL is 0. The device is looked for and the kernel program
// built once per process; each thread keeps its own queue and kernel objects in its own
// Gpu, so no GPU object is ever shared between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/noise/noise_layer.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/recipe.h"
#include "kinoro/tone/basic_tone.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::gpu {

namespace detail {
struct DeviceBuffer;
struct ThreadDevice;
}  // namespace detail

// A picture in device memory: width × height float4 pixels, R, G, B, A, row by row.
class GpuImage {
 public:
  GpuImage();
  GpuImage(GpuImage&&) noexcept;
  GpuImage& operator=(GpuImage&&) noexcept;
  ~GpuImage();

  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t count = 0;  // width × height, the size of every per-pixel dispatch
  Space space = Space::Encoded;

 private:
  friend class Gpu;
  std::unique_ptr<detail::DeviceBuffer> buffer_;
};

// A float plane in device memory (width × height values, row by row) with two work
// planes of the same size, for the row kernels.
class GpuPlanes {
 public:
  GpuPlanes();
  GpuPlanes(GpuPlanes&&) noexcept;
  GpuPlanes& operator=(GpuPlanes&&) noexcept;
  ~GpuPlanes();

  std::size_t width = 0;
  std::size_t height = 0;

 private:
  friend class Gpu;
  std::unique_ptr<detail::DeviceBuffer> input_;
  std::unique_ptr<detail::DeviceBuffer> work_[2];
};

class Gpu final : public pipeline::Accelerator {
 public:
  // A context on the chosen device with the process's built program, or nullptr when
  // there is no device, the program did not build or a kernel is missing.
  static std::unique_ptr<Gpu> create();
  ~Gpu() override;
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  // The device's name (empty when it reports none).
  std::string name() const;

  // pipeline::render_at with this device: the full render, events included; the result
  // is Encoded and of the source's size, and a step the device fails makes the render
  // run on the CPU instead.
  ImageBuf render_at(const ImageBuf& image, const recipe::Recipe& recipe,
                     std::int64_t frame_index, float fps) {
    return pipeline::render_at(image, recipe, frame_index, fps, *this);
  }

  // The accelerator: basic tone, the encoding and grain, on the picture held between
  // take and give_back (or the step that fails, which lets it go).
  bool runs(const pipeline::DeviceStep& step) const override;
  bool take(const ImageBuf& image) override;
  bool run(const pipeline::DeviceStep& step) override;
  std::optional<ImageBuf> give_back() override;

  // The steps one at a time; each returns false (nothing or nullopt) when the device
  // fails it or its precondition does not hold.
  std::optional<GpuImage> upload(const ImageBuf& image);
  std::optional<ImageBuf> download(const GpuImage& image);
  // Runs space_to_linear or space_to_encoded when the space differs.
  bool to_space(GpuImage& image, Space space);
  // Basic tone on a Linear picture; nothing when every slider is at rest.
  bool basic_tone(GpuImage& image, const tone::BasicTone& tone);
  // The grain layer on an Encoded picture at a frame, with the module amount; nothing
  // when the amount or the intensity is at most 1e-6.
  bool grain(GpuImage& image, const noise::NoiseLayer& layer, std::int64_t frame_index,
             float amount);

  // A plane of luma rows and back; no render uses them.
  std::optional<GpuPlanes> upload_plane(const float* plane, std::size_t width,
                                        std::size_t height);
  std::optional<std::vector<float>> download_plane(const GpuPlanes& planes);
  // The VHS module's luma band on every row of the plane, with the module's values for
  // this frame (nothing to do when the module would not run).
  bool vhs_luma_band(GpuPlanes& planes, const vhs::VhsParams& params, const ModuleCall& call);

 private:
  explicit Gpu(std::unique_ptr<detail::ThreadDevice> device);
  bool run_per_pixel(const char* kernel, GpuImage& image, const void* params,
                     std::size_t params_size);

  std::unique_ptr<detail::ThreadDevice> device_;
  std::optional<GpuImage> held_;  // the accelerator's picture
};

// The calling thread's context, made on the thread's first call and kept until the
// thread ends; nullptr (for good) when it could not be made, and on every thread of a
// process forked after this one looked for a device (the OpenCL runtime does not
// survive a fork).
Gpu* thread_gpu();

// How many times this process has looked for a device (opened the OpenCL loader and
// listed platforms and devices): 0 until a thread first asks for a GPU, then 1.
int device_searches();

// How far two frames of the same size differ, over every sample, alpha included.
struct Divergence {
  float maxAbs = 0.0f;     // largest absolute difference
  float meanAbs = 0.0f;    // mean absolute difference (summed in double precision)
  float overShare = 0.0f;  // share of differences above 1/255 (0.003921569)

  // nullopt when the frames hold different numbers of samples.
  static std::optional<Divergence> between(const ImageBuf& a, const ImageBuf& b);
};

}  // namespace kinoro::gpu
