#include "spare_frame.h"

#include <atomic>
#include <new>
#include <utility>

namespace kinoro::ffi {
namespace {

std::atomic<std::vector<float>*> g_spare{nullptr};

}  // namespace

std::vector<float> take_spare_samples() noexcept {
  std::vector<float>* spare = g_spare.exchange(nullptr, std::memory_order_acq_rel);
  if (spare == nullptr) return {};
  std::vector<float> samples = std::move(*spare);
  delete spare;
  return samples;
}

void give_back_samples(std::vector<float>&& samples) noexcept {
  if (samples.capacity() == 0) return;
  auto* kept = new (std::nothrow) std::vector<float>(std::move(samples));
  if (kept == nullptr) return;
  delete g_spare.exchange(kept, std::memory_order_acq_rel);
}

}  // namespace kinoro::ffi
