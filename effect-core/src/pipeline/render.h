#pragma once
// The render of a plan on a working picture: its steps in order from a given one, the
// row tail band by band with every row handed to a sink where one is given, the master
// blend, then the events. The routes of an 8-bit frame end here.

#include <cstddef>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/pipeline/row_sink.h"
#include "plan.h"

namespace kinoro::pipeline {

// The render of `plan` on `source` from step `first` on (0, or the byte prefix on a
// picture read through the byte steps), every row of the result handed to `sink`: where
// the last modules work on rows alone, from inside them, band by band with the rows still
// in the cache; else in one pass over the result at the end. Returns the result too.
ImageBuf render_planned(ImageBuf&& source, const Plan& plan, std::size_t first,
                        const RowSink& sink);
// The render of `plan` on `source` with the steps `device` runs on it (render_at with a
// device), every row of the result handed to `sink` (when given) once it is done.
ImageBuf render_planned(const ImageBuf& source, const Plan& plan, Accelerator& device,
                        const RowSink* sink);

}  // namespace kinoro::pipeline
