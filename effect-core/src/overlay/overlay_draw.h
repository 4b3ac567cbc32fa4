#pragma once
// The on-screen display's font, layout and drawing. All positions and sizes are 64-bit
// so that no scale, margin or bracket value can overflow them; every drawing loop is
// limited to the frame before it starts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/overlay/overlay.h"

namespace kinoro::overlay {

// The whole display at a frame index, module amount and frame rate.
void render(ImageBuf& image, const OverlayParams& params, std::int64_t frame, float amount,
            float fps);

// --- font -----------------------------------------------------------------------------

// 5×7 glyphs for the codes 32 ('space') to 90 ('Z'): the lowest byte is 1 when the glyph
// exists; bytes 1 to 7 are its rows from the top, bit 4 the leftmost column.
inline constexpr std::size_t kGlyphCount = 59;
extern const std::array<std::uint64_t, kGlyphCount> FONT;

// The font entry of a code point, lower case folded to upper case; 0 when none.
std::uint64_t glyph(std::uint32_t code);
inline bool has_glyph(std::uint32_t code) { return (glyph(code) & 0xFFu) != 0; }

// One character of UTF-8 text and the bytes it came from.
struct CodePoint {
  std::uint32_t cp = 0;
  std::size_t begin = 0, end = 0;
};
// The character of UTF-8 text starting at byte i (< text.size()); a byte that starts no
// valid sequence gives U+FFFD and covers that byte alone.
CodePoint next_code_point(std::string_view text, std::size_t i);

// Calls f(code point) for each character in order while f returns true.
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = next_code_point(text, i);
    if (!f(c)) return;
    i = c.end;
  }
}

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// How many characters of the text the font draws.
std::int64_t glyph_count(std::string_view text);

// --- layout ---------------------------------------------------------------------------

// Sizes fixed for one call.
struct Layout {
  std::int64_t W = 0, H = 0;
  float L = 0.0f, S = 0.0f;
  std::int64_t u = 1;      // one font pixel, in frame pixels
  std::int64_t m = 2;      // margin
  std::int64_t inset = 2;  // margin plus the brackets' allowance
  float alpha = 0.0f;      // opacity of the display
  std::array<std::int64_t, 4> offset{};  // stack offset per corner
};

Layout make_layout(const OverlayParams& p, std::size_t width, std::size_t height, float amount);

struct Box {
  std::int64_t x = 0, y = 0;
};

// Places a block of bw × bh at the corner's current stack offset, then moves that offset
// on by `increment`.
Box place(Layout& lay, Corner corner, std::int64_t bw, std::int64_t bh, std::int64_t increment);

// Whether the REC mark shows at time t (seconds).
bool rec_visible(float t, float blink_hz);

// The running counter: hours, minutes, seconds and optionally the frame within the second.
std::string counter_text(float t, float fps, float start, bool with_frames);

// The date stamp's lines, top to bottom: time above date, either alone, or none.
std::vector<std::string_view> date_lines(const OverlayParams& p);

// --- drawing ---------------------------------------------------------------------------

// The whole display planned at a frame index, module amount and frame rate, for a frame
// of width × height.
Drawing plan(const OverlayParams& params, std::int64_t frame, float amount, float fps,
             std::size_t width, std::size_t height);

// Adds rectangles and text to a drawing.
struct Pen {
  Drawing& drawing;
  Rgb colour;
  float alpha = 0.0f;
  float shadow = 0.0f;

  // Adds a w × h rectangle whose top-left pixel is (x, y), its pixels outside the frame
  // left out; nothing when w < 1, h < 1 or alpha ≤ 0.0001.
  static void rect(Drawing& drawing, std::int64_t x, std::int64_t y, std::int64_t w,
                   std::int64_t h, Rgb colour, float alpha);
  // Text with its top-left corner at (x, y), one font pixel being u × u.
  void text(std::string_view text, std::int64_t x, std::int64_t y, std::int64_t u) const;
};

void draw_brackets(Drawing& drawing, const Layout& lay, const OverlayParams& p);
void draw_disc(Drawing& drawing, std::int64_t cx, std::int64_t cy, std::int64_t radius, Rgb colour,
               float alpha);
void draw_battery(const Pen& pen, const Layout& lay, std::int64_t x, std::int64_t y, float level);

}  // namespace kinoro::overlay
