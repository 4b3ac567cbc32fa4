#pragma once
// Where a render puts the rows of its result: each row handed over right after the last
// step that writes it, while the row is still in the cache.

#include <cstddef>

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

}  // namespace kinoro
