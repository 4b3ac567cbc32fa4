/*
 * Checks the transport bar's rules at their limits: the ends of the strip, one-frame clips, strips
 * of no width, unusable durations and the exact volume and width thresholds. Most tests run a
 * table of cases and print the input of a failing row. Only the last test reads translated text,
 * so it alone sets the language.
 */
#include "kinoro/views/panels/transport_rules.h"

#include "kinoro/app/language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kinoro::views::panels {
namespace {

using app::Language;

// With 101 frames the span is 100, so each frame moves the knob 2 along a width of 200 and the
// last frame lands exactly on the right end.
TEST(TransportRulesTest, KnobStandsByFrame) {
  EXPECT_EQ(knobX(200, 0, 101), 0);
  EXPECT_EQ(knobX(200, 50, 101), 100);
  EXPECT_EQ(knobX(200, 100, 101), 200);
  // One frame: the span is 1 and the knob sits at the left end.
  EXPECT_EQ(scrubSpan(1), 1);
  EXPECT_EQ(knobX(200, 0, 1), 0);
  EXPECT_EQ(scrubSpan(2), 1);
  // Two frames also have a span of 1, but here frame 1 exists and takes the right end.
  EXPECT_EQ(knobX(200, 1, 2), 200);
}

TEST(TransportRulesTest, ScrubRoundsAndClamps) {
  struct Case {
    double x, width;
    std::int64_t frames, expected;
  };
  // A width of 256 with 129 frames gives a span of 128, so each unit of x is half a frame and the
  // halves are exact in binary: 1 gives 0.5 and rounds to 1, 3 gives 1.5 and rounds to 2.
  // Positions left of the strip give the first frame, as does not-a-number.
  const Case cases[] = {
      {0, 200, 101, 0},     {100, 200, 101, 50},   {-40, 200, 101, 0},
      {999, 200, 101, 100}, {0.9, 256, 129, 0},    // 0.45 rounds down
      {1, 256, 129, 1},     {3, 256, 129, 2},      // halves round away from zero
      {200, 200, 1, 1},     // one frame: the right end asks for frame 1, seek clamps it
      {0.5, 0.5, 11, 5},    // a strip at most 1 wide: the location is used undivided
      {0.5, 0, 11, 5},      {3, 0, 11, 10},
      {std::nan(""), 200, 11, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrubFrame(c.x, c.width, c.frames), c.expected) << c.x << " on " << c.width;
  }
}

TEST(TransportRulesTest, WindowBands) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    app::TimeWindow window;
    double duration, width;
    Band expected;
  };
  // Over 8 s on 256 a second is 32 wide, so 5 s starts at 160 and the clamped end leaves 96. A
  // start of −2 is clamped to 0 before the width is taken, giving 32 and not 96. With the 0.001 s
  // duration, a start of 1 s goes to the right end and only the minimum width is left, while a
  // start of 0 fills the strip.
  const Case cases[] = {
      {{1, 3, 0, 0}, 8, 256, {32, 64}},
      {{5, 30, 0, 0}, 8, 256, {160, 96}},    // an end past the clip stops at the right end
      {{4, 4, 0, 0}, 8, 256, {128, 3}},      // end at the start: 3 wide at the start
      {{6, 2, 0, 0}, 8, 256, {192, 3}},      // end before the start
      {{-2, 1, 0, 0}, 8, 256, {0, 32}},
      {{1, 3, 0, 0}, inf, 256, {256, 3}},    // no usable duration: 0.001 s
      {{1, 3, 0, 0}, std::nan(""), 256, {256, 3}},
      {{1, 3, 0, 0}, 0.0005, 256, {256, 3}},
      {{0, 3, 0, 0}, 0, 256, {0, 256}},
      {{1, 3, 0, 0}, 0.002, 256, {256, 3}},  // 1 / 0.002 is far past the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowBand(c.window, c.duration, c.width), c.expected)
        << c.window.start << "…" << c.window.end << " over " << c.duration;
  }
}

TEST(TransportRulesTest, MomentBandsSkipMomentsWithoutWindow) {
  // The middle moment is left without a window on purpose, so two bands must come out of three
  // moments, in their order.
  std::vector<app::Recipe> moments(3);
  moments[0].timeWindow = app::TimeWindow{0, 5, 0, 0};
  moments[2].timeWindow = app::TimeWindow{5, 10, 0, 0};
  EXPECT_EQ(momentBands(moments, 10, 100), (std::vector<Band>{{0, 50}, {50, 50}}));
  EXPECT_TRUE(momentBands({}, 10, 100).empty());
}

TEST(TransportRulesTest, MuteButton) {
  struct Case {
    double volume;
    const char* symbol;
    bool audible;
    double target;
  };
  // The limits belong to the lower step: 0.66 still has one wave and 0.01 is already silent.
  // Symbol, audibility and click target are checked together on the same volume, so they cannot
  // drift apart.
  const Case cases[] = {
      {1, "speaker.wave.2.fill", true, 0},    {0.67, "speaker.wave.2.fill", true, 0},
      {0.66, "speaker.wave.1.fill", true, 0}, {0.02, "speaker.wave.1.fill", true, 0},
      {0.01, "speaker.slash.fill", false, 1}, {0, "speaker.slash.fill", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(muteSymbol(c.volume), c.symbol) << c.volume;
    EXPECT_EQ(muteAudible(c.volume), c.audible) << c.volume;
    EXPECT_EQ(muteTarget(c.volume), c.target) << c.volume;
  }
}

TEST(TransportRulesTest, VolumeSliderMapsOntoTheUnitRange) {
  EXPECT_EQ(volumeToSlider(0), 0);
  // 0.66 × 1000 steps; the result is rounded, so a product a hair under 660 does not become 659.
  EXPECT_EQ(volumeToSlider(0.66), 660);
  EXPECT_EQ(volumeToSlider(1), volumeSteps);
  // Volumes outside 0 to 1 stop at the ends of the slider.
  EXPECT_EQ(volumeToSlider(1.5), volumeSteps);
  EXPECT_EQ(volumeToSlider(-1), 0);
  EXPECT_EQ(sliderToVolume(0), 0);
  EXPECT_EQ(sliderToVolume(250), 0.25);
  EXPECT_EQ(sliderToVolume(volumeSteps), 1);
}

TEST(TransportRulesTest, TheRateGoesFirstThenTheVolumeWhenRoomIsShort) {
  struct Case {
    int available;
    TransportParts parts;
  } cases[] = {
      {500, {true, true}},   // everything fits
      {400, {true, true}},   // exactly
      {399, {true, false}},  // the rate goes
      {300, {true, false}},
      {299, {false, false}},  // then the volume
      {100, {false, false}},  // the essentials stay whatever the room
  };
  for (const Case& c : cases) {
    // The essentials take 200 and the volume and rate 100 each, so everything needs 400 and the
    // bar without the rate needs 300. The rows test each of these sums and one less.
    EXPECT_EQ(transportParts(c.available, 200, 100, 100), c.parts) << c.available;
  }
}

TEST(TransportRulesTest, RateAndHelpTexts) {
  app::L::setCurrent(Language::en);
  // While playing, the measured 24.6 is rounded to 25 and the video's rate is ignored; the paused
  // case below does the reverse.
  EXPECT_EQ(rateText(true, 24.6, 25), "25 fps");
  EXPECT_EQ(rateText(true, 0, 25), "0 fps");
  EXPECT_EQ(rateText(false, 24.6, 29.97), "29.97 fps");
  EXPECT_EQ(playHelp(false), "Play (Space)");
  EXPECT_EQ(playHelp(true), "Pause (Space)");
  EXPECT_EQ(stepBackHelp(), QString::fromUtf8("Step back (←)"));
  EXPECT_EQ(stepForwardHelp(), QString::fromUtf8("Step forward (→)"));
  EXPECT_EQ(muteHelp(), "Preview sound: click to mute or unmute");
  EXPECT_EQ(volumeHelp(), "Preview volume");
  EXPECT_EQ(rateHelp(),
            "On the left is the real playback rate. The preview renders on an 854 px proxy.");
  // The same functions give Russian from here on, since they look up the language at each call.
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(rateText(true, 24.6, 25), QString::fromUtf8("25 к/с"));
  EXPECT_EQ(rateText(false, 24.6, 25), QString::fromUtf8("25.00 к/с"));
  EXPECT_EQ(playHelp(false), QString::fromUtf8("Воспроизвести (пробел)"));
  EXPECT_EQ(playHelp(true), QString::fromUtf8("Пауза (пробел)"));
  EXPECT_EQ(stepBackHelp(), QString::fromUtf8("Кадр назад (←)"));
  EXPECT_EQ(stepForwardHelp(), QString::fromUtf8("Кадр вперёд (→)"));
  EXPECT_EQ(muteHelp(), QString::fromUtf8("Звук превью: щелчок — выключить/включить"));
  EXPECT_EQ(volumeHelp(), QString::fromUtf8("Громкость звука превью"));
  EXPECT_EQ(rateHelp(), QString::fromUtf8(
                            "Слева — реальная скорость показа. Превью считается на прокси 854 px."));
}

}  // namespace
}  // namespace kinoro::views::panels
