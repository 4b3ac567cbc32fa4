#pragma once
// The process-wide GPU switch and the calling thread's GPU context.

namespace kinoro::gpu {
class Gpu;
}

namespace kinoro::ffi {

bool gpu_enabled() noexcept;
void set_gpu_enabled(bool on) noexcept;
// The calling thread's GPU context when the switch is on, made on the thread's first
// such call; nullptr when the switch is off or the thread has no GPU (for good).
gpu::Gpu* thread_gpu_if_enabled() noexcept;

}  // namespace kinoro::ffi
