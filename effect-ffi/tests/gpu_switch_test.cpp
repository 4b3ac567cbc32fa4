// The GPU switch calls and renders through the C interface with the switch on. Runs as
// one process (the kernel program is built once): once with the CPU device allowed, so
// the GPU path runs here, and once without it.

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "../src/child_test_util.h"
#include "kinoro.h"
#include "kinoro/gpu/gpu.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/recipe/presets.h"

namespace {

bool cpu_allowed() {
  const char* v = std::getenv("KINORO_OPENCL_ALLOW_CPU");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

bool machine_has_device(cl_device_type type) {
  cl_uint n = 0;
  if (clGetPlatformIDs(0, nullptr, &n) != CL_SUCCESS || n == 0) return false;
  std::vector<cl_platform_id> platforms(n);
  if (clGetPlatformIDs(n, platforms.data(), nullptr) != CL_SUCCESS) return false;
  for (cl_platform_id p : platforms) {
    cl_uint found = 0;
    if (clGetDeviceIDs(p, type, 0, nullptr, &found) == CL_SUCCESS && found > 0) return true;
  }
  return false;
}

// Whether this process should find a device: a GPU, or a CPU device when allowed.
bool device_expected() {
  return machine_has_device(CL_DEVICE_TYPE_GPU) ||
         (cpu_allowed() && machine_has_device(CL_DEVICE_TYPE_CPU));
}

void fail_once() {
  ASSERT_EQ(kn_render(nullptr, "{}", 0), nullptr);
  ASSERT_NE(kn_last_error(), nullptr);
}

// Runs alone in a fresh process (its own test entry): nothing has asked for a GPU yet.
// Renders with the switch off never look for a device; with it on, the first render
// looks once for the whole process and the renders of other threads do not look again.
TEST(GpuSearch, OncePerProcessAndNeverWithTheSwitchOff) {
  ASSERT_EQ(kinoro::gpu::device_searches(), 0) << "run this test in a process of its own";
  std::vector<float> frame(16 * 8 * 4, 0.5f);
  char* recipe = kn_recipe_from_preset("vhs-clean-sp", nullptr);
  ASSERT_NE(recipe, nullptr);
  const auto render_on_threads = [&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        std::vector<float> own = frame;
        EXPECT_EQ(kn_process_frame_f32_into(own.data(), 0, own.data(), 0, 16, 8, recipe, 1, 0,
                                            30.0f),
                  0);
      });
    }
    for (std::thread& t : threads) t.join();
  };
  EXPECT_FALSE(kn_set_gpu(0));
  EXPECT_FALSE(kn_gpu_available());
  render_on_threads();
  EXPECT_EQ(kinoro::gpu::device_searches(), 0);

  kn_set_gpu(1);
  render_on_threads();
  EXPECT_EQ(kinoro::gpu::device_searches(), 1);
  EXPECT_EQ(kn_gpu_available(), device_expected());
  render_on_threads();
  EXPECT_EQ(kinoro::gpu::device_searches(), 1);
  kn_string_free(recipe);
}

TEST(GpuSwitch, AnswersFollowTheSwitchAndTheDevice) {
  fail_once();
  EXPECT_FALSE(kn_set_gpu(0));
  EXPECT_FALSE(kn_gpu_available());
  EXPECT_NE(kn_last_error(), nullptr);  // neither call touches the last error
  EXPECT_EQ(kn_gpu_name(), nullptr);
  EXPECT_EQ(kn_last_error(), nullptr);  // the name call clears it

  const bool expected = device_expected();
  fail_once();
  EXPECT_EQ(kn_set_gpu(1), expected);
  EXPECT_EQ(kn_gpu_available(), expected);
  EXPECT_NE(kn_last_error(), nullptr);
  char* name = kn_gpu_name();
  EXPECT_EQ(kn_last_error(), nullptr);
  EXPECT_EQ(name != nullptr, expected);
  if (name != nullptr) EXPECT_GT(std::strlen(name), 0u);
  kn_string_free(name);

  // Switching off keeps the context; switching on again answers the same.
  EXPECT_FALSE(kn_set_gpu(0));
  EXPECT_EQ(kn_set_gpu(1), expected);

  // Another thread answers for its own context.
  bool other = !expected;
  std::thread([&] { other = kn_gpu_available(); }).join();
  EXPECT_EQ(other, expected);
}

kinoro::ImageBuf gradient(std::size_t w, std::size_t h) {
  kinoro::ImageBuf img(w, h, kinoro::Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      p[0] = static_cast<float>(x) / static_cast<float>(w - 1);
      p[1] = static_cast<float>(y) / static_cast<float>(h - 1);
      p[2] = static_cast<float>((x * 5 + y * 3) % 23) / 22.0f;
      p[3] = 1.0f;
    }
  }
  return img;
}

// The picture as a loaded handle: written as a 16-bit PNG and read back.
ImageBuf* loaded(const kinoro::ImageBuf& image) {
  const std::string path = ::testing::TempDir() + "gpu_switch_gradient.png";
  EXPECT_FALSE(image.save(path, kinoro::SaveFormat::Png16, 0).has_value());
  ImageBuf* handle = kn_image_load_path(path.c_str());
  std::remove(path.c_str());
  EXPECT_NE(handle, nullptr) << (kn_last_error() ? kn_last_error() : "");
  return handle;
}

std::vector<std::uint8_t> render_bytes(const ImageBuf* image, const char* recipe) {
  FrameBuffer* out = kn_render_frame(image, recipe, 0, 1, 30.0f);
  EXPECT_NE(out, nullptr) << (kn_last_error() ? kn_last_error() : "");
  if (out == nullptr) return {};
  std::vector<std::uint8_t> bytes(kn_buffer_data(out), kn_buffer_data(out) + kn_buffer_len(out));
  kn_buffer_free(out);
  return bytes;
}

// Every factory preset renders through the C interface with the switch on, within one
// 8-bit step of the CPU render.
TEST(GpuSwitch, EveryPresetRendersWithTheSwitchOn) {
  const std::unique_ptr<ImageBuf, void (*)(ImageBuf*)> image(loaded(gradient(40, 24)),
                                                             &kn_image_free);
  ASSERT_NE(image, nullptr);
  for (const kinoro::presets::Entry& preset : kinoro::presets::table()) {
    char* recipe = kn_recipe_from_preset(std::string(preset.id).c_str(), nullptr);
    ASSERT_NE(recipe, nullptr) << preset.id;
    kn_set_gpu(1);
    const std::vector<std::uint8_t> on = render_bytes(image.get(), recipe);
    kn_set_gpu(0);
    const std::vector<std::uint8_t> off = render_bytes(image.get(), recipe);
    kn_set_gpu(1);
    kn_string_free(recipe);
    ASSERT_EQ(on.size(), off.size()) << preset.id;
    ASSERT_EQ(on.size(), 40u * 24u * 4u) << preset.id;
    for (std::size_t i = 0; i < on.size(); ++i) {
      ASSERT_LE(std::abs(on[i] - off[i]), 1) << preset.id << " sample " << i;
    }
    // Without a device both renders take the CPU pipeline.
    if (!kn_gpu_available()) EXPECT_EQ(on, off) << preset.id;
  }
}

// A process forked after the parent has used the GPU (a host's worker processes, say)
// cannot use the parent's device: the runtime's own threads did not come along. The
// child renders on the CPU and says it has no GPU.
TEST(GpuSwitch, ForkedChildRendersOnTheCpu) {
  std::vector<float> frame(24 * 10 * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 29) / 28.0f;
  char* recipe = kn_recipe_from_preset("vhs-clean-sp", nullptr);
  ASSERT_NE(recipe, nullptr);
  const auto render = [&] {
    std::vector<float> out(frame.size());
    const int32_t status = kn_process_frame_f32_into(frame.data(), 0, out.data(), 0, 24, 10,
                                                     recipe, 3, 0, 30.0f);
    return status == 0 ? out : std::vector<float>();
  };
  kn_set_gpu(0);
  const std::vector<float> cpu = render();
  ASSERT_FALSE(cpu.empty());
  kn_set_gpu(1);
  ASSERT_FALSE(render().empty());  // this thread's context is made (when there is a device)

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(30);  // a render that waits on the parent's device ends the child here
    int code = 0;
    if (kn_gpu_available()) code = 2;
    if (render() != cpu) code = 3;
    _exit(code);  // no leak scan: the parent's threads, not here, hold their memory
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  kn_string_free(recipe);
}

// Children forked while another thread's first kn_set_gpu(1) loads the OpenCL runtime find
// the system's loader half-way through a library for good: they must render without
// loading any, so without the GPU and on their own thread, never starting the worker
// pool (whose thread library loads libraries as it starts). Runs alone in a process of
// its own, which neither renders nor looks for a device: the runtime loads in a fresh
// child forked from it, and the children are forked from that one. Not run under
// AddressSanitizer, whose allocator is not fork-safe (kForkUnsafeAllocator).
TEST(GpuFork, ChildrenForkedWhileTheRuntimeLoadsRender) {
  if (kinoro::ffi::test::kForkUnsafeAllocator) GTEST_SKIP() << "the allocator is not fork-safe";
  ASSERT_EQ(kinoro::gpu::device_searches(), 0) << "run this test in a process of its own";
  char* recipe = kn_recipe_from_preset("vhs-clean-sp", nullptr);
  ASSERT_NE(recipe, nullptr);
  constexpr int kForks = 20;
  // In the fresh child: how the children ended (wait_for's four counts), and how many.
  const auto outcomes = kinoro::ffi::test::counts_from_child(
      [&] {
        alarm(600);  // ends this process should it wait for ever
        std::atomic<bool> loaded{false};
        std::thread loader([&] {
          kn_set_gpu(1);
          loaded = true;
        });
        std::vector<pid_t> children;
        while (!loaded.load() && children.size() < kForks) {
          const pid_t child = fork();
          if (child == 0) {
            std::vector<float> frame(24 * 10 * 4, 0.25f);
            _exit(kn_process_frame_f32_into(frame.data(), 0, frame.data(), 0, 24, 10, recipe, 3,
                                            0, 30.0f) == 0
                      ? 0
                      : 1);
          }
          if (child != -1) children.push_back(child);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::array<int, 5> counts{};
        for (const pid_t child : children) {
          ++counts[kinoro::ffi::test::wait_for(child, std::chrono::seconds(120))];
        }
        counts[4] = static_cast<int>(children.size());
        loader.join();
        return counts;
      },
      std::chrono::seconds(900));
  kn_string_free(recipe);
  ASSERT_TRUE(outcomes.has_value()) << "the process loading the runtime did not end well";
  EXPECT_GT((*outcomes)[4], 0) << "no child was forked";
  EXPECT_EQ((*outcomes)[0], (*outcomes)[4]) << "children that rendered, of those forked";
  EXPECT_EQ((*outcomes)[1], 0) << "children whose render failed";
  EXPECT_EQ((*outcomes)[2], 0) << "children still waiting at the deadline";
  EXPECT_EQ((*outcomes)[3], 0) << "children that ended otherwise (the loader stops them)";
}

}  // namespace
