#pragma once
// The process-wide GPU switch and the calling thread's GPU context.

namespace kinoro::ffi {

bool gpu_enabled() noexcept;
void set_gpu_enabled(bool on) noexcept;
// Whether the calling thread can render on the GPU: the switch is on and the thread has
// a device context. No GPU back end is built into this engine yet, so no thread ever has
// one and every render takes the CPU pipeline.
bool thread_has_gpu() noexcept;

}  // namespace kinoro::ffi
