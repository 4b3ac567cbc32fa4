// The overlay module's entry: brackets, REC mark, counter, date stamp, battery and label,
// in that order, each stacked away from its corner.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "kinoro/overlay/overlay.h"

#include "kinoro/common/at_rest.h"
#include "kinoro/common/numerics.h"
#include "overlay_draw.h"

namespace kinoro::overlay {
namespace {

// Elements are drawn only above this strength; the neutrality test uses a lower one.
constexpr float kShown = 0.001f;

// The disc keeps this red whatever the tint is; the "REC" letters beside it take the pen's tint.
constexpr Rgb kRecRed{0.9f, 0.12f, 0.1f};

// Width of a text of n glyphs: six font pixels each, the last one's gap included.
std::int64_t text_width(std::int64_t u, std::int64_t glyphs) { return 6 * u * glyphs; }

}  // namespace

// Only lists shapes and touches no pixels. Drawing::draw blends them in list order, so an element
// added later lies over an earlier one where they overlap.
Drawing plan(const OverlayParams& recipe_params, std::int64_t frame, float amount, float fps,
             std::size_t width, std::size_t height) {
  // Finite, and the tint bounded: huge samples would overflow the modules after it.
  OverlayParams p = recipe::fields::finite(recipe_params);
  for (float& c : p.tint) c = recipe::fields::bounded_colour(c);
  Drawing drawing;
  drawing.W = static_cast<std::int64_t>(width);
  drawing.H = static_cast<std::int64_t>(height);
  // W and H are already set here, so an early return still gives a Drawing of the right size, just
  // with no shapes.
  if (at_rest::amount_at_rest(amount) || p.is_neutral()) return drawing;
  if (width == 0 || height == 0) return drawing;
  Layout lay = make_layout(p, width, height, amount);
  const std::int64_t u = lay.u;
  const Pen pen{drawing, Rgb{p.tint[0], p.tint[1], p.tint[2]}, lay.alpha, p.shadow};
  const float t = static_cast<float>(frame) / fps;

  if (p.brackets > kShown) {
    const std::int64_t tb = num::to_i32(std::max(static_cast<float>(u) * 0.55f, 1.0f));
    // The inset has to grow before the first place call, so that the elements clear the bracket
    // arms; tb repeats the thickness formula in draw_brackets and must stay equal to it.
    lay.inset = lay.m + std::max<std::int64_t>(u / 2, 2) + tb;
    draw_brackets(drawing, lay, p);
  }

  if (p.rec > kShown && rec_visible(t, p.recBlinkHz)) {
    const std::int64_t R = num::to_i32(std::max(static_cast<float>(u) * 2.2f, 2.0f));
    // Disc diameter 2R, a gap of 2u, then three glyphs of 6u each; the text below starts at the
    // matching offset 2R + 2u.
    const std::int64_t bw = 2 * (R + u) + 18 * u;
    const std::int64_t bh = std::max(2 * R, 7 * u);
    const Box b = place(lay, p.recCorner, bw, bh, bh + 3 * u);
    const std::int64_t cy = b.y + bh / 2;
    draw_disc(drawing, b.x + R, cy, R, kRecRed, lay.alpha * p.rec);
    // Centres the 7u high letters on the disc: with u = 3 they start 10 rows above cy and end 10
    // below.
    pen.text("REC", b.x + 2 * R + 2 * u, cy - 7 * u / 2, u);
  }

  if (p.counter > kShown) {
    const std::string text = counter_text(t, fps, p.counterStart, p.counterFrames);
    const Box b = place(lay, p.counterCorner, text_width(u, glyph_count(text)), 7 * u, 10 * u);
    pen.text(text, b.x, b.y, u);
  }

  if (p.datestamp > kShown) {
    const std::vector<std::string_view> lines = date_lines(p);
    // max_element below is dereferenced, so the list must not be empty.
    if (!lines.empty()) {
      const auto count = static_cast<std::int64_t>(lines.size());
      std::vector<std::int64_t> widths;
      for (std::string_view line : lines) widths.push_back(text_width(u, glyph_count(line)));
      const std::int64_t bw = *std::max_element(widths.begin(), widths.end());
      // Seven rows of u per line and 2u between lines, which gives the 9u pitch used below. Two
      // lines at u = 3 take 48 rows: the second starts at 27 and is 21 high.
      const std::int64_t bh = 7 * u * count + 2 * u * (count - 1);
      const Box b = place(lay, p.datestampCorner, bw, bh, bh + 2 * u);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Shorter lines shift right by the width they lack, so all lines end at the same column.
        pen.text(lines[i], b.x + bw - widths[i], b.y + 9 * u * static_cast<std::int64_t>(i), u);
      }
    }
  }

  if (p.battery > kShown) {
    // The 14u body plus the 2u terminal that draw_battery adds on its right.
    const Box b = place(lay, p.batteryCorner, 16 * u, 7 * u, 10 * u);
    // The clamp keeps the fill within the gauge, since its width is level times the inner width.
    draw_battery(pen, lay, b.x, b.y, num::clamp(p.batteryLevel, 0.0f, 1.0f));
  }

  // The label has no strength of its own: any text left after trimming is drawn.
  const std::string_view label = trim_white_space(p.label);
  if (!label.empty()) {
    const Box b = place(lay, p.labelCorner, text_width(u, glyph_count(label)), 7 * u, 0);
    pen.text(label, b.x, b.y, u);
  }
  return drawing;
}

void render(ImageBuf& image, const OverlayParams& p, std::int64_t frame, float amount, float fps) {
  plan(p, frame, amount, fps, image.width, image.height).draw(image);
}

Drawing plan(const OverlayParams& params, const ModuleCall& call, std::size_t width,
             std::size_t height) {
  return plan(params, call.frame_index, call.amount, call.fps, width, height);
}

void apply(ImageBuf& image, const OverlayParams& params, const ModuleCall& call) {
  render(image, params, call.frame_index, call.amount, call.fps);
}

ModuleForm form_of(const OverlayParams& params, const ModuleCall& call, std::size_t width,
                   std::size_t height) {
  // Planned once; both callbacks share ownership of the constant drawing, so it lives as long as
  // either of them.
  auto drawing = std::make_shared<const Drawing>(plan(params, call, width, height));
  // The rows pointer is the start of row y0, not of the frame, as draw subtracts y0 from each row
  // index.
  return {Form::rows,
          [drawing](float* rows, std::size_t y0, std::size_t y1) { drawing->draw(rows, y0, y1); },
          {},
          [drawing](std::size_t y0, std::size_t y1) { return drawing->reach(y0, y1); }};
}

}  // namespace kinoro::overlay
