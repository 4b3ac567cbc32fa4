// Golden renders: every factory preset at frames 0, 1 and 59 on two small synthetic frames,
// and at frame 1 on a larger one that a render on eight workers splits into bands, rendered
// through the C interface, each output reduced to a 64-bit digest and compared with
// testdata/golden_renders.txt (one line per case). Any change to a rendered picture,
// intended or not, changes a line of that file.
//
// To accept an intended change, rewrite the file and review its diff: in the build tree's
// effect-ffi folder, with $src the source tree, run the one command line
//   KINORO_REWRITE_GOLDEN=$src/effect-ffi/src/testdata/golden_renders.txt ./kinoro_ffi_tests
//     --gtest_filter='GoldenRenders.*'
// KINORO_REWRITE_GOLDEN names the file written; set to anything but a path (1, say), the
// test fails rather than rewrite, so that the variable left set never turns the comparison
// into a rewrite that passes. A rewrite reports the test skipped. The renders forced to a
// lane width (KINORO_LANES set, several processes side by side) only compare: there the
// variable fails the test, so that they never write the file at once.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "kinoro.h"

namespace kinoro::ffi {
namespace {

constexpr std::int64_t kFrames[] = {0, 1, 59};

// An 8-bit R, G, B, A gradient whose alpha runs across the frame too.
constexpr std::uint32_t kGradientWidth = 70;  // one block of 64 pixels and a tail
constexpr std::uint32_t kGradientHeight = 18;
constexpr float kGradientFps = 30.0f;

// The gradient on a frame of 17 bands of 16 rows, the last one short, two and more for
// each of eight workers; wide enough for two bands of columns each in the camcorder's smear
// and for the film's blurs to split their column passes into stripes. At one frame: the
// small frames show the looks over time. Its lines follow all of the small frames' lines.
constexpr std::uint32_t kLargeWidth = 1000;
constexpr std::uint32_t kLargeHeight = 270;
constexpr std::int64_t kLargeFrames[] = {1};

// A float frame with values beyond 0..1, a NaN and an infinity.
constexpr std::uint32_t kFloatWidth = 67;
constexpr std::uint32_t kFloatHeight = 11;
constexpr float kFloatFps = 25.0f;

std::vector<std::uint8_t> gradient8(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = f.data() + (std::size_t{y} * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<std::uint8_t>(255 - (x + y) * 255 / (w + h - 2));
      p[3] = static_cast<std::uint8_t>(64 + (x * 3 + y * 5) % 192);
    }
  }
  return f;
}

std::vector<float> wide_float() {
  std::vector<float> f(std::size_t{kFloatWidth} * kFloatHeight * 4);
  for (std::uint32_t y = 0; y < kFloatHeight; ++y) {
    for (std::uint32_t x = 0; x < kFloatWidth; ++x) {
      float* p = f.data() + (std::size_t{y} * kFloatWidth + x) * 4;
      p[0] = -0.25f + 1.5f * static_cast<float>(x) / static_cast<float>(kFloatWidth - 1);
      p[1] = 1.75f - 2.0f * static_cast<float>(y) / static_cast<float>(kFloatHeight - 1);
      p[2] = static_cast<float>((x * 7 + y * 3) % 13) / 8.0f;
      p[3] = static_cast<float>((x + y) % 5) / 4.0f;
    }
  }
  f[(3 * kFloatWidth + 5) * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
  f[(7 * kFloatWidth + 40) * 4 + 0] = std::numeric_limits<float>::infinity();
  return f;
}

// FNV-1a, 64 bits, over the bytes as they lie in memory.
std::uint64_t digest(const void* data, std::size_t len) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* b = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < len; ++i) {
    h ^= b[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<std::string> preset_ids() {
  char* index = kn_preset_index();
  EXPECT_NE(index, nullptr);
  std::vector<std::string> ids;
  if (index == nullptr) return ids;
  std::istringstream lines(index);
  std::string line;
  while (std::getline(lines, line)) ids.push_back(line.substr(0, line.find('\t')));
  kn_string_free(index);
  return ids;
}

std::string line_of(const std::string& id, const char* source, std::int64_t frame, float fps,
                    std::uint32_t w, std::uint32_t h, std::uint64_t d) {
  char text[256];
  std::snprintf(text, sizeof text, "%s %s %" PRId64 " %g %ux%u %016" PRIx64, id.c_str(),
                source, frame, static_cast<double>(fps), w, h, d);
  return text;
}

// The lines of a preset's recipe on an 8-bit gradient of w × h at each of `frames`.
void gradient_lines(const std::string& id, const char* recipe, std::uint32_t w,
                    std::uint32_t h, std::span<const std::int64_t> frames,
                    std::vector<std::string>& lines) {
  const std::vector<std::uint8_t> bytes = gradient8(w, h);
  for (std::int64_t frame : frames) {
    std::vector<std::uint8_t> out(bytes.size());
    EXPECT_EQ(kn_process_frame_into(bytes.data(), 0, out.data(), 0, w, h, KN_FORMAT_RGBA,
                                    recipe, frame, kGradientFps),
              0)
        << id;
    // The in-place call may take a shortcut; the call that makes a new result renders
    // in full. Both must give the same bytes.
    FrameBuffer* full =
        kn_process_frame(bytes.data(), w, h, 0, KN_FORMAT_RGBA, recipe, frame, 0, kGradientFps);
    EXPECT_NE(full, nullptr) << id;
    if (full != nullptr) {
      EXPECT_EQ(kn_buffer_len(full), out.size());
      EXPECT_EQ(std::memcmp(kn_buffer_data(full), out.data(), out.size()), 0)
          << id << " frame " << frame << " " << w << "x" << h;
      kn_buffer_free(full);
    }
    lines.push_back(line_of(id, "gradient8", frame, kGradientFps, w, h,
                            digest(out.data(), out.size())));
  }
}

// Every case's line: the small frames in preset order, then source, then frame; then the
// large frame in preset order.
std::vector<std::string> render_all() {
  const std::vector<float> floats = wide_float();
  std::vector<std::string> lines;
  std::vector<std::string> large;
  for (const std::string& id : preset_ids()) {
    char* recipe = kn_recipe_from_preset(id.c_str(), nullptr);
    EXPECT_NE(recipe, nullptr) << id;
    if (recipe == nullptr) continue;
    gradient_lines(id, recipe, kGradientWidth, kGradientHeight, kFrames, lines);
    for (std::int64_t frame : kFrames) {
      std::vector<float> out(floats.size());
      EXPECT_EQ(kn_process_frame_f32_into(floats.data(), 0, out.data(), 0, kFloatWidth,
                                          kFloatHeight, recipe, frame, 0, kFloatFps),
                0)
          << id;
      lines.push_back(line_of(id, "float", frame, kFloatFps, kFloatWidth, kFloatHeight,
                              digest(out.data(), out.size() * sizeof(float))));
    }
    gradient_lines(id, recipe, kLargeWidth, kLargeHeight, kLargeFrames, large);
    kn_string_free(recipe);
  }
  lines.insert(lines.end(), large.begin(), large.end());
  return lines;
}

std::string golden_path() {
  const char* dir = std::getenv("KINORO_TEST_DATA");
  return std::string(dir != nullptr ? dir : "testdata") + "/golden_renders.txt";
}

// What KINORO_REWRITE_GOLDEN (`value`, null when unset) asks for in a process whose lane
// width KINORO_LANES (`lanes`, null when unset) forces or not: nothing when unset or empty;
// the rewrite of the file it names when it is a path (it holds a '/': a bare word such as 1
// or yes names no file) and no lane width is forced; otherwise an error.
struct Rewrite {
  bool asked = false;
  std::string target;  // the file to write; empty where the rewrite is refused
  std::string refused;  // why the rewrite asked for is not made
};
Rewrite rewrite_asked(const char* value, const char* lanes) {
  if (value == nullptr || *value == '\0') return {};
  if (std::strchr(value, '/') == nullptr) {
    return {true, "",
            "names no file to rewrite: set it to the path of the file to write, or unset it"};
  }
  if (lanes != nullptr && *lanes != '\0') {
    return {true, "",
            "is set where KINORO_LANES forces a lane width, which only compares: rewrite the "
            "file in one process without KINORO_LANES, or unset it"};
  }
  return {true, value, ""};
}

TEST(GoldenRewrite, WritesOnlyAFileItNamesWithoutAForcedLaneWidth) {
  struct Case {
    const char* value;
    const char* lanes;
    bool asked;
    const char* target;
    bool refused;
  };
  const char* path = "/src/effect-ffi/src/testdata/golden_renders.txt";
  const Case cases[] = {
      {nullptr, nullptr, false, "", false},
      {"", nullptr, false, "", false},
      {nullptr, "4", false, "", false},
      {"1", nullptr, true, "", true},
      {"yes", nullptr, true, "", true},
      {"golden_renders.txt", nullptr, true, "", true},
      {"./golden_renders.txt", nullptr, true, "./golden_renders.txt", false},
      {path, nullptr, true, path, false},
      {path, "", true, path, false},
      {path, "1", true, "", true},
      {path, "16", true, "", true},
      {"1", "8", true, "", true},
  };
  for (const Case& c : cases) {
    const Rewrite r = rewrite_asked(c.value, c.lanes);
    const std::string where = std::string(c.value != nullptr ? c.value : "(unset)") +
                              " lanes " + (c.lanes != nullptr ? c.lanes : "(unset)");
    EXPECT_EQ(r.asked, c.asked) << where;
    EXPECT_EQ(r.target, c.target) << where;
    EXPECT_EQ(!r.refused.empty(), c.refused) << where;
  }
}

TEST(GoldenRenders, EveryFactoryPresetRendersAsRecorded) {
  const char* asked_value = std::getenv("KINORO_REWRITE_GOLDEN");
  const Rewrite rewrite = rewrite_asked(asked_value, std::getenv("KINORO_LANES"));
  ASSERT_TRUE(rewrite.refused.empty()) << "KINORO_REWRITE_GOLDEN=" << asked_value << " "
                                       << rewrite.refused;
  const std::vector<std::string> lines = render_all();
  ASSERT_FALSE(lines.empty());
  if (rewrite.asked) {
    std::ofstream out(rewrite.target, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << rewrite.target;
    out << "# preset source frame fps size digest (FNV-1a 64 of the output bytes)\n";
    for (const std::string& l : lines) out << l << '\n';
    ASSERT_TRUE(out.flush()) << "cannot write " << rewrite.target;
    GTEST_SKIP() << "rewrote " << rewrite.target << " with " << lines.size() << " lines";
  }
  const std::string path = golden_path();
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << path
                  << " (KINORO_REWRITE_GOLDEN=<path of the file> writes it)";
  std::vector<std::string> recorded;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') recorded.push_back(line);
  }
  EXPECT_EQ(recorded.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string expected = i < recorded.size() ? recorded[i] : std::string("(none)");
    EXPECT_EQ(lines[i], expected) << "case " << i;
  }
}

}  // namespace
}  // namespace kinoro::ffi
