// The bundle as a host machine meets it, in a process that links no engine of its own:
// it loads with LD_LIBRARY_PATH empty, taking the thread pool's library from beside
// itself and OpenCL only once a render asks for the GPU; host threads that have rendered
// hold no frames of their own; and a host that closes its last instance keeps none.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_host.h"

namespace {

// File names of every shared object in the process.
std::vector<std::string> loaded_objects() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  return names;
}

// The loaded objects whose file name starts with `stem` (as in "libtbb.so").
std::vector<std::string> loaded(const std::string& stem) {
  std::vector<std::string> found;
  for (const std::string& path : loaded_objects()) {
    const std::string file = path.substr(path.rfind('/') + 1);
    if (file.rfind(stem, 0) == 0) found.push_back(path);
  }
  return found;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct Loaded {
  testhost::Host host;
  std::unique_ptr<testhost::Effect> instance;
};

// The bundle opened, loaded and described, with one instance.
Loaded& bundle() {
  static Loaded* b = [] {
    auto* made = new Loaded();
    if (!made->host.open()) ADD_FAILURE() << made->host.error;
    EXPECT_EQ(made->host.load(), kOfxStatOK);
    std::unique_ptr<testhost::Effect> descriptor = made->host.describe();
    if (descriptor != nullptr) made->instance = made->host.create_instance(*descriptor);
    EXPECT_NE(made->instance, nullptr);
    return made;
  }();
  return *b;
}

TEST(Bundle, LoadsWithTheLibrariesItCarries) {
  const char* search = std::getenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(search == nullptr || search[0] == '\0') << "runs with LD_LIBRARY_PATH empty";
  ASSERT_TRUE(loaded("libtbb.so").empty()) << "this program must not load the pool's library";
  Loaded& b = bundle();
  ASSERT_NE(b.instance, nullptr);
  // The thread pool's library is the bundle's own copy.
  const std::vector<std::string> tbb = loaded("libtbb.so");
  ASSERT_EQ(tbb.size(), 1u);
  EXPECT_EQ(folder_of(tbb[0]), folder_of(OBVARA_BUNDLE_PATH));
  // Nothing of OpenCL before a render, and no image codecs at all.
  EXPECT_TRUE(loaded("libOpenCL.so").empty());
  for (const char* codec : {"libpng", "libjpeg", "libz.so"}) {
    EXPECT_TRUE(loaded(codec).empty()) << codec;
  }

  // A frame renders; the look changes it.
  b.instance->params.find("kn_preset")->choice = 1;
  auto src = testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, 32, 16, 0, 90);
  auto out = testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, 32, 16, 0, 0);
  b.instance->clips.at("Source")->image = src.get();
  b.instance->clips.at("Output")->image = out.get();
  ASSERT_EQ(b.host.render(*b.instance, 0.0), kOfxStatOK);
  EXPECT_NE(out->memory, std::vector<unsigned char>(out->memory.size(), 0));
  // (An OpenCL runtime the render opened may bring a deflate library of its own.)
  for (const char* codec : {"libpng", "libjpeg"}) EXPECT_TRUE(loaded(codec).empty()) << codec;
}

// The files mapped into the process, from /proc/self/maps, that contain `part`.
std::vector<std::string> mapped(const std::string& part) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos) {
      found.push_back(line.substr(slash));
    }
  }
  return found;
}

// Whether every OpenCL runtime the system lists is PoCL, which offers CPU devices only.
bool only_cpu_runtimes_listed() {
  for (const char* name : {"OCL_ICD_VENDORS", "OCL_ICD_FILENAMES", "OPENCL_VENDOR_PATH"}) {
    if (std::getenv(name) != nullptr) return false;
  }
  std::error_code error;
  for (std::filesystem::directory_iterator it("/etc/OpenCL/vendors", error), end;
       !error && it != end; it.increment(error)) {
    std::ifstream icd(it->path());
    std::string library;
    std::getline(icd, library);
    if (it->path().extension() == ".icd" && library.find("libpocl") == std::string::npos) {
      return false;
    }
  }
  return true;
}

// With only a CPU runtime on the machine a render never opens OpenCL: neither the
// system's loader nor the runtime (PoCL and its LLVM) is mapped afterwards.
TEST(Bundle, ARenderWithOnlyACpuRuntimeMapsNoOpenCl) {
  const char* allow = std::getenv("KINORO_OPENCL_ALLOW_CPU");
  if (allow != nullptr && std::string(allow) == "1") GTEST_SKIP() << "CPU devices are allowed";
  if (!only_cpu_runtimes_listed()) {
    GTEST_SKIP() << "an OpenCL runtime that may offer a GPU is listed";
  }
  Loaded& b = bundle();
  ASSERT_NE(b.instance, nullptr);
  b.instance->params.find("kn_preset")->choice = 1;
  auto src = testhost::make_image("OfxBitDepthFloat", "OfxImageComponentRGBA", 0, 0, 16, 8, 0, 60);
  auto out = testhost::make_image("OfxBitDepthFloat", "OfxImageComponentRGBA", 0, 0, 16, 8);
  b.instance->clips.at("Source")->image = src.get();
  b.instance->clips.at("Output")->image = out.get();
  ASSERT_EQ(b.host.render(*b.instance, 3.0), kOfxStatOK);
  EXPECT_EQ(mapped("libOpenCL"), std::vector<std::string>{});
  EXPECT_EQ(mapped("pocl"), std::vector<std::string>{});
  EXPECT_EQ(mapped("LLVM"), std::vector<std::string>{});
}

// 32 host threads render a frame each (one at a time, so that the engine's own working
// memory comes and goes) and then stay alive: what the process holds afterwards must
// not grow with them. Frames of 2048 x 1100 float samples (36 MB) are larger than what
// the C library keeps in its heaps, so memory the engine gives back leaves the process.
TEST(Memory, HostThreadsThatRenderedHoldNoFramesOfTheirOwn) {
  constexpr int kThreads = 32;
  constexpr int kW = 2048, kH = 1100;
  constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 16;
  Loaded& b = bundle();
  ASSERT_NE(b.instance, nullptr);
  b.instance->params.find("kn_preset")->choice = 0;  // the bypass: the engine only copies
  // 8-bit frames take the copy path; each thread writes one output pixel of its own.
  auto src = testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, kW, kH, 0, 40);
  b.instance->clips.at("Source")->image = src.get();
  std::vector<std::unique_ptr<testhost::Image>> outs;
  for (int i = 0; i <= kThreads; ++i) {
    outs.push_back(testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, 1, 1));
    b.instance->clips.at("Output")->imageAt[i] = outs.back().get();
  }
  const int window[4] = {0, 0, 1, 1};
  ASSERT_EQ(b.host.render(*b.instance, kThreads, window), kOfxStatOK);  // warm: one frame
  const std::size_t before = testhost::resident_bytes();

  std::mutex one_at_a_time;
  std::latch rendered(kThreads);
  std::barrier<> leave(kThreads + 1);
  std::vector<OfxStatus> replies(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      {
        std::lock_guard<std::mutex> turn(one_at_a_time);
        replies[static_cast<std::size_t>(i)] = b.host.render(*b.instance, i, window);
      }
      rendered.count_down();
      leave.arrive_and_wait();
    });
  }
  rendered.wait();
  const std::size_t after = testhost::resident_bytes();
  leave.arrive_and_wait();
  for (std::thread& t : threads) t.join();

  for (const OfxStatus reply : replies) EXPECT_EQ(reply, kOfxStatOK);
  // Two frames per thread would be 64 frames.
  EXPECT_LT(after, before + 4 * kFrameBytes)
      << "grew by " << (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20)
      << " MiB";
}

// Resident memory once `threads` host threads have each rendered a frame at the same
// moment and ended, and the instance they rendered with is gone.
std::size_t resident_after_concurrent_renders(Loaded& b, int threads) {
  constexpr int kW = 640, kH = 360;
  std::unique_ptr<testhost::Effect> descriptor = b.host.describe();
  if (descriptor == nullptr) return 0;
  std::unique_ptr<testhost::Effect> instance = b.host.create_instance(*descriptor);
  if (instance == nullptr) return 0;
  instance->params.find("kn_preset")->choice = 1;
  // 8-bit frames take the copy path; each thread writes one output pixel of its own.
  auto src = testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, kW, kH, 0, 70);
  instance->clips.at("Source")->image = src.get();
  std::vector<std::unique_ptr<testhost::Image>> outs;
  for (int i = 0; i < threads; ++i) {
    outs.push_back(testhost::make_image("OfxBitDepthByte", "OfxImageComponentRGBA", 0, 0, 1, 1));
    instance->clips.at("Output")->imageAt[i] = outs.back().get();
  }
  const int window[4] = {0, 0, 1, 1};
  std::barrier<> start(threads);
  std::vector<OfxStatus> replies(static_cast<std::size_t>(threads), -1);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[static_cast<std::size_t>(i)] = b.host.render(*instance, i, window);
    });
  }
  for (std::thread& t : running) t.join();
  for (const OfxStatus reply : replies) EXPECT_EQ(reply, kOfxStatOK);
  b.host.destroy_instance(*instance);
  return testhost::resident_bytes();
}

// What the process keeps after 32 host threads rendered at once is not much more than
// after 8: frame-sized memory of every render, the device's buffers on the GPU path
// included, goes back to the engine's pool, which keeps it within one budget, instead of
// staying in each thread's heap. (Runs on the CPU, and in a second run with the OpenCL
// CPU device allowed, on the GPU path.)
TEST(Memory, ThirtyTwoConcurrentHostThreadsKeepLittleMoreThanEight) {
  Loaded& b = bundle();
  ASSERT_NE(b.instance, nullptr);
  const std::size_t after_8 = resident_after_concurrent_renders(b, 8);
  const std::size_t after_32 = resident_after_concurrent_renders(b, 32);
  ASSERT_GT(after_8, 0u);
  EXPECT_LE(static_cast<double>(after_32), 1.5 * static_cast<double>(after_8))
      << "after 8 threads " << after_8 / (1 << 20) << " MiB, after 32 " << after_32 / (1 << 20)
      << " MiB";
}

// A host that closes its last instance gets the memory of the frames it rendered back at
// once, without waiting for the engine to stand idle. Runs alone in a process (its own
// test entry): no other test's instance may live there.
TEST(MemoryAlone, TheLastInstanceClosedLeavesNoFramesBehind) {
  void* loaded = dlopen(OBVARA_BUNDLE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (loaded != nullptr) {
    dlclose(loaded);
    GTEST_SKIP() << "the bundle is loaded already: run the test in a process of its own";
  }
  constexpr int kW = 3840, kH = 2160;
  constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 16;
  testhost::Host host;
  ASSERT_TRUE(host.open()) << host.error;
  ASSERT_EQ(host.load(), kOfxStatOK);
  std::unique_ptr<testhost::Effect> descriptor = host.describe();
  ASSERT_NE(descriptor, nullptr);
  auto src = testhost::make_image("OfxBitDepthFloat", "OfxImageComponentRGBA", 0, 0, kW, kH, 0, 60);
  auto out = testhost::make_image("OfxBitDepthFloat", "OfxImageComponentRGBA", 0, 0, kW, kH);
  // An instance renders a frame of a look and is closed; the first round makes what the
  // engine keeps for frames of this width whatever it renders (its workers, their rows).
  const auto render_and_close = [&] {
    std::unique_ptr<testhost::Effect> instance = host.create_instance(*descriptor);
    if (instance == nullptr) return std::size_t{0};
    instance->params.find("kn_preset")->choice = 1;
    instance->clips.at("Source")->image = src.get();
    instance->clips.at("Output")->image = out.get();
    EXPECT_EQ(host.render(*instance, 2.0), kOfxStatOK);
    const std::size_t rendered = testhost::resident_bytes();
    EXPECT_EQ(host.destroy_instance(*instance), kOfxStatOK);
    return rendered;
  };
  ASSERT_GT(render_and_close(), 0u);
  const std::size_t before = testhost::resident_bytes();
  const std::size_t rendered = render_and_close();
  const std::size_t after = testhost::resident_bytes();
  // Closing the instance gave back at least a frame's worth, and what stays is about what
  // stayed after the first.
  EXPECT_GT(rendered, after + kFrameBytes)
      << "closing gave back " << (static_cast<double>(rendered) - static_cast<double>(after)) / (1 << 20)
      << " MiB";
  EXPECT_LT(after, before + kFrameBytes / 2)
      << "grew by " << (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20)
      << " MiB";
}

}  // namespace
