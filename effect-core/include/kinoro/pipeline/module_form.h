#pragma once
// What a step of a render needs of the picture, and a module's work in that form. Every
// module declares its form beside its entry (`form_of(params, call, width, height)`); the
// render reads it to choose how the module runs: on bands of rows, on the whole frame
// handing bands on as it finishes them (Handoff), or on the whole frame.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_call.h"

namespace kinoro {

class Handoff;

// The form of the picture a module needs, from the least to the most (the render's own
// steps say how a read of 8-bit samples takes them instead: ByteRead, in the plan).
enum class Form : std::uint8_t {
  rows,    // rows alone: any band of rows worked on its own gives what the whole frame gives
  stream,  // the whole frame, handing each band on once its rows are finished
  frame,   // the whole frame
};

// A module's work on rows y0..y1 − 1 of a frame, held one after another at `rows` (row
// y0 first).
using RowsWork = std::function<void(float* rows, std::size_t y0, std::size_t y1)>;

// Columns x0..x1 − 1 of a frame; none when x1 <= x0.
struct ColumnSpan {
  std::size_t x0 = 0, x1 = 0;

  bool empty() const { return x1 <= x0; }
  // The least span holding both.
  ColumnSpan joined(ColumnSpan other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {x0 < other.x0 ? x0 : other.x0, x1 > other.x1 ? x1 : other.x1};
  }
};

// The columns a module's work on rows y0..y1 − 1 reads or writes: outside them it leaves
// every sample as it is and reads none (an empty span: it leaves the rows as they are).
using RowsReach = std::function<ColumnSpan(std::size_t y0, std::size_t y1)>;

// A module's work at one call on a frame of a given size, in its form.
struct ModuleForm {
  Form form = Form::frame;
  // Form::rows: the work on any band of rows; empty where the module changes nothing at
  // this call.
  RowsWork rows;
  // Form::stream: the module's entry on the whole frame, handing the bands of `handoff`
  // on as it finishes their rows (none where it changes nothing).
  std::function<void(ImageBuf& image, Handoff& handoff)> stream;
  // Form::rows, where the module can tell: the columns its work reaches on a band of
  // rows. A render that can produce the rest of a band without the work (from bytes
  // to bytes) works only on these columns.
  RowsReach reach;
};

// The form of a module that streams: its entry `apply(image, params, call, &handoff)`,
// the one for the type of `params`. `params` must outlive the form.
template <class Params>
ModuleForm stream_form(const Params& params, const ModuleCall& call) {
  ModuleForm form;
  form.form = Form::stream;
  form.stream = [&params, call](ImageBuf& image, Handoff& handoff) {
    apply(image, params, call, &handoff);
  };
  return form;
}

}  // namespace kinoro
