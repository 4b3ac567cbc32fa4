/*
 * Checks the audio card's rules against a live model: the note for the open media, the rows at
 * rest, the modified dot, and the switch and reset. Values go in through drags, card functions or
 * setRecipe, and are read back from the recipe together with the undo depth. Loading a recipe adds
 * no undo step, so the depths count only the edits a test makes.
 */
#include "card_test_support.h"

#include "kinoro/app/testing/fake_video_media.h"

namespace kinoro::inspector {
namespace {

using app::AudioMacros;
using app::Language;
using app::testing::FakeVideoMedia;
using testing::CardTest;

using AudioCard = CardTest;

// The last argument of the fake media says whether it has an audio track. Closing the video must
// bring back the first note, as the note is worked out from the current source on each call.
TEST_F(AudioCard, NoteFollowsTheOpenMedia) {
  EXPECT_EQ(audioNote(*model), AudioNote::noVideo);
  model->setVideoSource(std::make_shared<FakeVideoMedia>(QSize(64, 36), 25, 50, false));
  EXPECT_EQ(audioNote(*model), AudioNote::noAudioTrack);
  model->setVideoSource(std::make_shared<FakeVideoMedia>(QSize(64, 36), 25, 50, true));
  EXPECT_EQ(audioNote(*model), AudioNote::none);
  model->setVideoSource(nullptr);
  EXPECT_EQ(audioNote(*model), AudioNote::noVideo);

  app::L::setCurrent(Language::en);
  EXPECT_EQ(kAudioVideoOnlyNote.text(),
            "Applies to video: audible during playback and baked into the export.");
  EXPECT_EQ(kAudioNoTrackNote.text(), "This file has no audio track.");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(kAudioVideoOnlyNote.text(),
            "Действует на видео: слышно при воспроизведении и запекается в экспорт.");
  EXPECT_EQ(kAudioNoTrackNote.text(), "В этом файле нет звуковой дорожки.");
}

// Wow & Flutter is shown before Hiss; Bandwidth and Stereo Width rest at 100 %.
TEST_F(AudioCard, RowsAtRest) {
  const char* order[] = {"Bandwidth", "Wow & Flutter", "Hiss", "Saturation",
                         "AGC Pump",  "Dropouts",      "Hum",  "Stereo Width"};
  ASSERT_EQ(std::size(kAudioRows), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const auto& row = kAudioRows[i];
    EXPECT_STREQ(row.title.en, order[i]);
    const bool full = i == 0 || i + 1 == std::size(order);
    EXPECT_EQ(shown(row), full ? "100%" : "0%");
    EXPECT_FALSE(views::isModified(fieldBinding(*model, row.key).get(), row.defaultValue));
  }
  // Both values belong to one drag, so 0.95 and then 0.9 leave a single undo step.
  drag(&AudioMacros::stereoWidth, {0.95, 0.9});
  EXPECT_EQ(recipe().audio.macros.stereoWidth, 0.9);
  EXPECT_EQ(model->undoDepth(), 1u);
  EXPECT_TRUE(cardModified(Card::audio, recipe()));
}

// The dot needs the switch on, an amount above zero and a macro off its rest value, all at once.
// humLevel is 0.5 in each case, so the row with hiss 0.0 shows that this advanced value alone
// leaves the dot dark.
TEST_F(AudioCard, DotNeedsAnEnabledAudibleTreatment) {
  struct Case {
    bool enabled;
    double amount;
    double hiss;
    bool lit;
  };
  const Case cases[] = {
      {true, 1, 0.2, true},  {true, 0, 0.2, false}, {false, 1, 0.2, false},
      {true, 1, 0.0, false}, {true, 0.01, 0.2, true},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.audio.enabled = c.enabled;
    r.audio.amount = c.amount;
    r.audio.macros.hiss = c.hiss;
    r.audio.advanced.humLevel = 0.5;
    EXPECT_EQ(cardModified(Card::audio, r), c.lit)
        << c.enabled << " " << c.amount << " " << c.hiss;
  }
}

// The switch keeps the values; the reset switches the treatment back on.
TEST_F(AudioCard, SwitchAndReset) {
  Recipe r;
  r.audio.seed = 9;
  r.audio.macros.hum = 0.4;
  r.audio.advanced.humHz = 60;
  r.audio.amount = 0.3;
  model->setRecipe(r);
  EXPECT_TRUE(cardSwitchOn(Card::audio, *model));
  setCardSwitch(Card::audio, *model, false);
  EXPECT_FALSE(cardSwitchOn(Card::audio, *model));
  EXPECT_FALSE(cardModified(Card::audio, recipe()));
  EXPECT_EQ(recipe().audio.macros.hum, 0.4);
  resetCard(Card::audio, *model);
  EXPECT_TRUE(cardSwitchOn(Card::audio, *model));
  // Only the seed differs from fresh parameters: hum, humHz and the amount of 0.3 go back to their
  // defaults.
  app::AudioParams expected;
  expected.seed = 9;
  EXPECT_TRUE(recipe().audio == expected);
  EXPECT_EQ(model->undoDepth(), 2u);
}

}  // namespace
}  // namespace kinoro::inspector
