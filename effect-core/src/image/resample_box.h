#pragma once
// The area-average reduction of a picture, made by a plan worked out once for the two
// sizes: what the box resize and the resample through a coarser grid share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/image/image_buf.h"

namespace kinoro::resample {

// Where each output pixel of a reduction reads along one axis: its first source pixel
// and how many, for n_out output pixels over n_in source pixels.
struct Span {
  std::size_t first;
  std::size_t count;
};

// Where a lane form reads column t of an output pixel's span, for t below the widest
// span: the sample offset of the pixel in a row, and whether it belongs to the span
// (keep all bits set) or lies past it (keep 0; the offset then repeats the span's last
// pixel, so that every read stays in the row and no branch depends on the span).
struct Tap {
  std::size_t at;
  std::int32_t keep;
};

// The area average of the pixels of `src` that fall in each pixel of `out`: each channel
// summed in double precision, row by row and within a row from left to right. The spans
// of the columns and rows, the columns' taps and the weights are worked out once, in a
// plan for the two sizes (ReductionPlan); row(j) makes output row j. The spans of the
// rows take only a few different lengths, so the weights of every output pixel are kept
// once per length (four times, one per channel, so that the lanes load them whole).

struct ReductionPlan {
  ReductionPlan(std::size_t width, std::size_t height, std::size_t out_w, std::size_t out_h);

  std::size_t nw;
  std::vector<Span> cols;
  std::vector<Span> rows;
  std::size_t widest = 0;
  lanes::Path path;
  std::vector<Tap> taps;
  std::vector<std::size_t> lengths;  // the different lengths of the rows' spans
  std::vector<double> weights;       // per length, each output pixel's inverse_count, 4 times
};

// Sums carried from one call to the next while an output row's span of source rows is
// added a few rows at a time: a call starts from `sums` unless it adds the span's first
// rows, and leaves its sums there unless it adds the span's last rows, whose call scales
// them into the output row. `sums` holds 4 doubles per output pixel; a double kept in
// memory between calls is the double the one call over the whole span would hold, so the
// output is the same to the bit. Without `sums` a call adds the whole span.
struct Carry {
  double* sums = nullptr;
  bool first = true;
  bool last = true;
};

// The reduction of `src` into `out` by a plan made for their sizes.
class Reduction {
 public:
  Reduction(const ImageBuf& src, ImageBuf& out, const ReductionPlan& plan)
      : data_(src.data.data()), width_(src.width), samples_(out.data.data()), plan_(plan) {}

  // The source rows output row j averages.
  const Span& rows_of(std::size_t j) const { return plan_.rows[j]; }

  void row(std::size_t j) const { row_into(j, samples_ + j * plan_.nw * 4); }

  // Output row j written to `o` (nw × 4 floats) rather than to its place in the output.
  void row_into(std::size_t j, float* o) const;

 private:
  const float* data_;
  std::size_t width_;
  float* samples_;
  const ReductionPlan& plan_;
};

// The reduction of `src` into `out`, its rows on the pool.
void box_into(const ImageBuf& src, ImageBuf& out);

// A picture given one row at a time: fn(ctx, y, samples) writes row y (width × 4 samples).
// Called from the pool, rows in any order, the same row possibly more than once.
struct RowSource {
  void (*fn)(const void* ctx, std::size_t y, float* samples) = nullptr;
  const void* ctx = nullptr;
};

// What box_into gives for a width × height picture that `source` gives row by row, its
// output rows on the pool: each job holds one source row and the sums of its output row,
// never the whole picture.
void box_rows_into(std::size_t width, std::size_t height, const RowSource& source, ImageBuf& out);

// The size downscale_to_fit reduces a width × height picture to, its longer side
// max_side; nothing when the picture already fits or max_side is 0.
std::optional<std::pair<std::size_t, std::size_t>> fit_size(std::size_t width, std::size_t height,
                                                            std::size_t max_side);

}  // namespace kinoro::resample
