// The in-place 8-bit frame call against the full render of the same frame, and the float
// frame call's premultiplied pixels, and the memory frames leave behind.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kinoro.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/testing/resident.h"
#include "preset_test_util.h"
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

using test::preset_recipe;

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

TEST(FrameInto, OverlappingFramesAreReadWholeBeforeAnyRowIsWritten) {
  // Looks whose modules work on rows alone take the band route for an 8-bit frame; a
  // destination that shares memory with the source other than row for row must still get
  // the render of the frame as it came in. On a one-worker pool the bands run one after
  // another, so a band that writes over rows a later band has yet to read shows every
  // time (kinoro_ffi_overlap_one_worker runs this test alone on such a pool).
  kn_set_max_threads(1);
  const std::string looks[] = {
      R"({"name":"t","modules":[{"type":"finish","params":{"vignette":0.8,"fade":0.3}}]})",
      R"({"name":"t","modules":[{"type":"grain","params":{"intensity":0.6}}]})",
      preset_recipe("vhs-clean-sp"),  // not the band route: read whole in any case
  };
  struct Layout {
    const char* name;
    std::size_t src_offset, src_stride, dst_offset, dst_stride;  // in rows
  };
  const Layout layouts[] = {
      {"destination one row further on", 0, 1, 1, 1},
      {"destination one row before", 1, 1, 0, 1},
      {"padded source packed in place", 0, 2, 0, 1},
      {"packed source spread in place", 0, 1, 0, 2},
  };
  const std::size_t w = 29, h = 75, row = w * 4;
  const std::vector<std::uint8_t> src = random_frame(row * h, 11u);
  for (const std::string& look : looks) {
    for (const int format : {0, 1}) {
      const std::vector<std::uint8_t> want = rendered(src, row, w, h, format == 1, look);
      for (const Layout& l : layouts) {
        SCOPED_TRACE(look + " " + l.name + (format == 1 ? " BGRA" : " RGBA"));
        std::vector<std::uint8_t> memory(row * (2 * h + 1));
        for (std::size_t y = 0; y < h; ++y) {
          std::memcpy(&memory[(l.src_offset + y * l.src_stride) * row], &src[y * row], row);
        }
        ASSERT_EQ(kn_process_frame_into(&memory[l.src_offset * row], l.src_stride * row,
                                        &memory[l.dst_offset * row], l.dst_stride * row, w, h,
                                        format, look.c_str(), 2, 30.0f),
                  0);
        std::vector<std::uint8_t> got(row * h);
        for (std::size_t y = 0; y < h; ++y) {
          std::memcpy(&got[y * row], &memory[(l.dst_offset + y * l.dst_stride) * row], row);
        }
        EXPECT_EQ(got, want);
      }
    }
  }
}

// A premultiplied frame of packed rows: transparent black, glow at zero alpha, glow just
// under the floor, a NaN alpha, and ordinary pixels of several alphas.
std::vector<float> premultiplied_frame(std::size_t w, std::size_t h) {
  std::vector<float> f(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = &f[(y * w + x) * 4];
      const float a = 0.25f + 0.125f * static_cast<float>((x + 2 * y) % 7);
      const float fill[6][4] = {
          {0.0f, 0.0f, 0.0f, 0.0f},
          {0.3f, 0.2f, 0.1f, 0.0f},
          {0.1f, 0.05f, 0.02f, 0.00005f},
          {0.2f, 0.1f, 0.05f, std::numeric_limits<float>::quiet_NaN()},
          {0.6f * a, 0.3f * a, 0.2f * a, a},
          {0.9f * a, 0.8f * a, 0.1f * a, a},
      };
      std::memcpy(p, fill[(x * 3 + y) % 6], 4 * sizeof(float));
    }
  }
  return f;
}

// What a premultiplied call must give, from the straight-alpha call: pixels above the
// alpha floor divided, rendered and multiplied by their alpha; the others as they came.
std::vector<float> premultiplied_reference(const std::vector<float>& in, std::size_t w,
                                           std::size_t h, const std::string& recipe,
                                           std::uint32_t flags) {
  std::vector<float> straight = in;
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    const float a = straight[i + 3];
    if (a > KN_F32_ALPHA_FLOOR) {
      for (int c = 0; c < 3; ++c) straight[i + c] = straight[i + c] / a;
    }
  }
  std::vector<float> out(in.size());
  EXPECT_EQ(kn_process_frame_f32_into(straight.data(), 0, out.data(), 0, w, h, recipe.c_str(), 3,
                                      flags & KN_F32_BOTTOM_UP, 30.0f),
            0);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    if (in[i + 3] > KN_F32_ALPHA_FLOOR) {
      for (int c = 0; c < 3; ++c) out[i + c] = out[i + c] * out[i + 3];
    } else {
      std::memcpy(&out[i], &in[i], 4 * sizeof(float));
    }
  }
  return out;
}

// Minor page faults of the process so far: memory the system mapped and cleared for it.
TEST(FrameInto, ARecipeTextThatChangesBetweenFramesIsReadAgain) {
  // The recipe of the last text is kept for the next frame: a second text that differs
  // from the first, in a value of the same length, by a longer number or by being
  // unreadable, must be rendered (or refused) as if it came first.
  const std::string first =
      R"({"name":"g","sourceFormat":{"lines":12,"amount":0.5},"modules":[{"type":"grain",)"
      R"("params":{"intensity":0.05,"scale":0.55,"monochrome":0.9}}]})";
  struct Case {
    std::string second;
    int status;
  };
  const Case cases[] = {
      {R"({"name":"g","sourceFormat":{"lines":12,"amount":0.5},"modules":[{"type":"grain",)"
       R"("params":{"intensity":0.07,"scale":0.55,"monochrome":0.9}}]})",
       0},
      {R"({"name":"g","sourceFormat":{"lines":12,"amount":0.55},"modules":[{"type":"grain",)"
       R"("params":{"intensity":0.05,"scale":0.55,"monochrome":0.9}}]})",
       0},
      {R"({"name":"g","sourceFormat":{"lines":12,"amount":0.5},"modules":[{"type":"grain",)"
       R"("params":{"intensity":0.05,"scale":0.55,"monochrome":0.9}}],"masterMix":x})",
       KN_FRAME_BAD_RECIPE},
  };
  const std::size_t w = 61, h = 37, stride = w * 4;
  const std::vector<std::uint8_t> src = random_frame(stride * h, 5u);
  const std::vector<std::uint8_t> first_want = rendered(src, stride, w, h, false, first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    std::vector<std::uint8_t> out(src.size());
    ASSERT_EQ(kn_process_frame_into(src.data(), 0, out.data(), 0, w, h, 0, first.c_str(), 2,
                                    30.0f),
              0);
    ASSERT_EQ(out, first_want);
    ASSERT_EQ(kn_process_frame_into(src.data(), 0, out.data(), 0, w, h, 0, c.second.c_str(), 2,
                                    30.0f),
              c.status);
    if (c.status != 0) {
      EXPECT_NE(kn_last_error(), nullptr);
      continue;
    }
    const std::vector<std::uint8_t> want = rendered(src, stride, w, h, false, c.second);
    EXPECT_NE(want, first_want);
    EXPECT_EQ(out, want);
  }
}

long minor_faults() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

TEST(FrameInto, RepeatedFramesFindTheirMemoryAgain) {
  // The film looks at full HD, one with a tone and a source format mixed in part (its grid
  // borrowed while the frame is read, before the modules' planes): once every worker has
  // rendered a frame, the next frames borrow only blocks kept from the ones before. A
  // block mapped afresh for every frame shows as a page fault for each of its pages
  // (huge pages are turned off, as one of them would clear hundreds of pages at once).
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer holds freed memory back and hands out fresh pages instead; the
  // test counts only in a run that turns that off (kinoro_ffi_memory_kept).
  const char* asan = std::getenv("ASAN_OPTIONS");
  if (asan == nullptr || std::strstr(asan, "quarantine_size_mb=0") == nullptr) {
    GTEST_SKIP() << "freed memory is held back";
  }
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer's allocator touches fresh pages of its own";
#endif
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  const std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> frame = random_frame(std::size_t{w} * h * 4, 7u);
  std::vector<std::uint8_t> out(frame.size());
  for (const char* look : {"nocteva-1985", "35mm-fine", "16mm-night", "super-8-home-movie",
                           "velvet-banquet"}) {
    SCOPED_TRACE(look);
    char* text = kn_recipe_from_preset(look, nullptr);
    ASSERT_NE(text, nullptr);
    const auto render = [&](std::int64_t index) {
      return kn_process_frame_into(frame.data(), 0, out.data(), 0, w, h, 0, text, index, 30.0f);
    };
    bool rendered = true;
    for (std::int64_t i = 0; i < 4; ++i) rendered = rendered && render(i) == 0;
    // The fewest faults per frame over three runs of frames: on a busy machine a worker
    // may render its first rows of a kind only in a later frame, once, while a block
    // mapped afresh for every frame shows in every run.
    constexpr int kFrames = 4;
    long per_frame = -1;
    for (std::int64_t run = 0; run < 3; ++run) {
      const long before = minor_faults();
      for (std::int64_t i = 0; i < kFrames; ++i) {
        rendered = rendered && render(4 + run * kFrames + i) == 0;
      }
      const long faults = (minor_faults() - before) / kFrames;
      if (per_frame < 0 || faults < per_frame) per_frame = faults;
    }
    kn_string_free(text);
    ASSERT_TRUE(rendered);
    // Kept blocks give a dozen or so (a worker's first rows of a kind); the source
    // format's grid mapped afresh gave about 190.
    EXPECT_LT(per_frame, 64) << "page faults per frame";
  }
}

// Waits until `done` holds, at most a minute (a hang guard, never a measure).
template <class Done>
bool within_a_minute(Done&& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(FrameF32, MemoryGoesBackOnceIdle) {
  // A 4K float frame of a film look leaves blocks in the spare pool for the next frame;
  // once the engine has stood idle a moment, with nothing called, they leave the process.
  // Counted from after a first frame whose spares are let go, when the workers hold what
  // they keep for frames of this width.
#if defined(__SANITIZE_ADDRESS__)
  // As in RepeatedFramesFindTheirMemoryAgain: freed memory held back stays resident.
  const char* asan = std::getenv("ASAN_OPTIONS");
  if (asan == nullptr || std::strstr(asan, "quarantine_size_mb=0") == nullptr) {
    GTEST_SKIP() << "freed memory is held back";
  }
#endif
  const std::uint32_t w = 3840, h = 2160;
  std::vector<float> frame(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 251) / 250.0f;
  std::vector<float> out(frame.size(), 0.0f);
  const std::string recipe = preset_recipe("35mm-fine");
  const auto render = [&] {
    return kn_process_frame_f32_into(frame.data(), 0, out.data(), 0, w, h, recipe.c_str(), 1, 0,
                                     30.0f) == 0;
  };
  spare::Pool& pool = spare::process_pool();
  ASSERT_TRUE(render());
  pool.release_spares();
  using kinoro::testing::resident_bytes;
  const std::size_t before = resident_bytes();
  ASSERT_TRUE(render());
  const std::size_t kept = pool.spare_bytes();
  EXPECT_GE(kept, frame.size() * sizeof(float));
  EXPECT_TRUE(within_a_minute([&] { return resident_bytes() < before + kept / 2; }))
      << "kept " << kept / (1 << 20) << " MiB; grown by "
      << (static_cast<double>(resident_bytes()) - static_cast<double>(before)) / (1 << 20)
      << " MiB";
  EXPECT_EQ(pool.spare_count(), 0u);
}

TEST(FrameInto, EightKFramesLeaveLittleOnceIdleOrReleased) {
  // An 8K frame of each look whose modules keep memory sized by the frame (the glitch's
  // stage copies and rows, the film's rows, the camcorder's desks and tables, the VHS's line
  // space, the grain's lattice rows, the band route's rows): once the engine has stood idle,
  // and at once at release_spares after all of them, at most 128 MiB more stays resident
  // than before the first. Counted from after a small frame of each, which makes what a
  // process makes once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators hold freed memory back";
#endif
  constexpr std::size_t kBar = std::size_t{128} << 20;
  const std::uint32_t w = 7680, h = 4320;
  std::vector<std::uint8_t> frame = random_frame(std::size_t{w} * h * 4, 11u);
  std::vector<std::uint8_t> out(frame.size(), 0);
  std::vector<std::string> recipes;
  // The last, an overlay alone, takes the band route.
  for (const char* look : {"data-break", "pixel-sort", "35mm-fine", "hi8-camcorder-1994",
                           "destroyed-tape", "osd-camcorder-1994"}) {
    recipes.push_back(preset_recipe(look));
  }
  const auto render = [&](const std::string& recipe, std::uint32_t width, std::uint32_t height) {
    return kn_process_frame_into(frame.data(), 0, out.data(), 0, width, height, 0,
                                 recipe.c_str(), 3, 30.0f) == 0;
  };
  for (const std::string& recipe : recipes) ASSERT_TRUE(render(recipe, 64, 64));
  spare::Pool& pool = spare::process_pool();
  pool.release_spares();
  using kinoro::testing::resident_bytes;
  const std::size_t before = resident_bytes();
  const auto state = [&] {
    return "grown by " +
           std::to_string((static_cast<double>(resident_bytes()) - static_cast<double>(before)) /
                          (1 << 20)) +
           " MiB, spares " + std::to_string(pool.spare_count()) + ", caches " +
           std::to_string(pool.keeper_count());
  };
  const auto given_back = [&] {
    return pool.spare_count() == 0 && pool.keeper_count() == 0 &&
           resident_bytes() <= before + kBar;
  };
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(render(recipes[i], w, h));
    EXPECT_TRUE(within_a_minute(given_back)) << state();
  }
  for (const std::string& recipe : recipes) ASSERT_TRUE(render(recipe, w, h));
  pool.release_spares();
  EXPECT_TRUE(given_back()) << state();
}

TEST(FrameInto, FramesComeOutAsAloneWhileTheEngineLetsItsCachesGo) {
  // Looks whose modules keep caches between frames (the glitch, film, camcorder and VHS
  // modules, the overlay and the grain on the band route, the fill and the source format),
  // rendered on three threads at once while another thread lets the engine's spares and
  // caches go again and again: a cache goes only between a thread's calls, so every frame
  // comes out as it does alone.
  const std::uint32_t w = 160, h = 120;
  const std::vector<std::uint8_t> frame = random_frame(std::size_t{w} * h * 4, 5u);
  std::vector<std::string> recipes;
  for (const char* look : {"data-break", "pixel-sort", "35mm-fine", "hi8-camcorder-1994",
                           "destroyed-tape", "gen-blue-screen", "osd-camcorder-1994"}) {
    recipes.push_back(preset_recipe(look));
  }
  recipes.push_back(R"({"name":"t","modules":[{"type":"grain","params":{"intensity":0.6}}]})");
  const auto render = [&](const std::string& recipe, std::int64_t index) {
    std::vector<std::uint8_t> out(frame.size());
    EXPECT_EQ(kn_process_frame_into(frame.data(), 0, out.data(), 0, w, h, 0, recipe.c_str(),
                                    index, 30.0f),
              0);
    return out;
  };
  std::vector<std::vector<std::uint8_t>> alone;
  for (std::size_t i = 0; i < recipes.size(); ++i) alone.push_back(render(recipes[i], i));
  std::atomic<bool> done{false};
  std::thread letting_go([&] {
    while (!done.load()) {
      spare::process_pool().release_spares();
      std::this_thread::yield();
    }
  });
  std::atomic<int> differ{0};
  std::vector<std::thread> renders;
  for (int t = 0; t < 3; ++t) {
    renders.emplace_back([&] {
      for (int round = 0; round < 6; ++round) {
        for (std::size_t i = 0; i < recipes.size(); ++i) {
          if (render(recipes[i], i) != alone[i]) ++differ;
        }
      }
    });
  }
  for (std::thread& r : renders) r.join();
  done = true;
  letting_go.join();
  EXPECT_EQ(differ.load(), 0);
}

TEST(FrameF32, PremultipliedPixelsAtZeroAlphaComeOutAsTheyWentIn) {
  const std::size_t w = 37, h = 11, row = w * 4;
  const std::vector<float> src = premultiplied_frame(w, h);
  const std::string grain = R"({"name":"t","modules":[{"type":"grain","params":{"intensity":0.6}}]})";
  // The look spreads colour over neighbouring pixels (VHS), and one adds grain everywhere.
  const std::pair<const char*, std::string> looks[] = {{"grain", grain},
                                                       {"vhs-clean-sp", preset_recipe("vhs-clean-sp")}};
  for (const auto& [look, recipe] : looks) {
    for (const std::uint32_t flags : {KN_F32_PREMULTIPLIED, KN_F32_PREMULTIPLIED | KN_F32_BOTTOM_UP}) {
      const std::vector<float> want = premultiplied_reference(src, w, h, recipe, flags);
      // The destination apart from the source, the source itself, and one row further
      // on in the same memory.
      for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(std::string(look) + " flags " + std::to_string(flags) + " layout " +
                     std::to_string(offset));
        std::vector<float> memory(row * (h + 1), -9.0f);
        std::vector<float> apart(row * h, -9.0f);
        std::memcpy(memory.data(), src.data(), src.size() * sizeof(float));
        float* dst = offset == 0 ? apart.data() : memory.data() + (offset - 1) * row;
        ASSERT_EQ(kn_process_frame_f32_into(memory.data(), 0, dst, 0, w, h, recipe.c_str(), 3,
                                            flags, 30.0f),
                  0);
        EXPECT_EQ(std::memcmp(dst, want.data(), want.size() * sizeof(float)), 0);
      }
    }
  }
}

TEST(FrameF32, TransparentBlackStaysTransparentBlack) {
  const std::size_t w = 64, h = 32;
  std::vector<float> frame(w * h * 4, 0.0f);
  const std::string recipe = preset_recipe("35mm-fine");
  ASSERT_EQ(kn_process_frame_f32_into(frame.data(), 0, frame.data(), 0, w, h, recipe.c_str(), 5,
                                      KN_F32_PREMULTIPLIED | KN_F32_BOTTOM_UP, 25.0f),
            0);
  EXPECT_EQ(frame, std::vector<float>(w * h * 4, 0.0f));
  // Straight alpha keeps the look's colour: the rule is the premultiplied one.
  ASSERT_EQ(kn_process_frame_f32_into(frame.data(), 0, frame.data(), 0, w, h, recipe.c_str(), 5,
                                      KN_F32_BOTTOM_UP, 25.0f),
            0);
  EXPECT_NE(frame, std::vector<float>(w * h * 4, 0.0f));
}

}  // namespace
}  // namespace kinoro::ffi
