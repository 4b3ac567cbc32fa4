#include "gpu_switch.h"

#include <atomic>

#include "kinoro/gpu/gpu.h"

namespace kinoro::ffi {
namespace {

// On when the engine is loaded; read once at the start of every render, without a lock.
std::atomic<bool> g_gpu_enabled{true};

}  // namespace

bool gpu_enabled() noexcept { return g_gpu_enabled.load(std::memory_order_relaxed); }

void set_gpu_enabled(bool on) noexcept { g_gpu_enabled.store(on, std::memory_order_relaxed); }

gpu::Gpu* thread_gpu_if_enabled() noexcept {
  // With the switch off the thread's context is neither made nor released.
  if (!gpu_enabled()) return nullptr;
  return gpu::thread_gpu();
}

}  // namespace kinoro::ffi
