// Float frames lent to renders on the copy path. A render borrows one frame for its
// duration and gives it back; the pool keeps frames given back for the next renders, up
// to a byte budget for the whole process, so the memory held between renders does not
// grow with the number of host threads. Frames are mapped from the system directly, so a
// frame the pool lets go returns its memory at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace obvara {

class FramePool {
 public:
  // Spare frames are kept while their bytes stay within `keep_bytes`; one spare is kept
  // whatever its size, so a single host thread never maps a frame twice.
  explicit FramePool(std::size_t keep_bytes);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // One mapping of whole pages.
  struct Mapping {
    void* address = nullptr;
    std::size_t bytes = 0;
  };

  // A borrowed frame, given back when it goes out of scope.
  class Frame {
   public:
    Frame() = default;
    Frame(Frame&& other) noexcept;
    Frame& operator=(Frame&& other) noexcept;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame();

    // nullptr when no memory could be had.
    float* data() const { return static_cast<float*>(mapping_.address); }

   private:
    friend class FramePool;
    Frame(FramePool* pool, Mapping mapping) : pool_(pool), mapping_(mapping) {}
    FramePool* pool_ = nullptr;
    Mapping mapping_;
  };

  // A frame of at least `floats` floats: the smallest spare that holds them, else a new
  // one. Its contents are whatever the last borrower left. An empty frame when the size
  // overflows or the system has no memory to map.
  Frame borrow(std::size_t floats);

  // What the pool keeps between renders.
  std::size_t spare_bytes() const;
  std::size_t spare_count() const;

 private:
  void give_back(Mapping mapping) noexcept;

  const std::size_t keep_bytes_;
  mutable std::mutex lock_;
  std::vector<Mapping> spares_;  // guarded by lock_
  std::size_t spare_bytes_ = 0;  // guarded by lock_
};

// The process's pool of copy-path frames: spares up to 128 MiB (three 1080p float frames,
// one 2160p frame).
FramePool& frame_pool();

}  // namespace obvara
