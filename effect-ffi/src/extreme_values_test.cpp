// Factory presets with one number set to an extreme a recipe may hold: every frame renders,
// no sample handed to a host is infinite or not a number, and a frame's memory stays
// bounded by its size.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kinoro.h"
#include "kinoro/json/parse.h"
#include "kinoro/json/write.h"

namespace {

using kinoro::json::Value;

// A preset's recipe with the number at `path` (keys and list indices between slashes) set
// to `value`.
std::string with_value(const char* preset, std::string_view path, double value) {
  char* text = kn_recipe_from_preset(preset, nullptr);
  EXPECT_NE(text, nullptr) << preset;
  Value recipe;
  std::string error;
  EXPECT_TRUE(kinoro::json::parse(text != nullptr ? text : "", recipe, error)) << error;
  kn_string_free(text);
  Value* at = &recipe;
  while (!path.empty() && at != nullptr) {
    const std::size_t end = path.find('/', 1);
    const std::string step(path.substr(1, end == std::string_view::npos ? path.size() - 1 : end - 1));
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end);
    if (at->is_array()) {
      const std::size_t i = std::stoul(step);
      at = i < at->as_array().size() ? &at->as_array()[i] : nullptr;
    } else {
      at = at->find(step);
    }
  }
  EXPECT_NE(at, nullptr) << preset << " has no " << path;
  if (at != nullptr) *at = Value::number(value);
  return kinoro::json::to_compact_text(recipe);
}

struct Case {
  const char* preset;
  const char* path;
  double value;
};

// Found by setting every number of every factory preset to ±1e38, ±1e9 and ±1e39 (which
// reads as an infinity) and rendering 48 × 32 at frames 0 and 7: 476 of them made some or
// all of a frame infinite or not a number, all by finish, grain, overlay shadow, fill and
// film flicker values; one of each kind.
const Case kNotFinite[] = {
    {"vhs-clean-sp", "/modules/2/params/vignette", 1e39},
    {"vhs-clean-sp", "/modules/2/params/saturation", -1e39},
    {"camcorder-1998", "/modules/2/params/midtoneAmount", 1e39},
    {"early-color-tv", "/modules/2/params/highlightTint/0", -1e39},
    {"35mm-fine", "/modules/0/params/macro/flicker", 1e39},
    {"gen-no-signal", "/modules/1/params/perChannelIntensity/0", 1e39},
    {"gen-blue-screen", "/fill/color/0", 1e38},
    {"osd-camette-1987", "/modules/0/params/shadow", 1e9},
};

TEST(ExtremeValues, FloatFramesStayFinite) {
  constexpr std::uint32_t w = 48, h = 32;
  std::vector<float> src(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 255) / 254.0f;
  for (const Case& c : kNotFinite) {
    SCOPED_TRACE(testing::Message() << c.preset << " " << c.path << " " << c.value);
    const std::string recipe = with_value(c.preset, c.path, c.value);
    for (const std::uint32_t flags : {0u, KN_F32_PREMULTIPLIED}) {
      std::vector<float> dst(src.size());
      ASSERT_EQ(kn_process_frame_f32_into(src.data(), 0, dst.data(), 0, w, h, recipe.c_str(), 7,
                                          flags, 30.0f),
                KN_OK);
      std::size_t bad = 0;
      for (const float v : dst) bad += std::isfinite(v) ? 0 : 1;
      EXPECT_EQ(bad, 0u) << "flags " << flags;
    }
  }
}

// The numbers that set how many things a frame draws, or how large: counts, densities,
// sizes and radii of every module. Each is rendered at 1920 × 1080 as 1e39 (which reads
// as an infinity, so the module takes the largest finite value: the most any number asks
// for), in a child process that reports how far its resident memory grew; the samples
// handed back must be finite.
struct Count {
  const char* preset;
  const char* module;  // the path of the module's parameters
  const char* path;    // within them
};
const Count kCounts[] = {
    {"super-8-home-movie", "/modules/0/params", "/advanced/scratchCount"},
    {"super-8-home-movie", "/modules/0/params", "/advanced/scratchWidth"},
    {"super-8-home-movie", "/modules/0/params", "/advanced/dustDensity"},
    {"super-8-home-movie", "/modules/0/params", "/advanced/dustSize"},
    {"super-8-home-movie", "/modules/0/params", "/advanced/halationRadius"},
    {"super-8-home-movie", "/modules/0/params", "/advanced/bloomRadius"},
    {"super-8-home-movie", "/modules/0/params", "/advanced/softnessRadius"},
    {"super-8-home-movie", "/modules/0/params", "/macro/dust"},
    {"super-8-home-movie", "/modules/0/params", "/macro/scratches"},
    {"data-break", "/modules/0/params", "/advanced/sliceCount"},
    {"data-break", "/modules/0/params", "/advanced/sliceHeight"},
    {"data-break", "/modules/0/params", "/advanced/blockCount"},
    {"data-break", "/modules/0/params", "/advanced/blockSize"},
    {"data-break", "/modules/0/params", "/advanced/seekBands"},
    {"data-break", "/modules/0/params", "/advanced/seekHeight"},
    {"data-break", "/modules/0/params", "/advanced/posterizeLevels"},
    {"data-break", "/modules/0/params", "/advanced/compressionBlock"},
    {"data-break", "/modules/0/params", "/advanced/sortLength"},
    {"data-break", "/modules/0/params", "/macro/sliceDisplace"},
    {"data-break", "/modules/0/params", "/macro/blockDisplace"},
    {"data-break", "/modules/0/params", "/macro/seek"},
    {"destroyed-tape", "/modules/0/params", "/advanced/dropoutProbability"},
    {"destroyed-tape", "/modules/0/params", "/advanced/dropoutLength"},
    {"destroyed-tape", "/modules/0/params", "/advanced/dropoutThickness"},
    {"destroyed-tape", "/modules/0/params", "/advanced/headSwitchHeight"},
    {"destroyed-tape", "/modules/0/params", "/advanced/trackingHeight"},
    {"destroyed-tape", "/modules/0/params", "/advanced/snowIntensity"},
    {"destroyed-tape", "/modules/0/params", "/advanced/lumaSmear"},
    {"destroyed-tape", "/modules/0/params", "/macro/dropouts"},
    {"destroyed-tape", "/modules/0/params", "/macro/snow"},
    {"destroyed-tape", "/modules/1/params", "/scale"},
    {"destroyed-tape", "/modules/1/params", "/perChannelSize/0"},
    {"hi8-camcorder-1994", "/modules/0/params", "/advanced/sharpenRadius"},
    {"hi8-camcorder-1994", "/modules/0/params", "/advanced/cornerSoftness"},
    {"hi8-camcorder-1994", "/modules/0/params", "/advanced/chromaticAberration"},
    {"hi8-camcorder-1994", "/modules/0/params", "/advanced/registrationError"},
    {"osd-camcorder-1994", "/modules/0/params", "/scale"},
    {"osd-camcorder-1994", "/modules/0/params", "/brackets"},
    {"osd-camcorder-1994", "/modules/0/params", "/shadow"},
};

TEST(ExtremeValues, HugeCountsRenderInBoundedMemory) {
  constexpr std::uint32_t w = 1920, h = 1080;
  std::vector<float> src(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 251) / 250.0f;
  for (const Count& c : kCounts) {
    for (const double value : {1e39}) {
      SCOPED_TRACE(testing::Message() << c.preset << " " << c.module << c.path << " " << value);
      const std::string recipe = with_value(c.preset, std::string(c.module) + c.path, value);
      const pid_t child = fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        std::vector<float> dst(src.size());
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const bool ok = kn_process_frame_f32_into(src.data(), 0, dst.data(), 0, w, h,
                                                  recipe.c_str(), 3, 0, 30.0f) == KN_OK;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const long grown_mib = (after.ru_maxrss - before.ru_maxrss) / 1024;
        bool finite = true;
        for (const float v : dst) finite = finite && std::isfinite(v);
        _exit(!ok ? 1 : grown_mib >= 500 ? 2 : !finite ? 3 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0)
          << "1: the render failed; 2: it took 500 MiB or more; 3: a sample was not finite";
    }
  }
}

}  // namespace
