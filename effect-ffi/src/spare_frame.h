#pragma once
// One spare frame's sample storage kept between frame calls, so that a stream of frames
// of one size is rendered in memory that is already mapped instead of faulting in a
// fresh frame every time. It is taken and given back with atomic exchanges (no lock);
// at most one spare is kept for the whole process.

#include <vector>

namespace kinoro::ffi {

// The spare storage (emptied of meaning: callers resize and overwrite it), or an empty
// vector when there is none.
std::vector<float> take_spare_samples() noexcept;
// Keeps the storage as the spare, releasing any spare already kept.
void give_back_samples(std::vector<float>&& samples) noexcept;

}  // namespace kinoro::ffi
