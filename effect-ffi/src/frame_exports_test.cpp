// The in-place 8-bit frame call against the full render of the same frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kinoro.h"
#include "kinoro/pipeline/pipeline.h"
#include "recipe_text.h"

namespace kinoro::ffi {
namespace {

std::vector<std::uint8_t> random_frame(std::size_t bytes, std::uint32_t seed) {
  std::vector<std::uint8_t> f(bytes);
  for (std::uint8_t& b : f) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<std::uint8_t>(seed);
  }
  return f;
}

// What the call must give: the frame read into a picture, rendered and written back.
std::vector<std::uint8_t> rendered(const std::vector<std::uint8_t>& src, std::size_t stride,
                                   std::size_t w, std::size_t h, bool bgra,
                                   const std::string& text) {
  recipe::Recipe r;
  EXPECT_TRUE(read_recipe(text, r));
  auto picture = ImageBuf::from_packed8(w, h, stride, src, bgra);
  EXPECT_TRUE(picture.ok());
  std::vector<std::uint8_t> out = src;
  pipeline::render_at(std::move(picture).value(), r, 2, 30.0f).write_packed8(out, stride, bgra);
  return out;
}

TEST(FrameInto, ToneOnlyFramesMatchTheFullRender) {
  const std::string recipes[] = {
      R"({"name":"t","basicTone":{"exposure":0.3,"contrast":25,"highlights":-30,"shadows":20,)"
      R"("whites":10,"blacks":-10}})",
      R"({"name":"t","basicTone":{"exposure":-2,"contrast":-70,"contrastPivot":0.3,"blacks":60}})",
      R"({"name":"t","basicTone":{"exposure":4},"masterMix":2})",
      // Not tone-only: a partial mix takes the full render.
      R"({"name":"t","basicTone":{"contrast":50},"masterMix":0.5})",
  };
  const std::size_t w = 83, h = 9, stride = w * 4 + 12;
  const std::vector<std::uint8_t> src = random_frame(stride * h, 99u);
  for (const std::string& text : recipes) {
    for (const int format : {0, 1}) {
      SCOPED_TRACE(text + (format == 1 ? " BGRA" : " RGBA"));
      const std::vector<std::uint8_t> want = rendered(src, stride, w, h, format == 1, text);
      std::vector<std::uint8_t> other = src;
      ASSERT_EQ(kn_process_frame_into(src.data(), stride, other.data(), stride, w, h, format,
                                      text.c_str(), 2, 30.0f),
                0);
      EXPECT_EQ(other, want);
      std::vector<std::uint8_t> in_place = src;
      ASSERT_EQ(kn_process_frame_into(in_place.data(), stride, in_place.data(), stride, w, h,
                                      format, text.c_str(), 2, 30.0f),
                0);
      EXPECT_EQ(in_place, want);
    }
  }
}

TEST(FrameInto, OverlappingFramesStillGetTheFullRender) {
  // The destination starts one row into the source: rows would be overwritten before
  // they are read if the frame were toned row by row in place.
  const std::string text = R"({"name":"t","basicTone":{"exposure":0.5,"shadows":40}})";
  const std::size_t w = 40, h = 6, stride = w * 4;
  std::vector<std::uint8_t> buffer = random_frame(stride * (h + 1), 7u);
  const std::vector<std::uint8_t> src(buffer.begin(), buffer.begin() + stride * h);
  const std::vector<std::uint8_t> want = rendered(src, stride, w, h, false, text);
  ASSERT_EQ(kn_process_frame_into(buffer.data(), stride, buffer.data() + stride, stride, w, h, 0,
                                  text.c_str(), 2, 30.0f),
            0);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + stride, buffer.end()), want);
}

}  // namespace
}  // namespace kinoro::ffi
