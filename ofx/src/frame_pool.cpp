/*
 * Lends page-mapped float buffers and takes them back through the Frame destructor or move
 * assignment. Borrowing removes a mapping from the spares, so a mapping belongs either to one
 * Frame or to the pool. The spare list and its byte total change together under one lock. Each
 * Frame keeps a plain pointer to its pool, so the pool must outlive its frames.
 */
#include "frame_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace obvara {
namespace {

constexpr std::size_t kKeepBytes = std::size_t{128} << 20;

FramePool::Mapping map_pages(std::size_t floats) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t bytes = 0;
  if (floats == 0 || __builtin_mul_overflow(floats, sizeof(float), &bytes) ||
      __builtin_add_overflow(bytes, page - 1, &bytes)) {
    return {};
  }
  // Rounds up to whole pages: with 4096-byte pages, 1000 floats are 4000 bytes, become 8095 above
  // and 4096 here.
  bytes -= bytes % page;
  void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return {};
  return {address, bytes};
}

void unmap(const FramePool::Mapping& mapping) {
  if (mapping.address != nullptr) munmap(mapping.address, mapping.bytes);
}

}  // namespace

FramePool::FramePool(std::size_t keep_bytes) : keep_bytes_(keep_bytes) {}

FramePool::~FramePool() {
  for (const Mapping& m : spares_) unmap(m);
}

// The source loses its pool pointer, so only the new owner gives the mapping back.
FramePool::Frame::Frame(Frame&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), mapping_(std::exchange(other.mapping_, {})) {}

FramePool::Frame& FramePool::Frame::operator=(Frame&& other) noexcept {
  // Without this check a self-move would put the mapping among the spares while the frame still
  // used it.
  if (this != &other) {
    if (pool_ != nullptr) pool_->give_back(mapping_);
    pool_ = std::exchange(other.pool_, nullptr);
    mapping_ = std::exchange(other.mapping_, {});
  }
  return *this;
}

FramePool::Frame::~Frame() {
  if (pool_ != nullptr) pool_->give_back(mapping_);
}

FramePool::Frame FramePool::borrow(std::size_t floats) {
  std::size_t bytes = 0;
  // A wrapped size would look small and match a spare that is too short.
  if (__builtin_mul_overflow(floats, sizeof(float), &bytes)) return {};
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto best = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      if (it->bytes >= bytes && (best == spares_.end() || it->bytes < best->bytes)) best = it;
    }
    if (best != spares_.end()) {
      const Mapping found = *best;
      spares_.erase(best);
      spare_bytes_ -= found.bytes;
      return Frame(this, found);
    }
  }
  // Mapped outside the lock, so other threads need not wait for the system call.
  const Mapping fresh = map_pages(floats);
  if (fresh.address == nullptr) return {};
  return Frame(this, fresh);
}

void FramePool::give_back(Mapping mapping) noexcept {
  if (mapping.address == nullptr) return;
  std::lock_guard<std::mutex> hold(lock_);
  // push_back may throw, and this function is noexcept because destructors call it.
  try {
    spares_.push_back(mapping);
  } catch (...) {  // no room to note it: let it go
    unmap(mapping);
    return;
  }
  spare_bytes_ += mapping.bytes;
  // Over the budget the smallest spares go first: they hold the smallest frames.
  while (spare_bytes_ > keep_bytes_ && spares_.size() > 1) {
    const auto smallest =
        std::min_element(spares_.begin(), spares_.end(),
                         [](const Mapping& a, const Mapping& b) { return a.bytes < b.bytes; });
    spare_bytes_ -= smallest->bytes;
    unmap(*smallest);
    spares_.erase(smallest);
  }
}

std::size_t FramePool::spare_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return spare_bytes_;
}

std::size_t FramePool::spare_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return spares_.size();
}

FramePool& frame_pool() {
  // Built on the first call; C++ makes that initialisation happen once even when threads race.
  static FramePool pool(kKeepBytes);
  return pool;
}

}  // namespace obvara
