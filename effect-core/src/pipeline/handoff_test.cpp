// The hand-off between a stream module and the render: every stream module hands each
// band on once, and only once its rows are final, with any number of workers from one to
// eight and on every lane path; and the hand-off's own rules (a band handed on twice runs
// once, the parts a band waits for, a band held back from them).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "../common/run_self_test_util.h"
#include "kinoro/common/pool.h"
#include "kinoro/noise/detail/noise.h"
#include "kinoro/pipeline/detail/handoff.h"
#include "kinoro/testing/hand_over.h"
#include "steps.h"
#include "stream_params_test_util.h"
#include "vhs_internal.h"

namespace kinoro::pipeline {
namespace {

// Band b of a hand-off over `height` rows in bands of `rows` rows.
struct Band {
  std::size_t y0, y1;
};

// A hand-off whose work counts each band's runs and notes its rows.
struct Counted {
  std::vector<int> runs;
  std::vector<Band> bands;
  ImageBuf image;
  explicit Counted(std::size_t height)
      : runs(height), bands(height), image(3, height, Space::Encoded) {}
  void operator()(float* first, std::size_t y0, std::size_t y1) {
    ++runs[y0];
    bands[y0] = {y0, y1};
    EXPECT_EQ(first, image.data.data() + y0 * image.width * 4);
  }
};

// Frames of `height` rows in bands of `rows`, with parts smaller and larger than a band
// and not a multiple of it.
struct PartsCase {
  std::size_t height, rows, part;
};
constexpr PartsCase kPartsCases[] = {{37, 16, 5}, {37, 16, 40}, {64, 16, 16}, {100, 16, 7},
                                     {5, 16, 2},  {50, 1, 3},   {1000, 16, 7}};

::testing::Message traced(const PartsCase& c) {
  return ::testing::Message() << c.height << " rows, bands of " << c.rows << ", parts of "
                              << c.part;
}

TEST(Handoff, HandsEachBandOnOnceWhenItsLastPartIsDone) {
  // The parts done in an order of their own; a band held back waits for its own hand-on,
  // and a second hand-on of a band does nothing.
  for (const PartsCase& c : kPartsCases) {
    SCOPED_TRACE(traced(c));
    Counted counted(c.height);
    const auto work = [&](float* first, std::size_t y0, std::size_t y1) { counted(first, y0, y1); };
    Handoff handoff(counted.image, c.rows, work);
    const std::size_t bands = (c.height + c.rows - 1) / c.rows;
    ASSERT_EQ(handoff.bands(), bands);
    handoff.in_parts(c.part);
    const std::size_t held = bands / 2;
    handoff.hold(held);
    const std::size_t parts = (c.height + c.part - 1) / c.part;
    // Odd parts first, then even ones from the end.
    std::vector<std::size_t> order;
    for (std::size_t k = 1; k < parts; k += 2) order.push_back(k);
    for (std::size_t k = parts; k-- > 0;) {
      if (k % 2 == 0) order.push_back(k);
    }
    std::set<std::size_t> done;
    for (const std::size_t k : order) {
      handoff.part_done(k);
      done.insert(k);
      for (std::size_t b = 0; b < bands; ++b) {
        const std::size_t y0 = b * c.rows;
        const std::size_t y1 = std::min(c.height, y0 + c.rows);
        bool finished = b != held;
        for (std::size_t y = y0; y < y1; ++y) finished = finished && done.count(y / c.part) != 0;
        ASSERT_EQ(counted.runs[y0], finished ? 1 : 0) << "band " << b << " after part " << k;
        ASSERT_EQ(handoff.times_handed(b), finished ? 1u : 0u) << "band " << b;
        if (finished) {
          EXPECT_EQ(counted.bands[y0].y1, y1);
        }
      }
    }
    // The held band goes once handed on; a band handed on again does not.
    handoff.hand_on(held);
    handoff.hand_on(held);
    handoff.hand_on(bands - 1);
    for (std::size_t b = 0; b < bands; ++b) EXPECT_EQ(counted.runs[b * c.rows], 1) << b;
    EXPECT_EQ(handoff.times_handed(held), held == bands - 1 ? 3u : 2u);
    EXPECT_EQ(handoff.times_handed(bands - 1), held == bands - 1 ? 3u : 2u);
  }
}

TEST(Handoff, PartsThenBandsHandsEachBandOnOnceItsRowsAreFinal) {
  // The parts run on the pool's workers, which take the bands once no part is left: each
  // band goes once, after every part under it (each part marks its rows), and the held
  // band only after the last part released it and its finish wrote its rows again; with
  // no band held, the parts never release any and the bands still all go.
  for (const PartsCase& c : kPartsCases) {
    for (const bool holds : {true, false}) {
      SCOPED_TRACE(traced(c) << (holds ? ", one band held" : ", none held"));
      Counted counted(c.height);
      float* const data = counted.image.data.data();
      const std::size_t width = counted.image.width;
      const std::size_t bands = (c.height + c.rows - 1) / c.rows;
      const std::size_t held = holds ? bands / 2 : bands;
      const auto work = [&](float* first, std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
          EXPECT_EQ(first[(y - y0) * width * 4], 1.0f) << "row " << y << " before its part";
          if (y0 == held * c.rows) {
            EXPECT_EQ(first[(y - y0) * width * 4 + 1], 2.0f) << "held row " << y;
          }
        }
        counted(first, y0, y1);
      };
      Handoff handoff(counted.image, c.rows, work);
      handoff.in_parts(c.part);
      if (holds) handoff.hold(held);
      const std::size_t parts = (c.height + c.part - 1) / c.part;
      std::atomic<std::size_t> left{parts};
      const auto part = [&](std::size_t k) {
        for (std::size_t y = k * c.part; y < std::min(c.height, (k + 1) * c.part); ++y) {
          data[y * width * 4] = 1.0f;
        }
        handoff.part_done(k);
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1 && holds) handoff.release_held();
      };
      const auto finish = [&](std::size_t b) {
        EXPECT_EQ(b, held);
        for (std::size_t y = b * c.rows; y < std::min(c.height, (b + 1) * c.rows); ++y) {
          data[y * width * 4 + 1] = 2.0f;
        }
      };
      handoff.parts_then_bands(parts, part, finish);
      for (std::size_t b = 0; b < bands; ++b) {
        EXPECT_EQ(counted.runs[b * c.rows], 1) << "band " << b;
        EXPECT_EQ(handoff.times_handed(b), 1u) << "band " << b;
      }
    }
  }
}

#if KINORO_CHECKS
// The checking builds stop a module that breaks the order of the parts' rule, on any
// number of workers: parts_then_bands without in_parts first (no band would wait for its
// parts), and a release of the held bands before their parts are done (a worker would
// finish a held band whose rows a part still writes).
TEST(HandoffDeathTest, ThePartsRuleIsKeptInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ImageBuf image(3, 48, Space::Encoded);
  const auto work = [](float*, std::size_t, std::size_t) {};
  const auto finish = [](std::size_t) {};
  EXPECT_DEATH(
      {
        Handoff handoff(image, 16, work);
        handoff.parts_then_bands(3, [&](std::size_t k) { handoff.part_done(k); }, finish);
      },
      "in_parts before parts_then_bands");
  // The held band's rows lie in the last part; the first part releases it while the last
  // is still under way (the last part waits for the release, so workers taking the parts
  // at once cannot finish it first).
  EXPECT_DEATH(
      {
        Handoff handoff(image, 16, work);
        handoff.in_parts(16);
        handoff.hold(2);
        std::atomic<bool> released{false};
        const auto part = [&](std::size_t k) {
          if (k == 0) {
            handoff.release_held();
            released.store(true);
          }
          if (k == 2) {
            while (!released.load()) std::this_thread::yield();
          }
          handoff.part_done(k);
        };
        handoff.parts_then_bands(3, part, finish);
      },
      "release_held once the held bands' parts are done");
}
#endif

// A picture with gradients, edges, fine texture and highlights above 1.
ImageBuf picture(std::size_t w, std::size_t h) {
  ImageBuf img(w, h, Space::Encoded);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      float* p = img.data.data() + img.pixel_index(x, y);
      const float grain = noise::hash01(static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(y), 0, 9, 0);
      p[0] = static_cast<float>(x) / static_cast<float>(w) + 0.3f * grain;
      p[1] = static_cast<float>(y) / static_cast<float>(h);
      p[2] = (x / 6 + y / 5) % 2 == 0 ? 1.4f * grain : 0.2f;
      p[3] = 0.9f;
    }
  }
  return img;
}

recipe::Module module_of(recipe::ModuleParams params) {
  recipe::Module m;
  m.params = std::move(params);
  return m;
}

// A stream module's block, the frame it renders and whether it hands bands on itself
// (it does wherever one of its passes finishes the frame's rows).
struct Case {
  std::string what;
  recipe::Module module;
  std::size_t w, h;
  std::int64_t frame;
  float amount;
  bool hands;
};

// A frame of a w × h picture whose VHS dropouts draw on a line, which holds that line's
// band back until they have drawn; −1 when there is none.
std::int64_t vhs_frame_with_dropouts(const vhs::VhsParams& p, std::size_t w, std::size_t h) {
  const ImageBuf probe = picture(w, h);
  for (std::int64_t f = 0; f < 500; ++f) {
    const std::optional<vhs::VhsRun> run = vhs::vhs_setup(probe, p, f, 1.0f, 30.0f);
    if (!run) continue;
    for (const std::uint8_t line :
         vhs::dropout_lines(w, h, run->resolved, run->frame, run->seed, run->line_scale)) {
      if ((line & vhs::kDropoutDrawn) != 0) return f;
    }
  }
  return -1;
}

// Every way each stream module ends its work on a frame: the passes that hand bands on
// as they finish them, and the paths that hand none on.
std::vector<Case> cases() {
  std::vector<Case> all;
  const auto add = [&](std::string what, recipe::ModuleParams params, std::int64_t frame,
                       bool hands) {
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{97, 133}, {64, 40}}) {
      all.push_back({what, module_of(params), w, h, frame, 1.0f, hands});
    }
  };

  camcorder::CamcorderParams smeared;
  smeared.macro = {0.6f, 0.7f, 0.4f, 0.5f, 0.6f, 0.5f, 0.5f, 0.4f};
  smeared.advanced.registrationError = 0.8f;
  smeared.advanced.smearThreshold = 0.5f;
  add("camcorder with the smear", smeared, 4, true);
  camcorder::CamcorderParams lens = smeared;
  lens.macro.sensorSmear = 0.0f;
  lens.advanced.chromaticAberration = 0.04f;
  add("camcorder without the smear", lens, 4, true);
  camcorder::CamcorderParams off;
  off.macro.chromaDetail = 1.0f;
  off.advanced.sensor = camcorder::Sensor::Cmos;
  off.advanced.saturation = 1.0f;
  off.advanced.kneePoint = 1.0f;
  off.advanced.kneeStrength = 0.0f;
  add("camcorder with no stage on", off, 4, false);

  film::FilmParams soft;
  soft.macro.softness = 1.0f;
  soft.macro.halation = 0.6f;
  soft.macro.dust = 0.4f;
  soft.macro.gateWeave = 0.5f;
  soft.advanced.softnessRadius = 0.01f;
  add("film softness and glows", soft, 9, true);
  film::FilmParams glows;
  glows.macro.halation = 1.0f;
  glows.macro.bloom = 1.0f;
  glows.advanced.weaveAmount = 0.02f;
  add("film glows after the weave", glows, 9, true);
  film::FilmParams weave;
  weave.advanced.weaveAmount = 0.02f;
  weave.macro.scratches = 0.5f;
  add("film weave and damage", weave, 9, false);

  vhs::VhsParams tape = stream_cases::running_tape();
  tape.advanced.interlace = true;
  tape.advanced.verticalJitter = 6.0f;
  add("vhs", tape, 3, true);
  for (Case& c : std::vector<Case>(all.end() - 2, all.end())) {
    const std::int64_t f = vhs_frame_with_dropouts(tape, c.w, c.h);
    EXPECT_GE(f, 0) << c.w << "x" << c.h;
    c.what = "vhs with dropouts";
    c.frame = f;
    all.push_back(c);
  }

  add("glitch of rows", stream_cases::glitch_of_rows(), 5, true);
  add("glitch of blocks", stream_cases::glitch_of_blocks(), 5, true);

  // Every module at rest hands nothing on.
  for (Case c : std::vector<Case>(all)) {
    if (c.w != 64) continue;
    c.what += " at rest";
    c.amount = 1e-7f;
    c.hands = false;
    all.push_back(c);
  }
  return all;
}

// A module of every type, each with its parameters' defaults.
template <std::size_t... I>
std::vector<recipe::Module> every_module(std::index_sequence<I...>) {
  return {module_of(recipe::ModuleParams(std::in_place_index<I>))...};
}

TEST(StreamHandoff, TheCasesCoverEveryStreamModule) {
  std::set<std::size_t> streams;
  for (const recipe::Module& m :
       every_module(std::make_index_sequence<std::variant_size_v<recipe::ModuleParams>>())) {
    const ModuleStep step = module_step(m, ModuleCall::at(1.0f, 0, 30.0f), 64, 48);
    if (step.form.form == Form::stream) streams.insert(m.params.index());
  }
  std::set<std::size_t> covered;
  for (const Case& c : cases()) covered.insert(c.module.params.index());
  EXPECT_EQ(streams.size(), 4u);
  EXPECT_EQ(covered, streams);
}

TEST(StreamHandoffChild, EveryModule) {
  const char* n = std::getenv("KINORO_HANDOFF_THREADS");
  if (n == nullptr) GTEST_SKIP() << "runs in a child process";
  ASSERT_TRUE(pool::set_max_threads(static_cast<std::uint32_t>(std::atoi(n))));
  for (const Case& c : cases()) {
    SCOPED_TRACE(::testing::Message() << c.what << ", " << c.w << "x" << c.h << ", frame "
                                      << c.frame);
    const ModuleStep step =
        module_step(c.module, ModuleCall::at(c.amount, c.frame, 30.0f), c.w, c.h);
    ASSERT_EQ(step.form.form, Form::stream);
    kinoro::testing::expect_hand_over_as_whole(
        16, c.hands ? 1 : 0, [&] { return picture(c.w, c.h); },
        [&](ImageBuf& frame) { step.whole(frame); },
        [&](ImageBuf& frame, Handoff& handoff) { step.form.stream(frame, handoff); });
  }
}

TEST(StreamHandoff, EveryStreamModuleHandsEachBandOnOnceWhenFinished) {
  // One to eight workers on the widest lanes, and one and eight on each narrower path (a
  // path the processor lacks runs its widest; under ThreadSanitizer, the widest alone).
  std::vector<std::pair<int, std::string>> runs;
  for (int workers = 1; workers <= 8; ++workers) runs.emplace_back(workers, "");
  for (const char* lanes : {"1", "4", "8"}) {
    if (testutil::kDefaultLanesOnly) break;
    runs.emplace_back(1, lanes);
    runs.emplace_back(8, lanes);
  }
  for (const auto& [workers, lanes] : runs) {
    std::string env = "KINORO_HANDOFF_THREADS=" + std::to_string(workers);
    if (!lanes.empty()) env += " KINORO_LANES=" + lanes;
    const auto run = testutil::run_self("StreamHandoffChild.EveryModule", env);
    EXPECT_EQ(run.status, 0) << env << "\n" << run.output;
  }
}

}  // namespace
}  // namespace kinoro::pipeline
