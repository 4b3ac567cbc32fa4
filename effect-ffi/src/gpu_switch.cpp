#include "gpu_switch.h"

#include <atomic>

namespace kinoro::ffi {
namespace {

// On when the engine is loaded; read once at the start of every render, without a lock.
std::atomic<bool> g_gpu_enabled{true};

}  // namespace

bool gpu_enabled() noexcept { return g_gpu_enabled.load(std::memory_order_relaxed); }

void set_gpu_enabled(bool on) noexcept { g_gpu_enabled.store(on, std::memory_order_relaxed); }

bool thread_has_gpu() noexcept { return false; }

}  // namespace kinoro::ffi
