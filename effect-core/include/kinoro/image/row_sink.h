#pragma once
// A caller's pass over the rows of a finished picture, handed each row right after the
// last step that writes it, while the row is still in the cache.

#include <atomic>
#include <cstddef>
#include <memory>

namespace kinoro {

struct RowSink {
  // Called once per row from the worker pool, rows in any order: the row's width × 4
  // samples and its index. Must touch nothing that another row's call touches.
  void (*fn)(const void* ctx, const float* row, std::size_t y) = nullptr;
  const void* ctx = nullptr;

  void operator()(const float* row, std::size_t y) const { fn(ctx, row, y); }

  // A sink calling `f(row, y)`; `f` must outlive the sink.
  template <class F>
  static RowSink of(const F& f) {
    return {[](const void* c, const float* row, std::size_t y) {
              (*static_cast<const F*>(c))(row, y);
            },
            &f};
  }
};

// A pass that follows a step on bands of its finished rows: band b is rows
// b × rows .. (b + 1) × rows − 1 (the last band ends at the frame's height), handed over
// once the step has written them and before it is done with the rest, so the pass can
// fill the workers the step leaves idle.
struct RowBands {
  // Called once per band from the worker pool, bands in any order: the band's first row
  // (its rows follow one another) and its row range. May change the band's rows and must
  // touch nothing that another band's call touches. Starts no work on the pool: the step
  // may run it in a job that other jobs wait for.
  void (*fn)(const void* ctx, float* rows, std::size_t y0, std::size_t y1) = nullptr;
  const void* ctx = nullptr;
  std::size_t rows = 16;

  void operator()(float* first, std::size_t y0, std::size_t y1) const { fn(ctx, first, y0, y1); }

  // Bands calling `f(rows, y0, y1)`; `f` must outlive them.
  template <class F>
  static RowBands of(const F& f, std::size_t rows) {
    return {[](const void* c, float* first, std::size_t y0, std::size_t y1) {
              (*static_cast<const F*>(c))(first, y0, y1);
            },
            &f, rows};
  }
};

// The bands of `then` over a frame (`height` rows of `width` RGBA pixels at `data`) whose
// step finishes its rows in parts of `part` rows (part k: rows k × part up to the next
// part), the parts in any order from the worker pool: each band is handed on by the call
// that finishes the last part holding its rows, while they are still in the cache. Does
// nothing without `then`.
class BandsAfterParts {
 public:
  BandsAfterParts(const RowBands* then, float* data, std::size_t width, std::size_t height,
                  std::size_t part);
  // Part k's rows are finished: hands on each band that waited for it last.
  void part_done(std::size_t k);

 private:
  const RowBands* then_;
  float* data_;
  std::size_t width_, height_, part_, count_ = 0;
  std::unique_ptr<std::atomic<std::size_t>[]> waiting_;
};

// Every band of `then` over a whole frame (`height` rows of `width` RGBA pixels at `data`),
// the bands shared among the pool's workers: how a step that could not hand its bands on
// as it finished them hands them on after.
void hand_on_after(float* data, std::size_t width, std::size_t height, const RowBands& then);

}  // namespace kinoro
