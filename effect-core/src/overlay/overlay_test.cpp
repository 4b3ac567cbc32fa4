#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "overlay_draw.h"

namespace kinoro::overlay {
namespace {

ImageBuf black(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t i = 3; i < img.data.size(); i += 4) img.data[i] = 0.5f;
  return img;
}

// An empty drawing for a frame of the picture's size.
Drawing drawing_for(const ImageBuf& img) {
  Drawing d;
  d.W = static_cast<std::int64_t>(img.width);
  d.H = static_cast<std::int64_t>(img.height);
  return d;
}

// Pixels whose red channel is lit, as a picture of '#' and '.', one string per row.
std::vector<std::string> lit(const ImageBuf& img, float above = 0.5f) {
  std::vector<std::string> rows;
  for (std::size_t y = 0; y < img.height; ++y) {
    std::string row;
    for (std::size_t x = 0; x < img.width; ++x) row += img.data[img.pixel_index(x, y)] > above ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(OverlayFont, GlyphTable) {
  int existing = 0;
  for (std::uint64_t g : FONT) existing += (g & 0xFF) == 1;
  EXPECT_EQ(existing, 42);
  for (char c : std::string("!\"#$%&'()*,;<=>?@")) EXPECT_EQ(glyph(static_cast<unsigned char>(c)), 0u) << c;
  EXPECT_EQ(glyph('A'), 0x1111111F11110E01ull);
  EXPECT_EQ(glyph('0'), 0x0E11191513110E01ull);
  EXPECT_EQ(glyph(' '), 1u);
  EXPECT_EQ(glyph('a'), glyph('A'));
  EXPECT_EQ(glyph('z'), glyph('Z'));
  EXPECT_EQ(glyph('{'), 0u);  // 123: not folded, beyond the table
  EXPECT_EQ(glyph('['), 0u);
  EXPECT_EQ(glyph(31), 0u);
  EXPECT_EQ(glyph(0), 0u);
  EXPECT_EQ(glyph(0x0416), 0u);  // Cyrillic Zhe
  EXPECT_EQ(glyph(0xE9), 0u);    // é
  EXPECT_EQ(glyph(0x41 + 0x100000), 0u);
}

TEST(OverlayFont, TextCountsAndTrimming) {
  EXPECT_EQ(glyph_count("REC"), 3);
  EXPECT_EQ(glyph_count("a?b"), 2);
  EXPECT_EQ(glyph_count("12 \xD0\x96 jan"), 7);  // the Cyrillic letter has no glyph
  EXPECT_EQ(glyph_count("\xFF\xC3"), 0);         // not UTF-8
  EXPECT_EQ(trim_white_space("  \t LABEL one \xE3\x80\x80\n"), "LABEL one");
  EXPECT_EQ(trim_white_space(" \xC2\xA0 "), "");
  EXPECT_EQ(trim_white_space("\xD0\x96"), "\xD0\x96");
}

TEST(OverlayText, UnitOneGlyphsWithAndWithoutOutline) {
  ImageBuf img = black(13, 9);
  Drawing d = drawing_for(img);
  Pen pen{d, Rgb{1, 1, 1}, 1.0f, 0.0f};
  pen.text("l?+", 1, 1, 1);  // lower case folds, '?' is skipped without a gap
  d.draw(img);
  EXPECT_EQ(lit(img), (std::vector<std::string>{
                          ".............",
                          ".#...........",
                          ".#.......#...",
                          ".#.......#...",
                          ".#.....#####.",
                          ".#.......#...",
                          ".#.......#...",
                          ".#####.......",
                          ".............",
                      }));
  for (std::size_t i = 3; i < img.data.size(); i += 4) EXPECT_EQ(img.data[i], 0.5f);

  // With an outline every lit pixel first gets a dark 3 × 3 square under it.
  ImageBuf grey = black(5, 5);
  for (std::size_t i = 0; i < grey.data.size(); i += 4) grey.data[i] = grey.data[i + 1] = grey.data[i + 2] = 1.0f;
  Drawing dg = drawing_for(grey);
  Pen shadowed{dg, Rgb{1, 1, 1}, 1.0f, 1.0f};
  shadowed.text("-", 0, 0, 1);  // row 3, columns 0..4
  dg.draw(grey);
  const float a = (1.0f * 1.0f) * 0.85f;
  const float once = (1.0f - a) * 1.0f;
  const float twice = (1.0f - a) * once;
  const float thrice = (1.0f - a) * twice;
  const float row2[5] = {twice, thrice, thrice, thrice, twice};
  for (std::size_t x = 0; x < 5; ++x) {
    EXPECT_EQ(grey.data[grey.pixel_index(x, 2)], row2[x]) << x;
    EXPECT_EQ(grey.data[grey.pixel_index(x, 3)], 1.0f) << x;  // drawn over its outline
    EXPECT_EQ(grey.data[grey.pixel_index(x, 1)], 1.0f) << x;
  }
}

TEST(OverlayLayout, FullHdSizes) {
  OverlayParams p;
  const Layout lay = make_layout(p, 1920, 1080, 1.0f);
  EXPECT_EQ(lay.u, 6);
  EXPECT_EQ(lay.m, 48);
  EXPECT_EQ(lay.alpha, 1.0f);
  EXPECT_EQ(make_layout(p, 1920, 1080, 2.0f).alpha, 1.0f);
  p.opacity = 0.3f;
  EXPECT_EQ(make_layout(p, 1920, 1080, 2.0f).alpha, 2.0f * 0.3f);
  p.scale = -5.0f;
  p.margin = 0.0f;
  const Layout small = make_layout(p, 64, 48, 1.0f);
  EXPECT_EQ(small.u, 1);
  EXPECT_EQ(small.m, 2);
}

TEST(OverlayLayout, CornersStackAwayFromTheirEdge) {
  Layout lay;
  lay.W = 200;
  lay.H = 100;
  lay.inset = 10;
  const struct {
    Corner c;
    std::int64_t x1, y1, x2, y2;
  } cases[] = {
      {Corner::TopLeft, 10, 10, 10, 10 + 7},
      {Corner::TopRight, 200 - 10 - 30, 10, 200 - 10 - 20, 10 + 7},
      {Corner::BottomLeft, 10, 100 - 10 - 5, 10, 100 - 10 - 4 - 7},
      {Corner::BottomRight, 200 - 10 - 30, 100 - 10 - 5, 200 - 10 - 20, 100 - 10 - 4 - 7},
  };
  for (const auto& c : cases) {
    Layout l = lay;
    const Box first = place(l, c.c, 30, 5, 7);
    const Box second = place(l, c.c, 20, 4, 0);
    EXPECT_EQ(first.x, c.x1);
    EXPECT_EQ(first.y, c.y1);
    EXPECT_EQ(second.x, c.x2);
    EXPECT_EQ(second.y, c.y2);
    EXPECT_EQ(l.offset[static_cast<std::size_t>(c.c)], 7);
  }
}

TEST(OverlayClock, RecBlinksAtOneHertz) {
  for (int frame = 0; frame < 30; ++frame) {
    EXPECT_EQ(rec_visible(static_cast<float>(frame) / 30.0f, 1.0f), frame <= 16) << frame;
  }
  EXPECT_TRUE(rec_visible(0.8f, 0.001f));  // no blink at or below 0.001 Hz
  EXPECT_FALSE(rec_visible(0.8f, 0.0011f * 1000.0f));
}

TEST(OverlayClock, CounterFields) {
  const struct {
    float t, fps, start;
    bool frames;
    const char* want;
  } cases[] = {
      {0.0f, 30.0f, 0.0f, false, "00:00:00"},
      {5.0f, 30.0f, 0.0f, false, "00:00:05"},
      {0.0f, 30.0f, -10.0f, true, "00:00:00:00"},
      {0.0f, 25.0f, 3723.5f, true, "01:02:03:12"},
      {1.0f, 24.0f, 360000.0f, false, "100:00:01"},
      {0.5f, 24.0f, 59.0f, true, "00:00:59:12"},
  };
  for (const auto& c : cases) EXPECT_EQ(counter_text(c.t, c.fps, c.start, c.frames), c.want);
}

// Leftmost and rightmost lit columns over rows y0..y1 − 1.
std::pair<int, int> lit_span(const std::vector<std::string>& rows, std::size_t y0, std::size_t y1) {
  int lo = 1 << 30, hi = -1;
  for (std::size_t y = y0; y < y1; ++y) {
    const std::size_t f = rows[y].find('#');
    if (f == std::string::npos) continue;
    lo = std::min(lo, static_cast<int>(f));
    hi = std::max(hi, static_cast<int>(rows[y].rfind('#')));
  }
  return {lo, hi};
}

TEST(OverlayDraw, DateStampLinesShareTheirRightEdge) {
  OverlayParams p;
  p.datestamp = 1.0f;
  p.shadow = 0.0f;
  p.time = "12:00";
  p.date = "jan 01";  // lower case is measured as it is drawn: 6 glyphs, 36 pixels
  ImageBuf img = black(240, 120);  // u = round(240 × 0.03 × 0.75 / 7) = 1, m = 5
  render(img, p, 0, 1.0f, 30.0f);
  const std::vector<std::string> rows = lit(img);
  // Block 36 × 16 at (199, 99): "12:00" right-aligned from x = 205, "JAN 01" from x = 199.
  EXPECT_EQ(lit_span(rows, 99, 106), std::make_pair(206, 233));
  EXPECT_EQ(lit_span(rows, 108, 115), std::make_pair(199, 232));
  EXPECT_EQ(lit_span(rows, 0, 99).second, -1);
  EXPECT_EQ(lit_span(rows, 106, 108).second, -1);
  EXPECT_EQ(rows[108].substr(199, 6), "..###.");  // J's top row

  // Only one line: no gap line, same corner.
  p.time.clear();
  ImageBuf one = black(240, 120);
  render(one, p, 0, 1.0f, 30.0f);
  EXPECT_EQ(lit_span(lit(one), 108, 115), std::make_pair(199, 232));
  EXPECT_EQ(lit_span(lit(one), 0, 108).second, -1);
}

TEST(OverlayDraw, LabelInEveryCornerFoldsCaseAndSkipsMissingGlyphs) {
  const struct {
    Corner c;
    std::size_t x, y;  // top-left of the block
  } cases[] = {{Corner::TopLeft, 5, 5}, {Corner::TopRight, 240 - 5 - 12, 5},
               {Corner::BottomLeft, 5, 120 - 5 - 7}, {Corner::BottomRight, 240 - 5 - 12, 120 - 5 - 7}};
  for (const auto& c : cases) {
    OverlayParams p;
    p.shadow = 0.0f;
    p.label = "  h?\xC3\xA9i \t";
    p.labelCorner = c.c;
    ImageBuf lower = black(240, 120);
    render(lower, p, 0, 1.0f, 30.0f);
    p.label = "HI";
    ImageBuf upper = black(240, 120);
    render(upper, p, 0, 1.0f, 30.0f);
    EXPECT_EQ(lower.data, upper.data);
    const auto rows = lit(upper);
    EXPECT_EQ(lit_span(rows, c.y, c.y + 7), std::make_pair(static_cast<int>(c.x), static_cast<int>(c.x) + 9));
    EXPECT_EQ(lit_span(rows, 0, c.y).second, -1);
    EXPECT_EQ(lit_span(rows, c.y + 7, 120).second, -1);
  }
}

TEST(OverlayDraw, RecMarkShowsOnlyInTheFirstPartOfEachSecond) {
  OverlayParams p;
  p.rec = 1.0f;
  p.shadow = 0.0f;
  auto red_pixels = [&](std::int64_t frame) {
    ImageBuf img = black(320, 240);
    render(img, p, frame, 1.0f, 30.0f);
    int n = 0;
    for (std::size_t i = 0; i < img.data.size(); i += 4) n += img.data[i] == 0.9f && img.data[i + 1] == 0.12f;
    return n;
  };
  // u = 1, R = 2: the disc holds the 13 offsets with dx² + dy² ≤ 4.
  EXPECT_EQ(red_pixels(0), 13);
  EXPECT_EQ(red_pixels(16), 13);
  EXPECT_EQ(red_pixels(17), 0);
  EXPECT_EQ(red_pixels(29), 0);
  EXPECT_EQ(red_pixels(30), 13);
}

TEST(OverlayDraw, BatteryOutlineNubAndFill) {
  OverlayParams p;
  p.battery = 1.0f;
  p.batteryLevel = 0.0f;
  p.margin = 0.0f;  // m = 2
  ImageBuf empty = black(100, 60);  // u = 1, tb = 1
  render(empty, p, 0, 1.0f, 30.0f);
  const std::vector<std::string> want_empty = {
      "##############..", "#............#..", "#............###", "#............###",
      "#............#..", "#............#..", "##############.."};
  std::vector<std::string> got;
  for (const std::string& row : lit(empty)) got.push_back(row);
  for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(got[2 + r].substr(2, 16), want_empty[r]) << r;
  p.batteryLevel = 7.0f;  // filled as 1: 14 − 4 = 10 columns, rows 2..4
  ImageBuf full = black(100, 60);
  render(full, p, 0, 1.0f, 30.0f);
  const auto rows = lit(full);
  EXPECT_EQ(rows[2 + 2].substr(2, 16), "#.##########.###");
  EXPECT_EQ(rows[2 + 4].substr(2, 16), "#.##########.#..");
  EXPECT_EQ(rows[2 + 1].substr(2, 16), "#............#..");
  EXPECT_EQ(rows[2 + 5].substr(2, 16), "#............#..");
}

TEST(OverlayDraw, BracketsArmsAndInset) {
  OverlayParams p;
  p.brackets = 1.0f;
  p.label = "I";
  p.shadow = 0.0f;
  ImageBuf img = black(1920, 1080);
  render(img, p, 0, 1.0f, 30.0f);
  const auto rows = lit(img);
  // u = 6, tb = 3, 81 steps: the top-left arms cover x 48..130 on rows 48..50 and
  // y 48..130 on columns 48..50.
  EXPECT_EQ(lit_span(rows, 48, 51), std::make_pair(48, 1920 - 48 + 2));
  EXPECT_EQ(rows[48].substr(46, 88), std::string(2, '.') + std::string(83, '#') + "...");
  EXPECT_EQ(rows[130][49], '#');
  EXPECT_EQ(rows[131][49], '.');
  // The bottom-left arm's rows are 1032..1034, below the vertical arm's end.
  EXPECT_EQ(rows[1032].substr(46, 4), "..##");
  EXPECT_EQ(rows[1035][60], '.');
  // The label is inset by m + max(u / 2, 2) + tb = 54: its block starts at x 54 and
  // y 1080 − 54 − 42 = 984, and the I's top bar covers font columns 1..3.
  EXPECT_EQ(rows[984].substr(54, 30), std::string(6, '.') + std::string(18, '#') + std::string(6, '.'));
  EXPECT_EQ(rows[983].substr(54, 30), std::string(30, '.'));
  EXPECT_EQ(rows[1025].substr(54, 30), rows[984].substr(54, 30));
  EXPECT_EQ(rows[1026].substr(54, 30), std::string(30, '.'));
}

TEST(Overlay, NeutralBlocksAndZeroAmountLeaveTheFrame) {
  OverlayParams off;
  off.label = "   ";
  OverlayParams hidden;
  hidden.rec = 1.0f;
  hidden.opacity = 0.0f;
  OverlayParams faint;  // active but below every drawing threshold
  faint.rec = 0.0005f;
  OverlayParams on;
  on.counter = 1.0f;
  const struct {
    OverlayParams p;
    float amount;
  } cases[] = {{off, 1.0f}, {hidden, 1.0f}, {faint, 1.0f}, {on, 1e-6f}};
  for (const auto& c : cases) {
    ImageBuf img = black(64, 48);
    img.data[5] = 7.0f;
    const std::vector<float> before = img.data;
    render(img, c.p, 3, c.amount, 30.0f);
    EXPECT_EQ(img.data, before);
  }
}

TEST(OverlayText, CellsOutsideTheFrameAreNotKept) {
  // The same text drawn from far outside, partly outside and inside gives the pixels of a
  // plain cell-by-cell drawing; a very long label costs no more than the frame holds.
  for (std::int64_t x : {-40, -7, -1, 0, 3, 30, 41}) {
    for (std::int64_t y : {-9, -1, 0, 5, 11}) {
      ImageBuf got = black(42, 12);
      Drawing drawn = drawing_for(got);
      Pen pen{drawn, Rgb{0.9f, 0.5f, 0.2f}, 0.7f, 0.8f};
      pen.text("A1:.", x, y, 2);
      drawn.draw(got);
      ImageBuf want = black(42, 12);
      Drawing plain = drawing_for(want);
      std::vector<std::pair<std::int64_t, std::int64_t>> cells;
      std::int64_t px = x;
      for (char ch : std::string("A1:.")) {
        const std::uint64_t g = glyph(static_cast<unsigned char>(ch));
        for (int r = 0; r < 7; ++r) {
          for (int k = 0; k < 5; ++k) {
            if ((g >> (8 * (r + 1) + 4 - k)) & 1u) cells.push_back({px + k * 2, y + r * 2});
          }
        }
        px += 12;
      }
      for (auto [cx, cy] : cells) Pen::rect(plain, cx - 1, cy - 1, 4, 4, Rgb{}, (0.8f * 0.7f) * 0.85f);
      for (auto [cx, cy] : cells) Pen::rect(plain, cx, cy, 2, 2, Rgb{0.9f, 0.5f, 0.2f}, 0.7f);
      plain.draw(want);
      EXPECT_EQ(got.data, want.data) << x << "," << y;
    }
  }
  OverlayParams p;
  p.label = std::string(200000, 'W') + "\xC3";
  p.labelCorner = Corner::BottomRight;  // starts far to the left of the frame
  p.shadow = 0.0f;
  ImageBuf img = black(320, 200);
  render(img, p, 0, 1.0f, 30.0f);
  // u = 1, m = 9: the last glyph ends at x = 320 − 9, one unit of gap after its cells.
  const auto rows = lit(img);
  EXPECT_EQ(lit_span(rows, 200 - 9 - 7, 200 - 9), std::make_pair(0, 320 - 9 - 2));
}

TEST(Overlay, HugeSizesAreClippedToTheFrame) {
  OverlayParams p;
  p.rec = 1.0f;
  p.counter = 1.0f;
  p.battery = 1.0f;
  p.datestamp = 1.0f;
  p.date = "1999 12 31";
  p.label = "HUGE";
  p.counterStart = 1e30f;
  p.counterFrames = true;
  const float scales[] = {1e30f, 50.0f, -1e30f};
  const float brackets[] = {1e30f, 3e9f, 1.0f};
  const float margins[] = {1e30f, -1e30f, 0.5f};
  for (float scale : scales) {
    for (float b : brackets) {
      for (float m : margins) {
        p.scale = scale;
        p.brackets = b;
        p.margin = m;
        ImageBuf img = black(64, 48);
        render(img, p, 12345, 2.0f, 30.0f);
        for (std::size_t i = 3; i < img.data.size(); i += 4) ASSERT_EQ(img.data[i], 0.5f);
      }
    }
  }
}

// Every element of the display, at a scale.
OverlayParams every_element(float scale) {
  OverlayParams p;
  p.brackets = 1.0f;
  p.rec = 1.0f;
  p.counter = 1.0f;
  p.datestamp = 1.0f;
  p.date = "12 07 1987";
  p.time = "14:22";
  p.battery = 1.0f;
  p.label = "LABEL";
  p.scale = scale;
  p.opacity = 0.8f;
  p.shadow = 0.6f;
  return p;
}

TEST(OverlayDraw, BandsOfRowsDrawnApartMakeTheWholeDisplay) {
  // Every element, drawn over the whole frame or band by band (one row, seven rows, a
  // band past the frame's end), from a frame with a different value in every sample.
  const OverlayParams p = every_element(0.09f);
  ImageBuf src = black(131, 97);
  for (std::size_t i = 0; i < src.data.size(); ++i) src.data[i] = static_cast<float>(i % 251) / 250.0f;
  const Drawing d = plan(p, 40, 1.0f, 30.0f, src.width, src.height);
  ASSERT_GT(d.shapes.size(), 100u);
  ImageBuf whole = src;
  d.draw(whole);
  for (std::size_t band : {1, 7, 16, 97}) {
    ImageBuf banded = src;
    const std::size_t row = src.width * 4;
    for (std::size_t y0 = 0; y0 < src.height; y0 += band) {
      const std::size_t y1 = std::min(src.height, y0 + band);
      std::vector<float> rows(src.data.begin() + static_cast<std::ptrdiff_t>(y0 * row),
                              src.data.begin() + static_cast<std::ptrdiff_t>(y1 * row));
      d.draw(rows.data(), y0, y1);
      std::copy(rows.begin(), rows.end(), banded.data.begin() + static_cast<std::ptrdiff_t>(y0 * row));
    }
    EXPECT_EQ(banded.data, whole.data) << band;
  }
  EXPECT_NE(whole.data, src.data);
}

// Draws `d` band by band (bands of 1, 7 and 16 rows) on `src` with every sample outside
// the band's reach set to -1: those must stay -1 and the others become what drawing the
// whole frame makes of them. Counts the bands whose reach is empty and those narrower
// than half the frame.
void expect_drawn_within_reach(const Drawing& d, const ImageBuf& src, std::size_t& empty,
                               std::size_t& narrow) {
  ImageBuf whole = src;
  d.draw(whole);
  const std::size_t row = src.width * 4;
  for (std::size_t band : {1, 7, 16}) {
    for (std::size_t y0 = 0; y0 < src.height; y0 += band) {
      const std::size_t y1 = std::min(src.height, y0 + band);
      const ColumnSpan span = d.reach(y0, y1);
      ASSERT_LE(span.x1, src.width);
      empty += span.empty() ? 1 : 0;
      narrow += !span.empty() && span.x1 - span.x0 < src.width / 2 ? 1 : 0;
      std::vector<float> rows(src.data.begin() + static_cast<std::ptrdiff_t>(y0 * row),
                              src.data.begin() + static_cast<std::ptrdiff_t>(y1 * row));
      const auto inside = [&](std::size_t i) {
        const std::size_t x = (i % row) / 4;
        return !span.empty() && x >= span.x0 && x < span.x1;
      };
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!inside(i)) rows[i] = -1.0f;
      }
      d.draw(rows.data(), y0, y1);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i], inside(i) ? whole.data[y0 * row + i] : -1.0f)
            << "band " << y0 << ".." << y1 << " sample " << i;
      }
    }
  }
}

TEST(OverlayDraw, ABandIsDrawnOnlyWithinItsReach) {
  ImageBuf src = black(211, 157);
  for (std::size_t i = 0; i < src.data.size(); ++i) src.data[i] = static_cast<float>(i % 251) / 250.0f;
  // The whole display (frame 5: the REC disc shows), and single discs and rectangles
  // inside the frame and cut by each of its edges.
  std::vector<Drawing> drawings{plan(every_element(0.05f), 5, 1.0f, 30.0f, src.width, src.height)};
  ASSERT_TRUE(std::any_of(drawings[0].shapes.begin(), drawings[0].shapes.end(),
                          [](const Drawing::Shape& s) { return s.disc; }));
  const std::int64_t at[][2] = {{100, 80}, {3, 80}, {208, 80}, {100, 2}, {100, 154}};
  for (const auto& [x, y] : at) {
    Drawing disc = drawing_for(src);
    draw_disc(disc, x, y, 9, Rgb{1.0f, 0.5f, 0.0f}, 0.7f);
    drawings.push_back(disc);
    Drawing rect = drawing_for(src);
    Pen::rect(rect, x - 6, y - 4, 13, 9, Rgb{0.0f, 1.0f, 0.5f}, 0.6f);
    drawings.push_back(rect);
  }
  std::size_t empty = 0, narrow = 0;
  for (std::size_t k = 0; k < drawings.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(drawings[k].shapes.empty());
    expect_drawn_within_reach(drawings[k], src, empty, narrow);
  }
  EXPECT_GT(empty, 0u);
  EXPECT_GT(narrow, 0u);
}

// The brackets drawn step by step with no range worked out beforehand.
void naive_brackets(Drawing& img, const Layout& lay, const OverlayParams& p) {
  const std::int64_t tb = static_cast<std::int64_t>(std::max(static_cast<float>(lay.u) * 0.55f, 1.0f));
  const std::int64_t n = static_cast<std::int64_t>((lay.S * 0.075f) * p.brackets);
  const float ab = lay.alpha * 0.85f;
  const Rgb c{p.tint[0], p.tint[1], p.tint[2]};
  const std::int64_t W = lay.W, H = lay.H, m = lay.m;
  const std::int64_t k[4][4] = {{m, m, 1, 1}, {W - m, m, -1, 1}, {m, H - m, 1, -1}, {W - m, H - m, -1, -1}};
  for (const auto& q : k) {
    for (std::int64_t j = 0; j < n; ++j) {
      Pen::rect(img, q[0] - (q[2] < 0 ? tb : 0) + j * q[2], q[1], tb, tb, c, ab);
      Pen::rect(img, q[0], q[1] - (q[3] < 0 ? tb : 0) + j * q[3], tb, tb, c, ab);
    }
  }
}

TEST(OverlayDraw, ClippedBracketsEqualEveryStepDrawn) {
  const float margins[] = {0.045f, -0.5f, 0.4f, 0.9f, 1.6f, -3.0f};
  const float lengths[] = {0.5f, 1.0f, 30.0f, 90.0f};
  const float scales[] = {0.03f, 0.3f};
  for (float margin : margins) {
    for (float len : lengths) {
      for (float scale : scales) {
        OverlayParams p;
        p.brackets = len;
        p.margin = margin;
        p.scale = scale;
        p.opacity = 0.5f;  // overlapping squares blend again and again
        const Layout lay = make_layout(p, 64, 40, 1.0f);
        ImageBuf got = black(64, 40);
        ImageBuf want = black(64, 40);
        Drawing drawn = drawing_for(got);
        Drawing plain = drawing_for(want);
        draw_brackets(drawn, lay, p);
        naive_brackets(plain, lay, p);
        drawn.draw(got);
        plain.draw(want);
        EXPECT_EQ(got.data, want.data) << margin << " " << len << " " << scale;
      }
    }
  }
}

}  // namespace
}  // namespace kinoro::overlay
