#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kinoro/pipeline/pipeline.h"
#include "kinoro/tone/tone.h"
#include "plan.h"
#include "routes.h"
#include "steps.h"
#include "stream_params_test_util.h"
#include "test_entries.h"

namespace kinoro::pipeline {
namespace {

using recipe::MasterBlend;
using recipe::Module;
using recipe::Recipe;

ImageBuf frame(std::size_t w, std::size_t h, Space space = Space::Encoded) {
  ImageBuf img(w, h, space);
  for (std::size_t i = 0; i < img.data.size(); ++i) {
    img.data[i] = (i % 4 == 3) ? 0.75f : static_cast<float>(i % 23) / 20.0f;  // up to 1.1
  }
  return img;
}

Module module_of(recipe::ModuleParams params) {
  Module m;
  m.params = std::move(params);
  return m;
}

Module finish_module(float fade, float saturation = 1.0f) {
  finish::FinishParams p;
  p.fade = fade;
  p.saturation = saturation;
  return module_of(p);
}

Recipe with_modules(std::vector<Module> modules) {
  Recipe r;
  r.modules = std::move(modules);
  return r;
}

// The effect alone: what the working image becomes at full mix with a normal blend.
ImageBuf effect_of(const ImageBuf& src, Recipe r) {
  r.masterMix = 1.0f;
  r.masterBlend = MasterBlend::Normal;
  return render_base_at(src, r, 0, 30.0f);
}

TEST(Pipeline, PassThroughReturnsTheEncodedSource) {
  const ImageBuf lin = frame(5, 3, Space::Linear);
  Recipe zero_mix = with_modules({finish_module(1.0f)});
  zero_mix.masterMix = 0.0f;
  Module off = finish_module(1.0f);
  off.enabled = false;
  const Recipe cases[] = {Recipe{}, zero_mix, with_modules({off})};
  for (const Recipe& r : cases) {
    const ImageBuf out = render_at(lin, r, 0, 30.0f);
    EXPECT_EQ(out.space, Space::Encoded);
    EXPECT_EQ(out.data, lin.in_space(Space::Encoded).data);
    EXPECT_TRUE(plan_of(r, 0, 30.0f, lin.width, lin.height).passes_through());
  }
}

TEST(Pipeline, RefusesAPictureWhoseSamplesDoNotMatchItsSize) {
  ImageBuf short_one = frame(4, 3);
  short_one.data.resize(4 * 3 * 4 - 4);
  ImageBuf wide = frame(4, 3);
  wide.width = 5;
  const Recipe r = with_modules({finish_module(0.5f)});
  for (const ImageBuf* img : {&short_one, &wide}) {
    EXPECT_THROW(render_at(*img, r, 0, 30.0f), std::invalid_argument);
    EXPECT_THROW(render_at(ImageBuf(*img), r, 0, 30.0f), std::invalid_argument);
    EXPECT_THROW(render_base_at(*img, Recipe{}, 0, 30.0f), std::invalid_argument);
    EXPECT_THROW(render_preview_at(*img, r, 2, 0, 30.0f), std::invalid_argument);
  }
}

TEST(Pipeline, TimeWindowGatesTheEffect) {
  const ImageBuf src = frame(4, 4);
  Recipe r = with_modules({finish_module(1.0f)});
  r.timeWindow = recipe::TimeWindow{1.0f, 3.0f, 0.15f, 0.15f};
  EXPECT_EQ(render_at(src, r, 0, 30.0f).data, src.data);
  Recipe always = r;
  always.timeWindow.reset();
  EXPECT_EQ(render_at(src, r, 60, 30.0f).data, render_at(src, always, 0, 30.0f).data);
}

TEST(Pipeline, InfiniteMixInAClosedWindowLeavesThePicture) {
  const ImageBuf src = frame(4, 4);
  Recipe r = with_modules({finish_module(1.0f)});
  r.masterMix = std::numeric_limits<float>::infinity();
  r.masterBlend = MasterBlend::Screen;
  r.timeWindow = recipe::TimeWindow{1.0f, 3.0f, 0.15f, 0.15f};
  EXPECT_EQ(mix_at(r, 0, 30.0f), 0.0f);
  EXPECT_EQ(render_at(src, r, 0, 30.0f).data, src.data);
  EXPECT_EQ(mix_at(r, 60, 30.0f), 1.0f);
}

TEST(Pipeline, MasterBlendModes) {
  ImageBuf src = frame(6, 2);
  src.data[0] = 1.4f;  // a reference value above 1
  const Recipe base = with_modules({finish_module(1.0f, 0.3f)});
  const ImageBuf e = effect_of(src, base);
  const struct {
    MasterBlend mode;
    float mix;
  } cases[] = {{MasterBlend::Normal, 0.5f},   {MasterBlend::Screen, 0.7f},
               {MasterBlend::Add, 1.0f},      {MasterBlend::Multiply, 0.5f},
               {MasterBlend::Lighten, 1.0f}};
  for (const auto& c : cases) {
    Recipe r = base;
    r.masterBlend = c.mode;
    r.masterMix = c.mix;
    const ImageBuf out = render_at(src, r, 0, 30.0f);
    for (std::size_t i = 0; i < out.data.size(); ++i) {
      const float o = src.data[i];
      if (i % 4 == 3) {
        EXPECT_EQ(out.data[i], e.data[i]);  // alpha is the effect's
        continue;
      }
      const float a = std::fmin(std::fmax(o, 0.0f), 1.0f);
      const float b = std::fmin(std::fmax(e.data[i], 0.0f), 1.0f);
      float v = e.data[i];
      if (c.mode == MasterBlend::Screen) v = 1.0f - (1.0f - a) * (1.0f - b);
      if (c.mode == MasterBlend::Add) v = std::fmin(a + b, 1.0f);
      if (c.mode == MasterBlend::Multiply) v = a * b;
      if (c.mode == MasterBlend::Lighten) v = std::fmax(a, b);
      ASSERT_EQ(out.data[i], o + c.mix * (v - o)) << "mode " << int(c.mode) << " at " << i;
    }
  }
  // Lighten at full mix: reference 1.4 against a darker effect gives 1 (both clamped).
  Recipe lighten = base;
  lighten.masterBlend = MasterBlend::Lighten;
  EXPECT_EQ(render_at(src, lighten, 0, 30.0f).data[0], 1.0f);
}

TEST(Pipeline, FillMovesColourAndKeepsAlpha) {
  const ImageBuf src = frame(3, 3);
  Recipe r;
  r.fill = recipe::Fill{{0.2f, 0.4f, 0.9f}, 2.5f};
  const ImageBuf out = render_at(src, r, 0, 30.0f);
  for (std::size_t i = 0; i < out.data.size(); i += 4) {
    EXPECT_FLOAT_EQ(out.data[i], 0.2f);
    EXPECT_FLOAT_EQ(out.data[i + 1], 0.4f);
    EXPECT_FLOAT_EQ(out.data[i + 2], 0.9f);
    EXPECT_EQ(out.data[i + 3], 0.75f);
  }
  ImageBuf half = src;
  Recipe h;
  h.fill = recipe::Fill{{1.0f, 0.0f, 0.0f}, 0.25f};
  apply_fill(half, h);
  EXPECT_EQ(half.data[4], src.data[4] + 0.25f * (1.0f - src.data[4]));
  EXPECT_EQ(half.data[5], src.data[5] + 0.25f * (0.0f - src.data[5]));
}

TEST(Pipeline, SourceFormatSwitchesAndReplaces) {
  ImageBuf src = frame(40, 30);
  const struct {
    std::uint32_t lines, tvLines;
    float amount;
    bool changes;
  } cases[] = {{480, 240, 0.00005f, false}, {0, 240, 1.0f, false}, {480, 0, 1.0f, false},
               {20, 12, 1.0f, true},        {20, 12, 0.5f, true}};
  for (const auto& c : cases) {
    Recipe r;
    r.sourceFormat = recipe::SourceFormat{c.lines, c.tvLines, c.amount};
    ImageBuf img = src;
    apply_source_format(img, r);
    if (!c.changes) {
      EXPECT_EQ(img.data, src.data);
      continue;
    }
    const ImageBuf through = src.resample_through(16, 20);  // width max(16, 16), height 20
    for (std::size_t i = 0; i < img.data.size(); ++i) {
      float expected = src.data[i] + c.amount * (through.data[i] - src.data[i]);
      if (c.amount >= 1.0f) expected = through.data[i];  // replaced, alpha included
      else if (i % 4 == 3) expected = src.data[i];       // alpha kept
      ASSERT_EQ(img.data[i], expected) << i;
    }
  }
}

TEST(Pipeline, ActiveModulesOrderSoloAndAmounts) {
  auto overlay = [](bool burned) {
    overlay::OverlayParams p;
    p.burnedIn = burned;
    return module_of(p);
  };
  const Module vhs = module_of(vhs::VhsParams{});
  const Module film = module_of(film::FilmParams{});
  for (bool burned : {true, false}) {
    const Recipe r = with_modules({vhs, overlay(burned), film});
    const auto act = active_modules(r);
    ASSERT_EQ(act.size(), 3u);
    const std::vector<const Module*> expected =
        burned ? std::vector<const Module*>{&r.modules[1], &r.modules[2], &r.modules[0]}
               : std::vector<const Module*>{&r.modules[2], &r.modules[0], &r.modules[1]};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(act[i].module, expected[i]);
  }

  Module loud = finish_module(0.1f);
  loud.amount = 3.0f;
  Module negative = finish_module(0.1f);
  negative.amount = -1.0f;
  Module tiny = finish_module(0.1f);
  tiny.amount = 0.000001f;
  const auto amounts = active_modules(with_modules({loud, negative, tiny}));
  ASSERT_EQ(amounts.size(), 1u);
  EXPECT_EQ(amounts[0].amount, 2.0f);

  Module solo = finish_module(0.2f);
  solo.solo = true;
  const Recipe one_solo = with_modules({finish_module(0.1f), solo});
  const auto s = active_modules(one_solo);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].module, &one_solo.modules[1]);

  Module disabled_solo = solo;
  disabled_solo.enabled = false;
  EXPECT_EQ(active_modules(with_modules({finish_module(0.1f), disabled_solo})).size(), 1u);
  EXPECT_TRUE(active_modules(Recipe{}).empty());
}

TEST(Pipeline, EventsLayerInOrderAndNestedOnesNeverRun) {
  const ImageBuf src = frame(4, 3);
  Recipe first = with_modules({finish_module(0.5f)});
  Recipe second = with_modules({finish_module(0.0f, 0.2f)});
  second.masterMix = 0.5f;
  Recipe main;
  main.events = {first, second};
  const ImageBuf expected =
      render_base_at(render_base_at(src, first, 0, 30.0f), second, 0, 30.0f);
  EXPECT_EQ(render_at(src, main, 0, 30.0f).data, expected.data);
  EXPECT_FALSE(plan_of(main, 0, 30.0f, src.width, src.height).passes_through());

  // An event that carries events of its own: only the event itself is applied.
  Recipe outer = first;
  outer.events = {second};
  Recipe host;
  host.events = {outer};
  EXPECT_EQ(render_at(src, host, 0, 30.0f).data, render_base_at(src, first, 0, 30.0f).data);
  Recipe nested_only;
  nested_only.events = {Recipe{}};
  nested_only.events[0].events = {first};
  EXPECT_EQ(render_at(src, nested_only, 0, 30.0f).data, src.data);
}

TEST(Pipeline, ActiveRenderRoundTripsThroughLinearLight) {
  // A non-neutral recipe whose effect leaves colours alone still makes the linear round
  // trip; alpha comes through unchanged.
  const ImageBuf src = frame(4, 4);
  Recipe r = with_modules({finish_module(0.0f)});
  r.fill = recipe::Fill{{0, 0, 0}, 0.000002f};  // active but invisible
  const ImageBuf out = render_at(src, r, 0, 30.0f);
  const ImageBuf trip = src.in_space(Space::Linear).in_space(Space::Encoded);
  for (std::size_t i = 3; i < out.data.size(); i += 4) EXPECT_EQ(out.data[i], src.data[i]);
  for (std::size_t i = 0; i < out.data.size(); i += 4) {
    EXPECT_FLOAT_EQ(out.data[i], trip.data[i] + 0.000002f * (0.0f - trip.data[i]));
  }
}

}  // namespace
}  // namespace kinoro::pipeline

namespace kinoro::pipeline {
namespace {

TEST(Pipeline, RenderingAGivenUpFrameMatchesRenderingACopy) {
  recipe::Recipe blended = with_modules({finish_module(0.4f, 0.5f)});
  blended.masterMix = 0.6f;
  blended.masterBlend = recipe::MasterBlend::Multiply;
  recipe::Recipe toned;
  toned.basicTone.exposure = 0.5f;
  toned.events = {blended, recipe::Recipe{}};
  const recipe::Recipe cases[] = {recipe::Recipe{}, blended, toned};
  for (Space space : {Space::Encoded, Space::Linear}) {
    const ImageBuf src = frame(9, 5, space);
    for (const recipe::Recipe& r : cases) {
      ImageBuf given = src;
      const ImageBuf a = render_at(src, r, 4, 24.0f);
      const ImageBuf b = render_at(std::move(given), r, 4, 24.0f);
      EXPECT_EQ(b.space, Space::Encoded);
      EXPECT_EQ(a.data, b.data);
    }
  }
}

TEST(Pipeline, ToneOnlyRendersAreTheToneAlone) {
  Recipe toned;
  toned.basicTone.exposure = 0.4f;
  toned.basicTone.contrast = -20;
  const auto variant = [&](auto change) {
    Recipe r = toned.clone();
    change(r);
    return r;
  };
  Module disabled = finish_module(0.5f);
  disabled.enabled = false;
  Recipe active_event = with_modules({finish_module(0.5f)});
  Recipe closed_event = active_event.clone();
  closed_event.masterMix = 0.0f;
  struct Case {
    const char* what;
    Recipe recipe;
    bool tone_only;
  };
  Case cases[] = {
      {"tone", toned.clone(), true},
      {"mix above 1 limits to 1", variant([](Recipe& r) { r.masterMix = 3.0f; }), true},
      {"disabled module", variant([&](Recipe& r) { r.modules = {disabled}; }), true},
      {"event that passes through",
       variant([&](Recipe& r) { r.events = {closed_event.clone()}; }), true},
      {"invisible fill", variant([](Recipe& r) { r.fill = recipe::Fill{{1, 0, 0}, 1e-7f}; }),
       true},
      {"neutral", Recipe{}, false},
      {"partial mix", variant([](Recipe& r) { r.masterMix = 0.5f; }), false},
      {"screen blend", variant([](Recipe& r) { r.masterBlend = MasterBlend::Screen; }), false},
      {"fill", variant([](Recipe& r) { r.fill = recipe::Fill{{1, 0, 0}, 0.3f}; }), false},
      {"source format", variant([](Recipe& r) { r.sourceFormat = recipe::SourceFormat{}; }),
       false},
      {"module", variant([](Recipe& r) { r.modules = {finish_module(0.2f)}; }), false},
      {"active event", variant([&](Recipe& r) { r.events = {active_event.clone()}; }), false},
      {"window fading in",
       variant([](Recipe& r) { r.timeWindow = recipe::TimeWindow{0.0f, 10.0f, 1.0f, 1.0f}; }),
       false},
  };
  const ImageBuf src = frame(9, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plan_of(c.recipe, 0, 30.0f, src.width, src.height).tone_only(), c.tone_only);
    if (!c.tone_only) continue;
    ImageBuf toned_only = src;
    tone::apply_basic_tone_encoded(toned_only, c.recipe.basicTone);
    EXPECT_EQ(render_at(src, c.recipe, 0, 30.0f).data, toned_only.data);
  }
}

noise::NoiseLayer grain_layer() {
  noise::NoiseLayer g;
  g.intensity = 0.05f;
  return g;
}

TEST(Pipeline, RowsHandedOnAreTheRendersRows) {
  // Every row reaches the sink once and holds what the render returns, whether the rows
  // come from inside the last modules, band by band (on a frame of several bands), or
  // from a pass after the render.
  Module vignette = finish_module(0.2f, 0.8f);
  std::get<finish::FinishParams>(vignette.params).vignette = 0.5f;
  Module inactive = finish_module(0.3f);
  inactive.amount = 0.0f;
  overlay::OverlayParams drawn_over;
  drawn_over.burnedIn = false;
  drawn_over.rec = 1.0f;
  Recipe partial = with_modules({vignette});
  partial.masterMix = 0.5f;
  Recipe with_event = with_modules({vignette});
  with_event.events = {with_modules({finish_module(0.1f)})};
  Recipe toned = with_modules({vignette});
  toned.basicTone.exposure = 0.3f;
  const vhs::VhsParams tape = stream_cases::running_tape();
  const glitch::GlitchParams rows_glitch = stream_cases::glitch_of_rows();
  const glitch::GlitchParams block_glitch = stream_cases::glitch_of_blocks();
  struct Case {
    const char* what;
    Recipe recipe;
  };
  const Case cases[] = {
      {"neutral", Recipe{}},
      {"finish last", with_modules({module_of(grain_layer()), vignette})},
      {"toned, finish last", toned.clone()},
      {"neutral finish last", with_modules({finish_module(0.0f)})},
      {"finish not running", with_modules({module_of(grain_layer()), inactive})},
      {"overlay after finish", with_modules({vignette, module_of(drawn_over)})},
      {"grain last", with_modules({module_of(grain_layer())})},
      {"vhs, then grain, a finish and an overlay",
       with_modules({module_of(vhs::VhsParams{}), module_of(grain_layer()), vignette,
                     module_of(drawn_over)})},
      {"a running vhs, then grain and a finish",
       with_modules({module_of(tape), module_of(grain_layer()), vignette})},
      {"a running vhs last", with_modules({module_of(tape)})},
      {"a glitch of rows last", with_modules({module_of(rows_glitch)})},
      {"a glitch of blocks, then a finish", with_modules({module_of(block_glitch), vignette})},
      {"a running vhs, then a glitch", with_modules({module_of(tape), module_of(rows_glitch)})},
      {"partial mix", partial.clone()},
      {"event", with_event.clone()},
  };
  const ImageBuf src = frame(37, 41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageBuf expected = render_at(src, c.recipe, 3, 30.0f);
    std::vector<float> rows(src.data.size(), -7.0f);
    std::vector<int> visits(src.height, 0);
    const auto keep = [&](const float* row, std::size_t y) {
      ++visits[y];
      std::copy(row, row + src.width * 4, rows.begin() + static_cast<std::ptrdiff_t>(y * src.width * 4));
    };
    ImageBuf given = src;
    const ImageBuf out = render_at(std::move(given), c.recipe, 3, 30.0f, RowSink::of(keep));
    EXPECT_EQ(visits, std::vector<int>(src.height, 1));
    EXPECT_EQ(out.space, Space::Encoded);
    ASSERT_EQ(out.data.size(), expected.data.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[i]), std::bit_cast<std::uint32_t>(expected.data[i]))
          << "sample " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out.data[i]), std::bit_cast<std::uint32_t>(expected.data[i]))
          << "sample " << i;
    }
  }
}

// A w × h frame of packed bytes unpacked plainly and rendered at frame 5, and unpacked
// through the recipe's byte steps and rendered from after them: the same floats.
void expect_read_through_steps_renders_as_plain(const std::vector<std::uint8_t>& bytes,
                                                std::size_t w, std::size_t h,
                                                const ByteSteps& steps, const Recipe& r) {
  ImageBuf plain = ImageBuf::from_packed8(w, h, 0, bytes, false).value();
  const ImageBuf want = render_at(std::move(plain), r, 5, 30.0f);
  ImageBuf stepped = read_through_byte_steps(w, h, 0, bytes, false, steps, r).value();
  const auto nothing = [](const float*, std::size_t) {};
  const ImageBuf got =
      render_after_byte_steps(std::move(stepped), r, 5, 30.0f, RowSink::of(nothing));
  ASSERT_EQ(got.data.size(), want.data.size());
  for (std::size_t i = 0; i < want.data.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got.data[i]), std::bit_cast<std::uint32_t>(want.data[i]))
        << "sample " << i;
  }
}

TEST(Pipeline, AFrameReadThroughItsByteStepsRendersAsTheFrameItself) {
  // Every byte value in every channel, unpacked plainly and rendered, or unpacked through
  // the recipe's byte steps and rendered from after them: the same floats. And the steps
  // exist only where nothing needs the untouched source. Tall enough for a source format
  // to reduce rows as well as columns, as the frame is read.
  constexpr std::size_t kW = 67, kH = 41;
  std::vector<std::uint8_t> bytes(kW * kH * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  overlay::OverlayParams osd;
  osd.rec = 1.0f;
  osd.counter = 1.0f;
  osd.scale = 0.2f;
  Recipe drawn = with_modules({module_of(osd)});
  Recipe filled = with_modules({module_of(grain_layer())});
  filled.fill = recipe::Fill{{0.067f, 0.051f, 0.4f}, 1.0f};
  Recipe half_filled = with_modules({finish_module(0.3f)});
  half_filled.fill = recipe::Fill{{0.9f, -0.2f, 1.5f}, 0.35f};
  Recipe formatted = filled.clone();
  formatted.sourceFormat = recipe::SourceFormat{6, 5, 0.6f};
  Recipe toned = drawn.clone();
  toned.basicTone.contrast = 10.0f;
  Recipe toned_more = with_modules({finish_module(0.3f)});
  toned_more.basicTone.exposure = -0.4f;
  toned_more.basicTone.contrast = -30.0f;
  toned_more.basicTone.highlights = 20.0f;
  toned_more.basicTone.blacks = 8.0f;
  Recipe toned_filled = filled.clone();
  toned_filled.basicTone.shadows = 5.0f;
  Recipe toned_formatted = toned_more.clone();
  toned_formatted.sourceFormat = recipe::SourceFormat{16, 30, 1.0f};
  Recipe toned_half_formatted = toned.clone();
  toned_half_formatted.sourceFormat = recipe::SourceFormat{20, 12, 0.55f};
  Recipe partial = drawn.clone();
  partial.masterMix = 0.5f;
  Recipe screened = drawn.clone();
  screened.masterBlend = MasterBlend::Screen;
  Recipe with_event = drawn.clone();
  with_event.events = {with_modules({finish_module(0.1f)})};
  struct Case {
    const char* what;
    Recipe recipe;
    bool steps;
  };
  const Case cases[] = {
      {"overlay", drawn.clone(), true},
      {"fill and grain", filled.clone(), true},
      {"partial fill and finish", half_filled.clone(), true},
      {"fill and source format", formatted.clone(), true},
      {"fill alone", [] { Recipe r; r.fill = recipe::Fill{{0.5f, 0.5f, 0.5f}, 0.5f}; return r; }(), true},
      {"fill alike in red and green", [] { Recipe r; r.fill = recipe::Fill{{0.12f, 0.12f, 0.6f}, 1.0f}; return r; }(), true},
      {"neutral", Recipe{}, false},
      {"toned", toned.clone(), true},
      {"toned otherwise, and a finish", toned_more.clone(), true},
      {"toned, source format and a finish", toned_formatted.clone(), true},
      {"toned, part of a source format and an overlay", toned_half_formatted.clone(), true},
      {"toned and filled", toned_filled.clone(), false},
      {"partial mix", partial.clone(), false},
      {"screen blend", screened.clone(), false},
      {"event", with_event.clone(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ByteSteps> steps = byte_steps(c.recipe, 5, 30.0f);
    ASSERT_EQ(steps.has_value(), c.steps);
    if (!steps) continue;
    expect_read_through_steps_renders_as_plain(bytes, kW, kH, *steps, c.recipe);
  }
}

TEST(Pipeline, ATableKeptFromTheFrameBeforeFollowsEveryChangeOfTheTone) {
  // Frame after frame on one thread, each changing one value of the tone: the table and
  // reader of the tone kept from the frame before must give way to the new tone's, so
  // that the table equals the tone's first steps made afresh and the frame read through
  // its byte steps renders as the frame read plainly.
  constexpr std::size_t kW = 29, kH = 11;
  std::vector<std::uint8_t> bytes(kW * kH * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  const std::function<void(tone::BasicTone&)> edits[] = {
      [](tone::BasicTone& t) { t.contrast = 10.0f; },
      [](tone::BasicTone&) {},
      [](tone::BasicTone& t) { t.exposure = 0.25f; },
      [](tone::BasicTone& t) { t.contrast = 11.0f; },
      [](tone::BasicTone& t) { t.highlights = -20.0f; },
      [](tone::BasicTone& t) { t.shadows = 15.0f; },
      [](tone::BasicTone& t) { t.whites = 12.0f; },
      [](tone::BasicTone& t) { t.blacks = -9.0f; },
      [](tone::BasicTone& t) { t.contrastPivot = 0.3f; },
  };
  // Each frame keeps the edits of the frames before it.
  Recipe r = with_modules({finish_module(0.3f)});
  for (std::size_t k = 0; k < std::size(edits); ++k) {
    SCOPED_TRACE(k);
    edits[k](r.basicTone);
    const std::optional<ByteSteps> steps = byte_steps(r, 5, 30.0f);
    ASSERT_TRUE(steps.has_value());
    float first[256];
    tone::first_steps_of_bytes(r.basicTone, first);
    for (int b = 0; b < 256; ++b) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(steps->rgb[0][b]), std::bit_cast<std::uint32_t>(first[b]))
          << "byte " << b;
    }
    expect_read_through_steps_renders_as_plain(bytes, kW, kH, *steps, r);
  }
}

TEST(Pipeline, FramesRenderedBandByBandMatchTheWholeRender) {
  // Byte steps (the rest of a tone too), overlays, grain and finishes alone render band by band,
  // every row handed on once with the whole render's samples; any other render is left to
  // the whole render.
  constexpr std::size_t kW = 61, kH = 37, kStride = kW * 4 + 8;
  std::vector<std::uint8_t> bytes(kStride * kH);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 97);
  overlay::OverlayParams osd;
  osd.rec = 1.0f;
  osd.counter = 1.0f;
  osd.brackets = 0.8f;
  osd.datestamp = 1.0f;
  osd.date = "12 07 1987";
  osd.scale = 0.15f;
  overlay::OverlayParams label;
  label.label = "TAPE 2";
  label.scale = 0.2f;
  label.labelCorner = overlay::Corner::TopLeft;
  Recipe drawn = with_modules({module_of(osd)});
  Recipe two = with_modules({module_of(osd), module_of(label)});
  two.fill = recipe::Fill{{0.2f, 0.4f, 0.9f}, 0.25f};
  Recipe filled;
  filled.fill = recipe::Fill{{0.067f, 0.051f, 0.4f}, 1.0f};
  Recipe grained = with_modules({module_of(osd), module_of(grain_layer())});
  Recipe formatted = drawn.clone();
  formatted.sourceFormat = recipe::SourceFormat{6, 5, 0.6f};
  Recipe toned = drawn.clone();
  toned.basicTone.blacks = 10.0f;
  finish::FinishParams vignetted;
  vignetted.vignette = 0.6f;
  vignetted.fade = 0.2f;
  vignetted.saturation = 0.8f;
  vignetted.tintAmount = 0.5f;
  vignetted.shadowTint = {1.1f, 1.0f, 0.9f};
  Recipe finished = with_modules({module_of(vignetted)});
  Recipe toned_finished = with_modules({module_of(label), finish_module(0.3f), module_of(osd)});
  toned_finished.basicTone.contrast = -20.0f;
  toned_finished.basicTone.highlights = 15.0f;
  Recipe toned_filled = finished.clone();
  toned_filled.basicTone.shadows = 5.0f;
  toned_filled.fill = recipe::Fill{{0.5f, 0.5f, 0.5f}, 0.5f};
  Recipe finish_at_rest = with_modules({finish_module(0.0f), module_of(label)});
  Recipe partial = drawn.clone();
  partial.masterMix = 0.5f;
  struct Case {
    const char* what;
    Recipe recipe;
    bool bands;
  };
  const Case cases[] = {
      {"overlay", drawn.clone(), true},
      {"two overlays over a fill", two.clone(), true},
      {"fill alone", filled.clone(), true},
      {"grain", grained.clone(), true},
      {"source format", formatted.clone(), false},
      {"toned", toned.clone(), true},
      {"finish", finished.clone(), true},
      {"toned, overlays and a finish", toned_finished.clone(), true},
      {"a finish changing nothing", finish_at_rest.clone(), true},
      {"toned and filled", toned_filled.clone(), false},
      {"partial mix", partial.clone(), false},
      {"neutral", Recipe{}, false},
  };
  for (const bool bgra : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<float> rows(kW * kH * 4, -7.0f);
      std::vector<int> visits(kH, 0);
      const auto keep = [&](const float* row, std::size_t y) {
        ++visits[y];
        std::copy(row, row + kW * 4, rows.begin() + static_cast<std::ptrdiff_t>(y * kW * 4));
      };
      ASSERT_EQ(render_band_route(plan_of(c.recipe, 40, 30.0f, kW, kH), bytes.data(), kStride,
                                  kW, kH, bgra, RowSink::of(keep)),
                c.bands);
      if (!c.bands) {
        EXPECT_EQ(visits, std::vector<int>(kH, 0));
        continue;
      }
      EXPECT_EQ(visits, std::vector<int>(kH, 1));
      const ImageBuf want = render_at(ImageBuf::from_packed8(kW, kH, kStride, bytes, bgra).value(),
                                      c.recipe, 40, 30.0f);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[i]), std::bit_cast<std::uint32_t>(want.data[i]))
            << "sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kinoro::pipeline
