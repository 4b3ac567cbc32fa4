#pragma once
// The overlay module's entry, and the display it draws as a list of shapes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"
#include "kinoro/overlay/overlay_params.h"

namespace kinoro::overlay {

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

// The display as a list of shapes in drawing order, each already limited to the frame;
// drawing them blends each covered pixel toward the shape's colour. Planning the list once
// lets any band of rows be drawn on its own with the same result.
struct Drawing {
  struct Shape {
    bool disc = false;
    Rgb colour;
    float alpha = 0.0f;
    // A rectangle: columns x0..x1 − 1 of rows y0..y1 − 1. A disc: offsets x0..x1 and
    // y0..y1 (inclusive) around (cx, cy) within radius² r2, so rows cy + y0 .. cy + y1.
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int64_t cx = 0, cy = 0;
    __int128 r2 = 0;
  };
  std::int64_t W = 0, H = 0;
  std::vector<Shape> shapes;

  // Draws the shapes' part in rows y0..y1 − 1 of the frame, held at `rows` (row y0 first,
  // W pixels each).
  void draw(float* rows, std::size_t y0, std::size_t y1) const;
  // The columns draw reads or writes in rows y0..y1 − 1: those of the shapes with a
  // part there, within the frame.
  ColumnSpan reach(std::size_t y0, std::size_t y1) const;
  // Draws every shape into a picture of the frame's size.
  void draw(ImageBuf& image) const { draw(image.data.data(), 0, static_cast<std::size_t>(H)); }
};

// The module's display for a call on a frame of width × height: nothing to draw when
// call.amount is at most 1e-6 or the parameters are neutral.
Drawing plan(const OverlayParams& params, const ModuleCall& call, std::size_t width,
             std::size_t height);

// Renders the module onto the working frame in place, at call.amount (> 1e-6).
void apply(ImageBuf& image, const OverlayParams& params, const ModuleCall& call);
// The module's form at this call: rows alone, the display's Drawing on any band.
ModuleForm form_of(const OverlayParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height);

}  // namespace kinoro::overlay
