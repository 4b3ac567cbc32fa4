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
#include <vector>

#include "kinoro/common/detail/check.h"
#include "kinoro/common/detail/spin_until.h"
#include "kinoro/common/pool.h"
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
  // does nothing. Safe from any worker. The caller must already see the band's final
  // rows: every write to them happens before the call, on the calling thread or ordered
  // before it (by a join of the pool, or by an acquire of what the writer released, as
  // part_done and release_held do); the hand-on itself orders nothing.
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
  // Part k's rows are final: hands on each band that waited for it last (within
  // parts_then_bands, the band is ready, and a worker the parts leave idle takes it).
  void part_done(std::size_t k) {
    if (part_ == 0) return;
    const std::size_t y0 = k * part_;
    const std::size_t y1 = std::min(height_, y0 + part_);
    for (std::size_t b = y0 / rows_; b < count_ && b * rows_ < y1; ++b) {
      if (waiting_[b].fetch_sub(1, std::memory_order_acq_rel) == 1 && !pulled_) hand_on(b);
    }
  }
  // Band b waits for more than its parts: the parts' rule never hands it on, and the
  // module hands it on itself once the band's rows are final. Before any part is done.
  void hold(std::size_t b) {
    waiting_[b].fetch_add(1, std::memory_order_relaxed);
    held_.push_back(b);
  }

  // Runs parts 0..parts − 1 (`part(k)`, which calls part_done(k) once the part's rows are
  // final) with the parts first: each worker takes the next part and, once none is left,
  // the next band as soon as its parts are done, so that the parts, which the last of the
  // frame's work waits for, are never held up by bands while a worker the last parts
  // leave idle still has bands to go on with. The held bands go once the module calls
  // release_held(), which it must do from a part when it holds any: each gets
  // `finish(b)`, its rows' last writing, then is handed on; a worker takes them before
  // the other bands. Needs the parts' rule
  // (in_parts). A part may wait only for parts already taken, and neither a part nor
  // `finish` starts work on the pool.
  template <class Part, class Finish>
  void parts_then_bands(std::size_t parts, const Part& part, const Finish& finish) {
    // Without the parts' rule no band waits for a part: every band would go at once.
    KINORO_CHECK(part_ != 0, "in_parts before parts_then_bands");
    pulled_ = true;
    std::atomic<std::size_t> next_part{0}, next_band{0}, next_held{0};
    std::sort(held_.begin(), held_.end());
    const auto take_held = [&] {
      const std::size_t k = next_held.fetch_add(1, std::memory_order_relaxed);
      if (k >= held_.size()) return false;
      finish(held_[k]);
      hand_on(held_[k]);
      return true;
    };
    pool::each_worker([&](const std::atomic<bool>& stop) {
      for (std::size_t k; (k = next_part.fetch_add(1, std::memory_order_relaxed)) < parts;) {
        if (stop.load(std::memory_order_relaxed)) return;
        part(k);
      }
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) return;
        if (released_.load(std::memory_order_acquire) && take_held()) continue;
        const std::size_t b = next_band.fetch_add(1, std::memory_order_relaxed);
        if (b >= count_) break;
        if (std::binary_search(held_.begin(), held_.end(), b)) continue;
        // Its parts are all taken: the wait is for the last of them to finish.
        const auto ready = [&] { return waiting_[b].load(std::memory_order_acquire) == 0; };
        if (!pool::spin_until(ready, stop)) return;
        hand_on(b);
      }
      if (held_.empty()) return;
      const auto released = [&] { return released_.load(std::memory_order_acquire); };
      if (!pool::spin_until(released, stop)) return;
      while (!stop.load(std::memory_order_relaxed) && take_held()) {
      }
    });
  }
  // The held bands may be finished and handed on (within parts_then_bands). Only once
  // their parts are done: each then waits for its hold alone, and a worker takes it at
  // once.
  void release_held() {
    for ([[maybe_unused]] const std::size_t b : held_) {
      KINORO_CHECK(waiting_[b].load(std::memory_order_acquire) == 1,
                   "release_held once the held bands' parts are done");
    }
    released_.store(true, std::memory_order_release);
  }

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
  bool pulled_ = false;  // within parts_then_bands: bands wait for a worker to take them
  std::vector<std::size_t> held_;
  std::atomic<bool> released_{false};
  std::unique_ptr<std::atomic<std::uint32_t>[]> handed_;   // hand-ons of each band
  std::unique_ptr<std::atomic<std::size_t>[]> waiting_;    // parts each band waits for
  Work work_;
  const void* work_ctx_;
};

}  // namespace kinoro
