/*
 * Drives the application model through its public calls and signals and checks settings,
 * rendering, thumbnails, undo and the editing switches. Rendering passes through a debounce timer,
 * a render queue on another thread and results handed back to the event loop, so the tests turn
 * that loop with spinUntil() or settle() before they count anything. Where the order of two jobs
 * matters, a Gate blocks the queue until both are waiting. Language and theme are shared by the
 * whole process, and the fixture resets them around each test.
 */
#include "kinoro/app/app_model.h"
#include "kinoro/app/testing/event_loop.h"

#include "kinoro/app/testing/fake_video_media.h"
#include "kinoro/testing/fifo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>

namespace kinoro::app {
namespace {

using kinoro::app::testing::spinUntil;
using kinoro::app::testing::Gate;

// Turns the event loop until every timer due now and every queued result has run.
void settle(AppModel& model) {
  // The flag is set on the queue's thread and read on this one, so both sides take the lock.
  std::mutex lock;
  bool drained = false;
  // This marker job goes in behind the work already waiting; once it has run, the earlier jobs are
  // finished too.
  model.renderQueue().async([&] {
    std::lock_guard<std::mutex> hold(lock);
    drained = true;
  });
  spinUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return drained;
  });
  // The extra 150 ms let debounce timers fire and let results posted to this thread be delivered.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class AppModelTest : public ::testing::Test {
 protected:
  // A model puts the stored language and theme in force for the process, so a value left over from
  // another test could hide a setting that was not applied.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    L::setCurrent(Language::ru);
    Theme::setCurrent(Palette::classic());
  }
  void TearDown() override {
    L::setCurrent(Language::ru);
    Theme::setCurrent(Palette::classic());
  }
  QString iniPath() const { return dir.filePath("settings.ini"); }
  // QSettings keeps keys without a group under [General] in an ini file, so the lines given here
  // read as plain top-level settings.
  void writeIni(const QByteArray& text) {
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + text);
  }
  std::unique_ptr<AppModel> makeModel() {
    return std::make_unique<AppModel>(std::make_shared<SettingsStore>(iniPath()));
  }
  // Opens a store of its own, so it tells what is in the file and not what the model holds in
  // memory. A missing key gives no value.
  std::optional<QString> stored(const QString& key) {
    return SettingsStore(iniPath()).text(key);
  }
  // A 64 x 40 generated picture, opened as the model's still.
  void openStill(AppModel& model) {
    // Written as a real file because the model's source comes from Engine::load(), which takes a
    // URL.
    QImage picture(64, 40, QImage::Format_RGBA8888);
    picture.fill(QColor(90, 120, 150));
    const QString path = dir.filePath("still.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    model.setSource(Engine::load(QUrl::fromLocalFile(path)));
  }

  QTemporaryDir dir;
};

TEST_F(AppModelTest, DefaultsWithNoStoredSettings) {
  auto model = makeModel();
  EXPECT_EQ(model->previewQuality(), 1600);
  EXPECT_EQ(model->previewVolume(), 1.0);
  EXPECT_TRUE(model->useGPU());
  EXPECT_EQ(model->themeStyle(), ThemeStyle::classic);
  EXPECT_TRUE(model->uiScanlines());
  EXPECT_EQ(model->language(), Language::ru);
  EXPECT_EQ(L::current(), Language::ru);
  EXPECT_EQ(Theme::current(), Palette::classic());
  // The GPU choice is written at the start even when it was missing, while language and theme stay
  // absent until they are assigned.
  EXPECT_EQ(stored("useGPU"), QStringLiteral("true"));
  EXPECT_FALSE(stored("language").has_value());
  EXPECT_FALSE(stored("themeStyle").has_value());
  EXPECT_EQ(model->recipe(), Recipe::neutral());
  // The number of built-in presets is fixed here and in the next test, so both must change when
  // presets are added or removed.
  EXPECT_EQ(model->factoryPresets().size(), 46u);
  // The live recipe box stays empty until the recipe really changes.
  EXPECT_EQ(model->liveRecipeJSON().get(), "");
  EXPECT_EQ(model->liveCompareMode().get(), "off");
}

// A settings file that is a pipe would have kept the window from ever appearing: the
// application starts with its defaults instead, keeps changes for the run and leaves the
// pipe as it is.
TEST_F(AppModelTest, APipeAsTheSettingsFileStartsWithDefaultsAndIsLeftAlone) {
  kinoro::testing::Fifo pipe(QFile::encodeName(iniPath()).toStdString());
  ASSERT_TRUE(pipe.made());
  std::shared_ptr<SettingsStore> settings;
  // Opening a pipe can wait for ever for the other end, so the store is built under a time limit.
  // If it does not return, the test fails here instead of hanging.
  ASSERT_TRUE(pipe.returnsInTime([&] { settings = std::make_shared<SettingsStore>(iniPath()); }));
  AppModel model(settings);
  EXPECT_EQ(model.previewQuality(), 1600);
  EXPECT_TRUE(model.useGPU());
  EXPECT_EQ(model.language(), Language::ru);
  EXPECT_EQ(model.factoryPresets().size(), 46u);
  model.setLanguage(Language::en);
  model.setPreviewQuality(900);
  settle(model);
  EXPECT_EQ(model.language(), Language::en);
  // Asked of the same store object: the change is kept in memory for this run, although the pipe
  // cannot hold it.
  EXPECT_EQ(settings->integer("previewQuality"), 900);
  struct stat st {};
  // stat() looks at the path without opening it, so the check itself cannot block. It would also
  // notice if saving had put a regular file in place of the pipe.
  ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(AppModelTest, StoredSettingsAreReadStrictly) {
  // One settings file and what the model should make of it. languageAfter is the text expected in
  // the file once the model has started.
  struct Case {
    const char* ini;
    Language language;
    std::optional<QString> languageAfter;
    ThemeStyle theme;
    std::int64_t quality;
    double volume;
    bool gpu;
  };
  // Only exact spellings count: "en-US" and "EN" both give Russian, and "Modern" gives the classic
  // theme. Numbers that cannot be read fall back to 1600 and 1.0. A language that is not
  // recognised is left in the file as it was.
  const std::vector<Case> cases = {
      {"language=en\nthemeStyle=modern\npreviewQuality=800\npreviewVolume=0.3\nuseGPU=false\n",
       Language::en, QStringLiteral("en"), ThemeStyle::modern, 800, 0.3, false},
      {"language=en-US\nthemeStyle=Modern\npreviewQuality=abc\npreviewVolume=loud\nuseGPU=1\n",
       Language::ru, QStringLiteral("en-US"), ThemeStyle::classic, 1600, 1.0, true},
      {"language=EN\nthemeStyle=dark\n", Language::ru, QStringLiteral("EN"),
       ThemeStyle::classic, 1600, 1.0, true},
      {"language=ru\n", Language::ru, QStringLiteral("ru"), ThemeStyle::classic, 1600, 1.0,
       true},
  };
  for (const Case& c : cases) {
    QFile::remove(iniPath());
    writeIni(c.ini);
    // Clears the English set by the first case, so that the later ones cannot inherit it.
    L::setCurrent(Language::ru);
    auto model = makeModel();
    EXPECT_EQ(model->language(), c.language) << c.ini;
    EXPECT_EQ(L::current(), c.language) << c.ini;
    EXPECT_EQ(stored("language"), c.languageAfter) << c.ini;
    EXPECT_EQ(model->themeStyle(), c.theme) << c.ini;
    EXPECT_EQ(Theme::current(), Palette::of(c.theme)) << c.ini;
    EXPECT_EQ(model->previewQuality(), c.quality) << c.ini;
    EXPECT_EQ(model->previewVolume(), c.volume) << c.ini;
    EXPECT_EQ(model->useGPU(), c.gpu) << c.ini;
    // The switch is written back as a word, so a stored "1" has become "true".
    EXPECT_EQ(stored("useGPU"), c.gpu ? QStringLiteral("true") : QStringLiteral("false"));
  }
}

// Views rebuild their texts when the language changes; by then it must be in force.
TEST_F(AppModelTest, LanguageIsInForceWhenItsChangeIsAnnounced) {
  auto model = makeModel();
  std::vector<Language> heard;
  // The slot runs inside the emitting call, as sender and receiver share a thread, so it records
  // the language exactly at the moment of the announcement.
  QObject::connect(model.get(), &AppModel::languageChanged, [&heard] { heard.push_back(L::current()); });
  model->setLanguage(Language::en);
  model->setLanguage(Language::ru);
  EXPECT_EQ(heard, (std::vector<Language>{Language::en, Language::ru}));
}

TEST_F(AppModelTest, AssignmentsAreWrittenAndReadBackByAFreshModel) {
  {
    auto model = makeModel();
    model->setThemeStyle(ThemeStyle::modern);
    // The theme is in force as soon as the setter returns, before anything is settled.
    EXPECT_FALSE(Theme::current().bevelled);
    model->setUiScanlines(false);
    model->setPreviewQuality(900);
    model->setPreviewVolume(0.25);
    model->setLanguage(Language::en);
    model->setUseGPU(false);
    // Lets pending work finish while the model still exists; it is destroyed at the end of this
    // block.
    settle(*model);
  }
  // Undoes the first model's effect on the process, so the checks below pass only if the new model
  // applies what it has read.
  L::setCurrent(Language::ru);
  Theme::setCurrent(Palette::classic());
  auto fresh = makeModel();
  EXPECT_EQ(fresh->themeStyle(), ThemeStyle::modern);
  EXPECT_EQ(Theme::current(), Palette::modern());
  EXPECT_FALSE(fresh->uiScanlines());
  EXPECT_EQ(fresh->previewQuality(), 900);
  EXPECT_EQ(fresh->previewVolume(), 0.25);
  EXPECT_EQ(fresh->language(), Language::en);
  EXPECT_FALSE(fresh->useGPU());
  fresh->setUseGPU(true);
  settle(*fresh);
}

TEST_F(AppModelTest, EveryAssignmentIsAnnouncedAndReactionsRunAsTheyShould) {
  auto model = makeModel();
  openStill(*model);
  int renders = 0, recipeSignals = 0;
  QObject::connect(model.get(), &AppModel::renderStarted, [&] { ++renders; });
  QObject::connect(model.get(), &AppModel::recipeChanged, [&] { ++recipeSignals; });

  // The same recipe again: announced, but nothing is rendered and the live boxes stay.
  model->setRecipe(Recipe::neutral());
  settle(*model);
  EXPECT_EQ(recipeSignals, 1);
  // This zero also shows that opening the still left no render waiting.
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(model->liveRecipeJSON().get(), "");

  // The same preview quality again: written and rendered at once.
  QFile::remove(iniPath());
  model->setPreviewQuality(1600);
  settle(*model);
  EXPECT_EQ(stored("previewQuality"), QStringLiteral("1600"));
  EXPECT_EQ(renders, 1);

  // Export target and codec.
  struct Step {
    // If given, this codec is chosen by hand before the target is switched.
    std::optional<ExportCodec> codec;
    ExportTarget target;
    ExportCodec expected;
  };
  // Master always brings ProRes. Leaving it falls back to H.264, but a codec that is not ProRes
  // survives a change to another target: HEVC set before "vertical" is still there at "custom",
  // and is lost only when master is chosen again.
  const std::vector<Step> steps = {
      {std::nullopt, ExportTarget::master, ExportCodec::proRes422},
      {std::nullopt, ExportTarget::youtube1080, ExportCodec::h264},
      {ExportCodec::hevc, ExportTarget::vertical, ExportCodec::hevc},
      {std::nullopt, ExportTarget::custom, ExportCodec::hevc},
      {std::nullopt, ExportTarget::master, ExportCodec::proRes422},
      {std::nullopt, ExportTarget::master, ExportCodec::proRes422},
      {std::nullopt, ExportTarget::source, ExportCodec::h264},
  };
  for (const Step& s : steps) {
    if (s.codec) model->setExportCodec(*s.codec);
    model->setExportTarget(s.target);
    EXPECT_EQ(model->exportCodec(), s.expected) << rawValue(s.target);
  }

  // The original key while splitting.
  model->setCompareMode(CompareMode::split);
  EXPECT_EQ(model->liveCompareMode().get(), "split");
  // Holding the key overrides only what is shown. The chosen mode remains split underneath, which
  // is why letting go brings it back.
  model->setHoldingOriginal(true);
  EXPECT_EQ(model->liveCompareMode().get(), "original");
  EXPECT_TRUE(model->showingOriginal());
  model->setHoldingOriginal(false);
  EXPECT_EQ(model->liveCompareMode().get(), "split");
  EXPECT_FALSE(model->showingOriginal());
  settle(*model);
}

TEST_F(AppModelTest, CompareModeCasesAndTitles) {
  EXPECT_EQ(compareModeFromRaw("split"), CompareMode::split);
  // Raw values are matched with their case, so "Split" is unknown and gives no value.
  EXPECT_FALSE(compareModeFromRaw("Split").has_value());
  EXPECT_EQ(title(CompareMode::off), QString::fromUtf8("Обработано"));
  L::setCurrent(Language::en);
  EXPECT_EQ(title(CompareMode::split), "Split");
  L::setCurrent(Language::ru);
}

TEST_F(AppModelTest, EditsCloseTogetherRenderOnce) {
  auto model = makeModel();
  openStill(*model);
  int renders = 0;
  QObject::connect(model.get(), &AppModel::renderStarted, [&] { ++renders; });
  for (int i = 1; i <= 10; ++i) {
    // The mix goes from 0.99 down to 0.90. The loop is turned after each edit, so a render that
    // did not wait for a pause would start here and be counted.
    model->edit(true, [i](Recipe& r) { r.masterMix = 1.0 - i * 0.01; });
    QCoreApplication::processEvents();
  }
  model->endContinuousEdit();
  // Waits for a picture first, because settle() alone allows only a short time for the debounce.
  ASSERT_TRUE(spinUntil([&] { return !model->processed().isNull(); }));
  settle(*model);
  EXPECT_EQ(renders, 1);
  EXPECT_FALSE(model->isRendering());

  // An immediate request replaces a waiting debounced one.
  model->edit(false, [](Recipe& r) { r.masterMix = 0.5; });
  model->setCompareMode(CompareMode::split);
  settle(*model);
  // One more than before, not two: the waiting edit and the change of mode are served by the same
  // render.
  EXPECT_EQ(renders, 2);
}

TEST_F(AppModelTest, OnlyTheNewerOfTwoRendersPublishes) {
  auto model = makeModel();
  openStill(*model);
  std::vector<bool> renderingStates;
  int processedSignals = 0, timeSignals = 0;
  QObject::connect(model.get(), &AppModel::isRenderingChanged,
                   [&] { renderingStates.push_back(model->isRendering()); });
  QObject::connect(model.get(), &AppModel::processedChanged, [&] { ++processedSignals; });
  QObject::connect(model.get(), &AppModel::lastRenderMillisecondsChanged, [&] { ++timeSignals; });
  int renders = 0;
  QObject::connect(model.get(), &AppModel::renderStarted, [&] { ++renders; });

  Gate gate;
  // With the queue held, the first render can start but not finish, which makes sure that the
  // second overtakes it.
  gate.block(model->renderQueue());
  model->scheduleRender(true);
  ASSERT_TRUE(spinUntil([&] { return renders == 1; }));
  model->edit(false, [](Recipe& r) { r.masterMix = 0.25; });
  // Takes the place of the debounced render that the edit has just asked for, so the count below
  // reaches 2 and not 3.
  model->scheduleRender(true);
  ASSERT_TRUE(spinUntil([&] { return renders == 2; }));
  gate.release();
  ASSERT_TRUE(spinUntil([&] { return processedSignals == 1; }));
  settle(*model);
  EXPECT_EQ(processedSignals, 1);
  EXPECT_EQ(timeSignals, 1);
  // Each start announces true, even when it was true already. The first result is outdated and
  // must not announce false, since the newer render is still under way.
  EXPECT_EQ(renderingStates, (std::vector<bool>{true, true, false}));
}

TEST_F(AppModelTest, RenderFailureShowsTheErrorAndKeepsThePicture) {
  auto model = makeModel();
  openStill(*model);
  model->scheduleRender(true);
  ASSERT_TRUE(spinUntil([&] { return !model->processed().isNull(); }));
  // Kept to show that a failed render leaves the last good picture on display.
  const QImage before = model->processed();
  // A NaN mix is accepted by edit() and fails only when it is rendered, so the error arrives later
  // through the event loop.
  model->edit(false, [](Recipe& r) { r.masterMix = std::numeric_limits<double>::quiet_NaN(); });
  ASSERT_TRUE(spinUntil([&] { return model->errorMessage().has_value(); }));
  EXPECT_TRUE(model->errorMessage()->startsWith(QString::fromUtf8("Не удалось отрисовать: ")));
  EXPECT_EQ(model->processed(), before);
  EXPECT_FALSE(model->isRendering());
  model->setErrorMessage(std::nullopt);
  settle(*model);
}

TEST_F(AppModelTest, NothingOpenEmptiesThePreview) {
  auto model = makeModel();
  // Put in by hand, because with no source there is no render that could have produced it.
  model->setProcessed(QImage(4, 4, QImage::Format_RGBA8888));
  model->scheduleRender(true);
  ASSERT_TRUE(spinUntil([&] { return model->processed().isNull(); }));
  EXPECT_FALSE(model->isRendering());
}

TEST_F(AppModelTest, AnOlderThumbnailBatchIsDropped) {
  auto model = makeModel();
  openStill(*model);
  // A batch is the "original" picture and one image for each preset, so without presets there is
  // just one image to wait for.
  model->setFactoryPresets({});
  int thumbnailSignals = 0;
  QObject::connect(model.get(), &AppModel::thumbnailsChanged, [&] { ++thumbnailSignals; });
  Gate gate;
  // Holding the queue keeps the first batch from publishing before the second call makes it out of
  // date.
  gate.block(model->renderQueue());
  model->regenerateThumbnails();
  model->regenerateThumbnails();
  gate.release();
  ASSERT_TRUE(spinUntil([&] { return model->thumbnails().size() == 1; }));
  settle(*model);
  // Two clears and one stored image: the first batch's image was dropped.
  EXPECT_EQ(thumbnailSignals, 3);
  EXPECT_EQ(model->thumbnails().keys(), QStringList{"original"});
  // The picture is already small, so it is stored at its own size.
  EXPECT_EQ(model->thumbnails().value("original").size(), QSize(64, 40));

  // Switching the GPU empties the strip and a new batch fills it again.
  model->setUseGPU(false);
  // The strip is emptied within the call itself, before the loop turns, so images from the other
  // renderer are not shown meanwhile.
  EXPECT_TRUE(model->thumbnails().isEmpty());
  ASSERT_TRUE(spinUntil([&] { return model->thumbnails().size() == 1; }));
  model->setUseGPU(true);
  settle(*model);
}

TEST_F(AppModelTest, SwitchingTheGpuShowsThePreviewBeforeTheThumbnails) {
  auto model = makeModel();
  openStill(*model);
  // Clears away earlier work, so that only results of the switch are recorded.
  settle(*model);
  std::vector<std::string> published;
  QObject::connect(model.get(), &AppModel::processedChanged, [&] { published.push_back("preview"); });
  QObject::connect(model.get(), &AppModel::thumbnailsChanged, [&] {
    // Emptying the strip sends the same signal, and that one must not count as a thumbnail.
    if (!model->thumbnails().isEmpty()) published.push_back("thumbnail");
  });
  // Held, so both wait on the queue and only their order there decides.
  Gate gate;
  gate.block(model->renderQueue());
  model->setUseGPU(false);
  gate.release();
  // One image for each preset and one for the untouched original.
  const std::size_t all = model->allPresets().size() + 1;
  ASSERT_TRUE(spinUntil([&] { return static_cast<std::size_t>(model->thumbnails().size()) == all; }));
  settle(*model);
  // Each thumbnail is published by itself, and the preview adds exactly one more entry.
  ASSERT_EQ(published.size(), all + 1);
  EXPECT_EQ(published.front(), "preview");
}

TEST_F(AppModelTest, MomentsReachOnlyTheLiveRecipe) {
  auto model = makeModel();
  Recipe moment = Recipe::neutral();
  moment.id = "moment";
  model->setMoments({moment});
  // The recipe to render is the edited one with the moments added as events. The edited recipe
  // stays free of them, so they do not enter undo.
  const Recipe rendered = model->renderRecipe();
  ASSERT_TRUE(rendered.events.has_value());
  EXPECT_EQ(rendered.events->size(), 1u);
  EXPECT_FALSE(model->recipe().events.has_value());
  // The live box carries the version with the moments, which is what a running player needs to
  // show them.
  EXPECT_EQ(model->liveRecipeJSON().get(), rendered.json());
  EXPECT_NE(model->liveRecipeJSON().get(), model->recipe().json());

  model->edit(false, [](Recipe& r) {
    r.stutter = Stutter{0.5, 0.25};
    r.seed = 77;
  });
  // Combines the recipe's stutter with its seed, so a change to either one has to refresh the box.
  EXPECT_EQ(model->liveStutter().get(), (AppModel::LiveStutter{0.5, 0.25, 77u}));
  settle(*model);
}

TEST_F(AppModelTest, UndoKeepsAHundredStepsAndADragIsOneStep) {
  auto model = makeModel();
  std::vector<Recipe> after;
  for (int i = 1; i <= 150; ++i) {
    model->edit(false, [i](Recipe& r) { r.masterMix = i; });
    // Entry n holds the state after edit n + 1.
    after.push_back(model->recipe());
  }
  EXPECT_EQ(model->undoDepth(), 100u);
  while (model->canUndo()) model->undo();
  // Of 150 edits only the last 100 can be undone, which leads back to the state after edit 50, at
  // index 49. The older steps have been dropped.
  EXPECT_EQ(model->recipe(), after[49]);
  model->redo();
  EXPECT_EQ(model->recipe(), after[50]);
  model->edit(false, [](Recipe& r) { r.masterMix = -1; });
  // A new edit after an undo discards the steps that could have been redone.
  EXPECT_FALSE(model->canRedo());

  // A drag through many values is one step; one ending where it began is none.
  const std::size_t depth = model->undoDepth();
  const Recipe start = model->recipe();
  for (int i = 0; i < 30; ++i) model->edit(true, [i](Recipe& r) { r.masterMix = i * 0.1; });
  model->endContinuousEdit();
  // Continuous edits are gathered until endContinuousEdit(), so these 30 values add one step.
  EXPECT_EQ(model->undoDepth(), depth + 1);
  const Recipe dragged = model->recipe();
  for (int i = 0; i < 5; ++i) model->edit(true, [i](Recipe& r) { r.masterMix = i; });
  // Brings the drag back to its starting value, so closing it finds no difference and records
  // nothing.
  model->edit(true, [&](Recipe& r) { r = dragged; });
  model->endContinuousEdit();
  EXPECT_EQ(model->undoDepth(), depth + 1);
  model->undo();
  EXPECT_EQ(model->recipe(), start);

  // A discrete change that changes nothing is still a step.
  model->edit(false, [](Recipe&) {});
  // The undo above brought the depth back down, and the empty edit adds one again. It also
  // discards the redo step.
  EXPECT_EQ(model->undoDepth(), depth + 1);
  EXPECT_FALSE(model->canRedo());
  settle(*model);
}

TEST_F(AppModelTest, StutterBelowTheThresholdIsRemoved) {
  auto model = makeModel();
  struct Case {
    double freeze;
    bool kept;
  };
  // The limit itself does not count as stutter: 0.001 is removed and 0.0011 is kept.
  for (const Case& c : {Case{0.001, false}, Case{0.0011, true}, Case{0.0, false}, Case{0.4, true}}) {
    model->setStutterFreeze(c.freeze);
    model->endContinuousEdit();
    EXPECT_EQ(model->recipe().stutter.has_value(), c.kept) << c.freeze;
  }
  model->setStutterJerk(0.2);
  model->setStutterFreeze(0.0);
  model->endContinuousEdit();
  // The freeze is now zero, but the jerk of 0.2 is enough to keep the stutter. It goes only when
  // neither part is left.
  ASSERT_TRUE(model->recipe().stutter.has_value());
  EXPECT_EQ(model->recipe().stutter->jerk, 0.2);
  settle(*model);
}

TEST_F(AppModelTest, BypassSwitchesRememberTheirValues) {
  auto model = makeModel();
  // Tape damage on a recipe without VHS: a VHS module with zeros, and zeros come back.
  model->setDamageEnabled(false);
  ASSERT_TRUE(model->recipe().vhs().has_value());
  EXPECT_EQ(model->recipe().vhs()->macros.tapeWear, 0.0);
  EXPECT_TRUE(model->damageBypassed());
  // Changed while the bypass is on. Switching back restores the remembered zero over it, so this
  // 0.7 is lost.
  model->edit(false, [](Recipe& r) { r.updateVhs([](VhsParams& p) { p.macros.tapeWear = 0.7; }); });
  model->setDamageEnabled(true);
  EXPECT_EQ(model->recipe().vhs()->macros.tapeWear, 0.0);
  EXPECT_FALSE(model->damageBypassed());

  // Remembered values come back; the memory stays.
  model->edit(false, [](Recipe& r) {
    r.updateVhs([](VhsParams& p) {
      p.macros.tapeWear = 0.6;
      p.macros.tracking = 0.5;
      p.macros.dropouts = 0.4;
      p.macros.jitter = 0.3;
    });
  });
  const Recipe damaged = model->recipe();
  model->setDamageEnabled(false);
  EXPECT_EQ(model->recipe().vhs()->macros.jitter, 0.0);
  model->setDamageEnabled(true);
  // Compares the whole recipe: all four damage values return and nothing else has moved.
  EXPECT_EQ(model->recipe(), damaged);

  // Basic tone: on without off only clears the flag.
  const std::size_t depth = model->undoDepth();
  model->setBasicEnabled(true);
  EXPECT_EQ(model->undoDepth(), depth);
  model->edit(false, [](Recipe& r) {
    r.basicTone.exposure = 0.8;
    r.basicTone.contrastPivot = 0.3;
  });
  const Recipe toned = model->recipe();
  model->setBasicEnabled(false);
  // The bypass puts the whole tone back to its defaults, including the contrast pivot, not just
  // the exposure.
  EXPECT_EQ(model->recipe().basicTone, BasicTone{});
  EXPECT_TRUE(model->basicBypassed());
  model->undo();  // the flag stays off while the values come back
  EXPECT_EQ(model->recipe(), toned);
  EXPECT_TRUE(model->basicBypassed());
  // Called with the flag already set but the values restored by the undo: it has to remember them
  // afresh, or switching on would have nothing correct to give back.
  model->setBasicEnabled(false);
  model->setBasicEnabled(true);
  EXPECT_EQ(model->recipe().basicTone, toned.basicTone);
  settle(*model);
}

TEST_F(AppModelTest, MomentsSeedAndOutOfRangeIndexes) {
  auto model = makeModel();
  Recipe moment = Recipe::neutral();
  moment.id = "m1";
  model->setMoments({moment});
  const std::size_t depth = model->undoDepth();
  // With one moment in the list only index 0 exists. Both -1 and 1 are ignored and add no undo
  // step.
  model->editMoment(-1);
  model->editMoment(1);
  EXPECT_EQ(model->undoDepth(), depth);
  // Moves the moment out of the list and makes it the edited recipe.
  model->editMoment(0);
  EXPECT_EQ(model->recipe().id, "m1");
  EXPECT_TRUE(model->moments().empty());
  model->undo();
  EXPECT_EQ(model->recipe().id, "original");
  // Undo covers the recipe only, so the moment does not return to the list.
  EXPECT_TRUE(model->moments().empty());

  const std::uint32_t before = model->recipe().seed;
  model->shuffleSeed();
  // The undo took back the step made by editMoment(), so the shuffle alone accounts for this one.
  EXPECT_EQ(model->undoDepth(), depth + 1);
  EXPECT_NE(model->recipe().seed, 0u);
  // A random seed may happen to equal the old one, so a second draw is allowed before the check.
  if (model->recipe().seed == before) model->shuffleSeed();
  EXPECT_NE(model->recipe().seed, before);
  settle(*model);
}

TEST_F(AppModelTest, GrainPlacementAndMask) {
  struct Amounts {
    double p, s, m, h;
  };
  // The middle, 0.5, gives 1 to all three, and the ends are 1.5, 0.7 and 0.15 or the reverse.
  // Between them the amounts run in a straight line: at 0.25 the shadows are halfway from 1.5 to
  // 1, which is 1.25. Positions outside 0 to 1 count as the nearest end.
  for (const Amounts& c : {Amounts{-1, 1.5, 0.7, 0.15}, Amounts{0, 1.5, 0.7, 0.15},
                           Amounts{0.25, 1.25, 0.85, 0.575}, Amounts{0.5, 1, 1, 1},
                           Amounts{0.75, 0.575, 0.85, 1.25}, Amounts{1, 0.15, 0.7, 1.5},
                           Amounts{3, 0.15, 0.7, 1.5}}) {
    const GrainAmounts a = AppModel::grainAmounts(c.p);
    EXPECT_NEAR(a.shadow, c.s, 1e-12) << c.p;
    EXPECT_NEAR(a.mid, c.m, 1e-12) << c.p;
    EXPECT_NEAR(a.high, c.h, 1e-12) << c.p;
  }
  auto model = makeModel();
  // A recipe without grain reports the middle position.
  EXPECT_EQ(model->grainPlacementPosition(), 0.5);
  model->setGrainPlacement(1);
  EXPECT_DOUBLE_EQ(model->grainPlacementPosition(), 1.0);
  model->setGrainPlacement(0.75);
  // The position is worked out again from the stored amounts, so a small rounding error is
  // allowed.
  EXPECT_NEAR(model->grainPlacementPosition(), 0.75, 1e-12);
  model->endContinuousEdit();
  // Both placements belong to one continuous edit and so make a single step.
  EXPECT_EQ(model->undoDepth(), 1u);
  EXPECT_EQ(model->recipe().grain()->placement, "everywhere");

  struct Mask {
    const char* placement;
    double luminance, expected;
  };
  // Shadows fade out by 0.45, highlights begin after 0.55, and midtones peak at 0.45 and vanish at
  // 0.1 and 0.9. A name that is not known, such as "Shadows" with a capital, counts as everywhere
  // and gives 1.
  const std::vector<Mask> masks = {
      {"shadows", 0.0, 1.0},        {"shadows", 0.45, 0.0},     {"shadows", 0.9, 0.0},
      {"highlights", 0.55, 0.0},    {"highlights", 1.0, 1.0},   {"midtones", 0.1, 0.0},
      {"midtones", 0.45, 1.0},      {"midtones", 0.9, 0.0},     {"custom", 0.5, 1.0},
      {"custom", -0.25, 0.0},       {"everywhere", 0.3, 1.0},   {"Shadows", 0.9, 1.0},
  };
  for (const Mask& c : masks) {
    model->edit(false, [&](Recipe& r) {
      r.updateGrain([&](NoiseLayer& g) {
        // Starts from a default layer, so amounts or a window from the case before cannot change
        // the weight.
        g = NoiseLayer{};
        g.placement = c.placement;
      });
    });
    EXPECT_NEAR(model->grainMaskWeight(c.luminance), c.expected, 1e-12)
        << c.placement << " " << c.luminance;
  }
  // Inverted custom window, soft edges at their middle.
  model->edit(false, [](Recipe& r) {
    r.updateGrain([](NoiseLayer& g) {
      g.placement = "custom";
      g.customInvert = true;
    });
  });
  EXPECT_NEAR(model->grainMaskWeight(0.5), 0.0, 1e-12);
  // The weight at the middle of an edge is 0.5, and inverting it gives 1 - 0.5, the same again. At
  // 0.5 the full weight of 1 turns into 0.
  EXPECT_NEAR(model->grainMaskWeight(0.0), 0.5, 1e-12);
  settle(*model);
}

TEST_F(AppModelTest, AnOpenVideoTakesThePreviewQualityAndItsRenderer) {
  auto model = makeModel();
  auto video = std::make_shared<testing::FakeVideoMedia>(QSize(1920, 1080), 25.0, 100, true);
  int videoRenders = 0;
  QObject::connect(model.get(), &AppModel::renderStarted, [&](std::int64_t) { ++videoRenders; });
  model->setVideoSource(video);
  model->setPreviewQuality(640);
  // The video learns its new size within the call, before any render has started.
  EXPECT_EQ(video->previewLongSide(), 640);
  settle(*model);
  // Opening the video and changing the quality, done without a turn of the loop between them, lead
  // to one render.
  EXPECT_EQ(videoRenders, 1);
  // The long side becomes 640 and the height follows the proportions: 1080 * 640 / 1920 = 360.
  EXPECT_EQ(video->frame(3).size(), QSize(640, 360));
  EXPECT_EQ(video->frame(3).pixelColor(0, 0), QColor(3, 3, 3));
  // While playing, the preview quality leaves the video alone.
  model->setPlaybackSession(std::make_shared<PlaybackSession>());
  model->setPreviewQuality(320);
  EXPECT_EQ(video->previewLongSide(), 640);
  settle(*model);
}

TEST_F(AppModelTest, LateResultsAreDroppedWhenTheModelIsGone) {
  auto model = makeModel();
  openStill(*model);
  model->scheduleRender(true);
  // One turn of the loop gives the render a chance to start, so the model can be destroyed with a
  // result still on its way.
  QCoreApplication::processEvents();
  model.reset();
  // The queued result finds no model and is dropped.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // There is nothing to compare. The test passes if the late result, delivered in the loop above,
  // does not touch the destroyed model and crash.
  SUCCEED();
}

}  // namespace
}  // namespace kinoro::app
