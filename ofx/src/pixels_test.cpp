#include "pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "kinoro/common/pool.h"

namespace obvara {
namespace {

#if defined(__SANITIZE_THREAD__)
// The conversions run on the engine's pool, whose threads oneTBB starts and hands work to
// in its own library, which the thread sanitizer does not see: under it the pool gets one
// worker, so every job runs on the calling thread.
const bool kOneWorker = kinoro::pool::set_max_threads(1);
#endif

TEST(FrameIndex, RoundsHalvesAwayFromZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::int64_t> cases[] = {
      {2.5, 3},   {-0.5, -1}, {7.49, 7},  {0.0, 0},   {-2.5, -3}, {1e300, INT64_MAX},
      {-1e300, INT64_MIN}, {std::nan(""), 0}, {inf, 0}, {-inf, 0},
      {9223372036854775808.0, INT64_MAX}, {-9223372036854775808.0, INT64_MIN},
  };
  for (const auto& [time, frame] : cases) EXPECT_EQ(frame_index(time), frame) << time;
}

TEST(FrameRate, AboveZeroUnchangedElse25) {
  EXPECT_EQ(frame_rate(24.0), 24.0f);
  EXPECT_EQ(frame_rate(29.97), 29.97f);
  EXPECT_EQ(frame_rate(0.0), 25.0f);
  EXPECT_EQ(frame_rate(-30.0), 25.0f);
  EXPECT_EQ(frame_rate(std::nan("")), 25.0f);
}

Plane float_rgba(int x1, int y1, int x2, int y2) {
  Plane p;
  p.depth = kDepthFloat;
  p.components = 4;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  p.rowBytes = (x2 - x1) * 16;
  return p;
}

TEST(DirectPath, OnlyForFloatRgbaOfEqualBoundsAndCoveringWindow) {
  const Plane base = float_rgba(0, 0, 8, 4);
  const Window whole{0, 0, 8, 4};
  struct Case {
    const char* name;
    Plane source, output;
    Window window;
    bool direct;
  };
  std::vector<Case> cases;
  cases.push_back({"equal", base, base, whole, true});
  cases.push_back({"larger window", base, base, {-5, -5, 20, 20}, true});
  Plane padded = base;
  padded.rowBytes = 8 * 16 + 64;
  cases.push_back({"padded rows", base, padded, whole, true});
  for (const Window w : {Window{1, 0, 8, 4}, Window{0, 1, 8, 4}, Window{0, 0, 7, 4},
                         Window{0, 0, 8, 3}}) {
    cases.push_back({"window smaller", base, base, w, false});
  }
  Plane rgb = base;
  rgb.components = 3;
  cases.push_back({"rgb output", base, rgb, whole, false});
  Plane bytes = base;
  bytes.depth = kDepthByte;
  cases.push_back({"byte source", bytes, base, whole, false});
  Plane premultiplied = base;
  premultiplied.premultiplied = true;
  cases.push_back({"premultiplied both", premultiplied, premultiplied, whole, true});
  cases.push_back({"premultiplied one", premultiplied, base, whole, false});
  // x1 and y2 agree but the output is taller: the engine would write past its rows.
  cases.push_back({"taller output", base, float_rgba(0, -4, 8, 4), {0, -4, 8, 4}, false});
  cases.push_back({"narrower output", base, float_rgba(0, 0, 6, 4), whole, false});
  Plane flipped = base;
  flipped.rowBytes = -8 * 16;
  cases.push_back({"negative row bytes", flipped, base, whole, false});
  Plane odd = base;
  odd.rowBytes = 8 * 16 + 2;
  cases.push_back({"row bytes not whole floats", base, odd, whole, false});
  for (const Case& c : cases) {
    EXPECT_EQ(direct_path_fits(c.source, c.output, c.window), c.direct) << c.name;
  }
}

TEST(ReadSource, ConvertsDepthsAndComponents) {
  // 8-bit RGBA two rows: memory row 0 is the bottom of the picture.
  std::vector<std::uint8_t> bytes = {255, 0, 51, 255, /* bottom */ 0, 128, 255, 0 /* top */};
  Plane p;
  p.data = bytes.data();
  p.x2 = 1;
  p.y2 = 2;
  p.rowBytes = 4;
  p.depth = kDepthByte;
  p.components = 4;
  std::vector<float> in(8);
  read_source(p, 1, 2, in.data());
  EXPECT_EQ(in, (std::vector<float>{0.0f, 128 / 255.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.2f, 1.0f}));

  std::vector<std::uint16_t> shorts = {65535, 0, 32768};
  p.data = shorts.data();
  p.y2 = 1;
  p.rowBytes = 6;
  p.depth = kDepthShort;
  p.components = 3;
  read_source(p, 1, 1, in.data());
  EXPECT_EQ(std::vector<float>(in.begin(), in.begin() + 4),
            (std::vector<float>{1.0f, 0.0f, 32768 / 65535.0f, 1.0f}));

  std::vector<float> alpha = {0.25f};
  p.data = alpha.data();
  p.rowBytes = 4;
  p.depth = kDepthFloat;
  p.components = 1;
  read_source(p, 1, 1, in.data());
  EXPECT_EQ(std::vector<float>(in.begin(), in.begin() + 4),
            (std::vector<float>{0.0f, 0.0f, 0.0f, 0.25f}));
}

TEST(ReadSource, PremultipliedDividedAboveTheThreshold) {
  std::vector<float> px = {0.25f, 0.5f, 0.125f, 0.5f, /* */ 0.00003f, 0.00002f, 0.00001f,
                           0.00005f};
  Plane p;
  p.data = px.data();
  p.x2 = 2;
  p.y2 = 1;
  p.rowBytes = 32;
  p.depth = kDepthFloat;
  p.components = 4;
  p.premultiplied = true;
  std::vector<float> in(8);
  read_source(p, 2, 1, in.data());
  EXPECT_EQ(in, (std::vector<float>{0.5f, 1.0f, 0.25f, 0.5f, 0.00003f, 0.00002f, 0.00001f,
                                    0.00005f}));
}

TEST(ReadSource, NegativeRowBytesAndPaddedRows) {
  // Three rows stored top-down (negative row bytes) with 4 bytes of padding per row.
  const int stride = 4 + 4;
  std::vector<std::uint8_t> mem(3 * stride, 7);
  mem[0] = 10;           // top row, first byte
  mem[2 * stride] = 30;  // bottom row
  Plane p;
  p.data = mem.data() + 2 * stride;  // pixel (x1, y1) is the bottom row
  p.x2 = 1;
  p.y2 = 3;
  p.rowBytes = -stride;
  p.depth = kDepthByte;
  p.components = 4;
  std::vector<float> in(12);
  read_source(p, 1, 3, in.data());
  EXPECT_EQ(in[0], 10 / 255.0f);  // top-down: the first row read is the picture's top
  EXPECT_EQ(in[8], 30 / 255.0f);
}

// One row of `width` 8-bit RGBA pixels in `bytes`, its samples counting 0, 1, 2, ...
// (mod 256): every 8-bit value for 64 pixels or more.
Plane counting_byte_row(std::vector<std::uint8_t>& bytes, int width) {
  bytes.resize(static_cast<std::size_t>(width) * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  Plane p;
  p.data = bytes.data();
  p.x2 = width;
  p.y2 = 1;
  p.rowBytes = width * 4;
  p.depth = kDepthByte;
  p.components = 4;
  return p;
}

// Rows long enough to be read sixteen samples at a time, with a tail: every 8-bit value
// and 16-bit values at an odd address each read as their one division gives them.
TEST(ReadSource, WholeRowsReadAsEachSampleAlone) {
  std::vector<std::uint8_t> bytes;
  Plane p = counting_byte_row(bytes, 65);
  std::vector<float> in(65 * 4);
  read_source(p, 65, 1, in.data());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(in[i], static_cast<float>(bytes[i]) / 255.0f) << i;
  }

  const std::uint16_t words[] = {0, 1, 2, 3, 127, 128, 255, 256, 257, 4095, 12345, 32767,
                                 32768, 32769, 65279, 65533, 65534, 65535, 40000, 99};
  std::vector<std::uint8_t> memory(1 + sizeof words);
  std::memcpy(memory.data() + 1, words, sizeof words);
  p.data = memory.data() + 1;
  p.x2 = 5;
  p.rowBytes = 5 * 8;
  p.depth = kDepthShort;
  read_source(p, 5, 1, in.data());
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(in[i], static_cast<float>(words[i]) / 65535.0f) << i;
  }
}

// A processed frame of one row: the values to write back.
const std::vector<float> kProcessed = {1.0f, 0.5f, -0.2f, 1.3f};

TEST(WriteBack, QuantisesClampedValues) {
  Plane src = float_rgba(0, 0, 1, 1);
  std::vector<std::uint8_t> bytes(4, 9);
  Plane out;
  out.data = bytes.data();
  out.x2 = 1;
  out.y2 = 1;
  out.rowBytes = 4;
  out.depth = kDepthByte;
  out.components = 4;
  EXPECT_TRUE(write_back(src, out, {0, 0, 1, 1}, kProcessed.data(), nullptr, nullptr));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 128, 0, 255}));

  std::vector<std::uint16_t> shorts(3, 9);
  out.data = shorts.data();
  out.rowBytes = 6;
  out.depth = kDepthShort;
  out.components = 3;
  EXPECT_TRUE(write_back(src, out, {0, 0, 1, 1}, kProcessed.data(), nullptr, nullptr));
  EXPECT_EQ(shorts, (std::vector<std::uint16_t>{65535, 32768, 0}));

  std::vector<float> floats(4, 9.0f);
  out.data = floats.data();
  out.rowBytes = 16;
  out.depth = kDepthFloat;
  out.components = 4;
  out.premultiplied = true;
  EXPECT_TRUE(write_back(src, out, {0, 0, 1, 1}, kProcessed.data(), nullptr, nullptr));
  EXPECT_EQ(floats, (std::vector<float>{1.0f * 1.3f, 0.5f * 1.3f, -0.2f * 1.3f, 1.3f}));

  std::vector<std::uint8_t> alpha(1, 9);
  out.data = alpha.data();
  out.rowBytes = 1;
  out.depth = kDepthByte;
  out.components = 1;
  out.premultiplied = false;
  const std::vector<float> half_alpha = {0.1f, 0.2f, 0.3f, 0.5f};
  EXPECT_TRUE(write_back(src, out, {0, 0, 1, 1}, half_alpha.data(), nullptr, nullptr));
  EXPECT_EQ(alpha[0], 128);

  const std::vector<float> nan_px = {std::nanf(""), 0, 0, 1};
  out.data = bytes.data();
  out.rowBytes = 4;
  out.components = 4;
  EXPECT_TRUE(write_back(src, out, {0, 0, 1, 1}, nan_px.data(), nullptr, nullptr));
  EXPECT_EQ(bytes[0], 0);
}

// 8-bit RGBA rows long enough to be written many pixels at a time: every byte read in
// and written back unchanged, and the values that round, clamp or are not numbers as one
// pixel at a time writes them.
TEST(WriteBack, EightBitRowsAsEachPixelAlone) {
  std::vector<std::uint8_t> bytes;
  Plane p = counting_byte_row(bytes, 64);
  std::vector<float> in(64 * 4);
  read_source(p, 64, 1, in.data());
  std::vector<std::uint8_t> out_bytes(bytes.size(), 9);
  Plane out = p;
  out.data = out_bytes.data();
  EXPECT_TRUE(write_back(p, out, {0, 0, 64, 1}, in.data(), nullptr, nullptr));
  EXPECT_EQ(out_bytes, bytes);

  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::uint8_t> cases[] = {
      {std::nanf(""), 0}, {-0.0f, 0},      {-1.0f, 0},       {-inf, 0},
      {inf, 255},         {1.0f, 255},     {1.0000001f, 255}, {2.0f, 255},
      {0.5f, 128},        {0.2f, 51},      {0.0f, 0},         {1.0f / 255.0f, 1},
      {0.9999f, 255},     {0.0019f, 0},    {0.002f, 1},       {0.25f, 64},
      {0.75f, 191},       {100.0f / 255.0f, 100}, {0.1f, 26},  {0.3f, 77}};
  constexpr std::size_t kCases = std::size(cases);
  std::vector<float> processed(68 * 4);
  for (std::size_t i = 0; i < processed.size(); ++i) processed[i] = cases[i % kCases].first;
  std::vector<std::uint8_t> written(processed.size(), 9);
  p.x2 = static_cast<int>(processed.size() / 4);
  out.data = written.data();
  out.x2 = p.x2;
  out.rowBytes = p.x2 * 4;
  EXPECT_TRUE(write_back(p, out, {0, 0, p.x2, 1}, processed.data(), nullptr, nullptr));
  for (std::size_t i = 0; i < processed.size(); ++i) {
    EXPECT_EQ(written[i], cases[i % kCases].second) << processed[i];
  }
}

int abort_after_one(void* calls) { return ++*static_cast<int*>(calls) > 1 ? 1 : 0; }

TEST(WriteBack, WindowSourceColumnsAndAbort) {
  // Source 2x2 at (1, 1); output 4x3 at (0, 0), 8-bit RGBA filled with 9.
  const Plane src = float_rgba(1, 1, 3, 3);
  std::vector<float> processed(2 * 2 * 4);
  for (std::size_t i = 0; i < processed.size(); ++i) processed[i] = static_cast<float>(i) / 255.0f;
  std::vector<std::uint8_t> mem(4 * 3 * 4, 9);
  Plane out;
  out.data = mem.data();
  out.x2 = 4;
  out.y2 = 3;
  out.rowBytes = 16;
  out.depth = kDepthByte;
  out.components = 4;
  EXPECT_TRUE(write_back(src, out, {0, 0, 4, 3}, processed.data(), nullptr, nullptr));
  // Output row y = 2 is processed row 0 (the top); y = 1 is row 1; y = 0 lies outside.
  const auto at = [&](int x, int y) { return mem[static_cast<std::size_t>(y * 16 + x * 4)]; };
  // A whole pixel, its four samples in one number.
  const auto pixel = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, &mem[static_cast<std::size_t>(y * 16 + x * 4)], 4);
    return v;
  };
  EXPECT_EQ(at(1, 2), 0);   // row 0, pixel 0
  EXPECT_EQ(at(2, 2), 4);   // row 0, pixel 1
  EXPECT_EQ(at(1, 1), 8);   // row 1, pixel 0
  // The window outside the source is transparent black: left and right of it, below it.
  const std::pair<int, int> outside[] = {{0, 2}, {3, 2}, {0, 1}, {3, 1},
                                          {0, 0}, {1, 0}, {2, 0}, {3, 0}};
  for (const auto& [x, y] : outside) EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;

  std::fill(mem.begin(), mem.end(), 9);
  int calls = 0;
  EXPECT_FALSE(write_back(src, out, {0, 1, 4, 3}, processed.data(), abort_after_one, &calls));
  EXPECT_EQ(at(1, 1), 8);  // the first row of the window was written
  EXPECT_EQ(at(1, 2), 9);  // the abort stopped the second
  EXPECT_EQ(calls, 2);

  std::fill(mem.begin(), mem.end(), 9);
  EXPECT_TRUE(write_back(src, out, {2, 2, 3, 3}, processed.data(), nullptr, nullptr));
  EXPECT_EQ(at(2, 2), 4);
  EXPECT_EQ(at(1, 2), 9);  // outside the window: untouched
  EXPECT_TRUE(write_back(src, out, {3, 3, 3, 3}, processed.data(), abort_after_one, &calls));
}

// A host's abort that answers on one thread only, 1 after `answers_nought` calls there;
// calls from other threads are counted and answered 0.
struct OneThreadAbort {
  std::thread::id thread = std::this_thread::get_id();
  int answers_nought = 0;
  int calls = 0;
  std::atomic<int> elsewhere{0};
};

int abort_on_one_thread(void* context) {
  auto* a = static_cast<OneThreadAbort*>(context);
  if (std::this_thread::get_id() != a->thread) {
    ++a->elsewhere;
    return 0;
  }
  return ++a->calls > a->answers_nought ? 1 : 0;
}

// A frame of many bands of rows on the pool: abort is asked on the calling thread alone,
// the reply is false exactly when it said so, and an answer given before the first row
// leaves every row as it was.
TEST(WriteBack, AbortIsAskedOnTheCallingThreadOnly) {
  constexpr int kW = 2048, kH = 64;
  const Plane src = float_rgba(0, 0, kW, kH);
  const std::vector<float> processed(static_cast<std::size_t>(kW) * kH * 4, 0.5f);
  std::vector<std::uint8_t> mem(static_cast<std::size_t>(kW) * kH * 4);
  Plane out = src;
  out.data = mem.data();
  out.rowBytes = kW * 4;
  out.depth = kDepthByte;
  for (const int answers_nought : {0, 3, kH + 1}) {
    std::fill(mem.begin(), mem.end(), 9);
    OneThreadAbort a;
    a.answers_nought = answers_nought;
    const bool done =
        write_back(src, out, {0, 0, kW, kH}, processed.data(), abort_on_one_thread, &a);
    EXPECT_EQ(a.elsewhere.load(), 0) << answers_nought;
    EXPECT_EQ(done, a.calls <= answers_nought) << answers_nought;
    // Every row is written whole (0.5 gives 128) or left as it was.
    int written = 0;
    for (int y = 0; y < kH; ++y) {
      const auto row = mem.begin() + static_cast<std::ptrdiff_t>(y) * kW * 4;
      const auto whole = [&](std::uint8_t v) {
        return std::all_of(row, row + kW * 4, [v](std::uint8_t b) { return b == v; });
      };
      EXPECT_TRUE(whole(128) || whole(9)) << answers_nought << " row " << y;
      written += whole(128) ? 1 : 0;
    }
    if (answers_nought == 0) {
      EXPECT_EQ(written, 0);
    }
    if (done) {
      EXPECT_EQ(written, kH);
    }
  }
}

}  // namespace
}  // namespace obvara
