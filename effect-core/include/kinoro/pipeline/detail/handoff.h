#pragma once
// How a stream module gives the render the rows it has finished. The render cuts the
// frame into bands of rows and gives the module a hand-off; the module hands each band
// on once it is done with the band's rows, and the render's work on the band (the
// modules after the stream, then the sink) runs there and then on the module's worker,
// while the rows are still in the cache and other workers still finish other rows.
// Every band the module leaves, the render hands on after the module returns: a module
// says when a band is ready, never has to make sure that every band goes.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kinoro/image/image_buf.h"

namespace kinoro {

class Handoff {
 public:
  // The bands of `rows` rows of `image` (band b: rows b × rows up to the next band's
  // first, the last band ending at the frame's last row). Handing band b on calls
  // `work(first, y0, y1)` with the band's first row (its rows follow one another) and its
  // row range; `work` must outlive the hand-off, may change the band's rows, must touch
  // nothing that another band's call touches, and starts no work on the pool (a band may
  // be handed on from a job that other jobs wait for).
  template <class F>
  Handoff(ImageBuf& image, std::size_t rows, const F& work)
      : Handoff(image, rows,
                [](const void* f, float* first, std::size_t y0, std::size_t y1) {
                  (*static_cast<const F*>(f))(first, y0, y1);
                },
                &work) {}
  // The hand-off keeps the work's address: a temporary would be gone before any band.
  template <class F>
  Handoff(ImageBuf& image, std::size_t rows, const F&& work) = delete;
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  std::size_t band_rows() const { return rows_; }
  std::size_t bands() const { return count_; }

  // Band b's rows are final: the module neither reads nor writes them again. The first
  // call for the band runs the render's work on it on the calling thread; a later one
  // does nothing. Safe from any worker.
  void hand_on(std::size_t b) {
    if (handed_[b].fetch_add(1, std::memory_order_relaxed) == 0) {
      work_(work_ctx_, data_ + b * rows_ * width_ * 4, b * rows_,
            std::min(height_, (b + 1) * rows_));
    }
  }

  // The rule for a module that finishes its rows in parts of `part` rows (part k: rows
  // k × part up to the next part's first), the parts in any order from the pool: each
  // band is handed on by the call that finishes the last part holding its rows. Set once,
  // before any part is done.
  void in_parts(std::size_t part) {
    part_ = part;
    if (part == 0) return;
    for (std::size_t b = 0; b < count_; ++b) {
      const std::size_t last = std::min(height_, (b + 1) * rows_) - 1;
      waiting_[b].fetch_add(last / part - b * rows_ / part + 1, std::memory_order_relaxed);
    }
  }
  // Part k's rows are final: hands on each band that waited for it last.
  void part_done(std::size_t k) {
    if (part_ == 0) return;
    const std::size_t y0 = k * part_;
    const std::size_t y1 = std::min(height_, y0 + part_);
    for (std::size_t b = y0 / rows_; b < count_ && b * rows_ < y1; ++b) {
      if (waiting_[b].fetch_sub(1, std::memory_order_acq_rel) == 1) hand_on(b);
    }
  }
  // Band b waits for more than its parts: the parts' rule never hands it on, and the
  // module hands it on itself once the band's rows are final. Before any part is done.
  void hold(std::size_t b) { waiting_[b].fetch_add(1, std::memory_order_relaxed); }

  // How many times the module handed band b on (by the parts' rule or by hand_on): 0
  // where the render hands it on after the module. Once the module has returned.
  std::size_t times_handed(std::size_t b) const {
    return handed_[b].load(std::memory_order_relaxed);
  }

 private:
  using Work = void (*)(const void* ctx, float* first, std::size_t y0, std::size_t y1);
  Handoff(ImageBuf& image, std::size_t rows, Work work, const void* ctx)
      : data_(image.data.data()),
        width_(image.width),
        height_(image.height),
        rows_(std::max<std::size_t>(rows, 1)),
        count_((height_ + rows_ - 1) / rows_),
        handed_(new std::atomic<std::uint32_t>[count_]()),
        waiting_(new std::atomic<std::size_t>[count_]()),
        work_(work),
        work_ctx_(ctx) {}

  float* data_;
  std::size_t width_, height_, rows_, count_;
  std::size_t part_ = 0;
  std::unique_ptr<std::atomic<std::uint32_t>[]> handed_;   // hand-ons of each band
  std::unique_ptr<std::atomic<std::size_t>[]> waiting_;    // parts each band waits for
  Work work_;
  const void* work_ctx_;
};

}  // namespace kinoro
