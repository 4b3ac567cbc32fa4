/*
 * Runs the application model against real preset files in a temporary data folder and checks what
 * is loaded, saved, deleted, filtered and applied. The fixture points XDG_DATA_HOME at that folder
 * before a model is built, because the model reads the presets while it is constructed. A second
 * model over the same folder and settings file plays the part of a restart, so it shows what
 * really reached the disk. The last tests leave files aside and follow how applying a preset
 * changes the edited recipe, its overlay, its seed and the undo history.
 */
#include "kinoro/app/app_model.h"
#include "kinoro/app/log.h"
#include "kinoro/app/write_failure.h"
#include "kinoro/testing/refusing_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <tuple>

namespace kinoro::app {
namespace {

// Keeps the list's order, so comparing the result checks sorting as well as membership.
std::vector<std::string> idsOf(const std::vector<Recipe>& presets) {
  std::vector<std::string> ids;
  for (const Recipe& p : presets) ids.push_back(p.id);
  return ids;
}

// Fields not given here keep the defaults of Recipe. Category matters later: "overlay" makes
// apply() add to the current recipe, while a look such as "film" replaces it.
Recipe preset(std::string id, std::string name, std::string category = "user") {
  Recipe r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.category = std::move(category);
  return r;
}

// The label is what tells one overlay from another when module lists are compared.
Module overlayModule(std::string label) {
  OverlayParams p;
  p.label = std::move(label);
  Module m;
  m.params = std::move(p);
  return m;
}

// The seed is the only thing that varies, so it tells these modules apart and shows whether
// applying a look has reseeded them.
Module vhsModule(std::uint32_t seed) {
  VhsParams p;
  p.seed = seed;
  p.macros.tapeWear = 0.4;
  Module m;
  m.params = p;
  return m;
}

// Each test gets its own user data folder (the presets live under it) and settings file.
class PresetsTest : public ::testing::Test {
 protected:
  // The variable has to be set before makeModel() is called, or the model would look in the real
  // user's folder. English is chosen because several tests compare whole messages.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // If the variable was unset this is a null array, and TearDown then leaves it set but empty,
    // which the XDG base directory rules treat as unset.
    previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(presets()));
    L::setCurrent(Language::en);
  }
  // Environment and language belong to the whole process, so both are put back for the tests that
  // follow.
  void TearDown() override {
    qputenv("XDG_DATA_HOME", previousData);
    L::setCurrent(Language::ru);
  }

  // Has to match the place where the model looks below the data home, or files written here would
  // go unnoticed.
  QString presets() const { return dir.filePath("data/Kinoro/Presets"); }
  QString presetFile(const QString& name) const { return presets() + "/" + name; }
  // Replaces what the file held. The file closes on return, so a model built next sees all the
  // bytes. A failed assertion here leaves only this helper, and the calling test goes on.
  void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  }
  void writePreset(const QString& name, const Recipe& r) {
    write(presetFile(name), QByteArray::fromStdString(r.json()));
  }
  // A missing file reads as empty, so comparing with non-empty content also proves that the file
  // exists.
  QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Hidden files are listed too, so a temporary file left behind by a failed save would show up.
  // Folders are not listed.
  QStringList files() const {
    return QDir(presets()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // Opens a new settings store on the same file with each call, which lets a second model see only
  // what the first one stored.
  std::unique_ptr<AppModel> makeModel() {
    return std::make_unique<AppModel>(
        std::make_shared<SettingsStore>(dir.filePath("settings.ini")));
  }

  QTemporaryDir dir;
  QByteArray previousData;
};

TEST_F(PresetsTest, LoadsJsonFilesOnlyAndSortsByComposedCodePoints) {
  const std::string eComposed = "\xC3\xA9";     // é
  const std::string eDecomposed = "e\xCC\x81";  // e + combining acute
  // Only the engine reads this one: the application wants every key written out.
  write(presetFile("a.json"), R"({"id": "user-zeta", "name": "Zeta"})");
  // Both are named "Alpha" and would come first if they were loaded. Their absence below shows
  // that the extension must be exactly ".json", in lower case.
  writePreset("b.JSON", preset("user-upper", "Alpha"));
  writePreset("c.txt", preset("user-text", "Alpha"));
  // Only the application reads this one: the engine refuses schema version 2.
  Recipe future = preset("user-future", "beta");
  future.schemaVersion = 2;
  writePreset("d.json", future);
  writePreset("e.json", preset("user-e-decomposed", eDecomposed));
  writePreset("f.json", preset("user-e-composed", eComposed));
  // The byte 0xFF never occurs in valid UTF-8. Neither this file nor h.json gives a preset, and
  // neither stops the others from loading.
  write(presetFile("g.json"), "{\"name\": \"\xFF\"}");
  write(presetFile("h.json"), "not a recipe");
  // Shares its name with a.json, so only the file name can decide which of the two comes first.
  writePreset("i.json", preset("user-zeta-2", "Zeta"));
  // U+FF5A sorts before U+1D49C by code point, after it by UTF-16 unit.
  writePreset("j.json", preset("user-script-a", "\xF0\x9D\x92\x9C"));
  writePreset("k.json", preset("user-fullwidth-z", "\xEF\xBD\x9A"));
  // A folder can carry the extension as well; it must not be taken for a preset.
  ASSERT_TRUE(QDir().mkpath(presetFile("folder.json")));

  const auto model = makeModel();
  // The first code points rise: Z is 5A, b is 62, e is 65, composed é is E9, then FF5A and 1D49C.
  // No case folding takes place, so "Zeta" precedes "beta". In UTF-16 the last name would begin
  // with D835 and wrongly move ahead of FF5A.
  EXPECT_EQ(idsOf(model->userPresets()),
            (std::vector<std::string>{"user-zeta", "user-zeta-2", "user-future",
                                      "user-e-decomposed", "user-e-composed",
                                      "user-fullwidth-z", "user-script-a"}));
  const Recipe& zeta = model->userPresets()[0];
  EXPECT_EQ(zeta.name, "Zeta");
  EXPECT_EQ(zeta.schemaVersion, 1);
  EXPECT_EQ(model->userPresets()[2].schemaVersion, 2);
  EXPECT_EQ(model->allPresets().size(), model->factoryPresets().size() + 7);
  EXPECT_TRUE(model->favorites().isEmpty());
}

TEST_F(PresetsTest, SavingTakesTheNextFreeIdAndDeletingFreesIt) {
  const auto model = makeModel();
  // The recipe's own id plays no part in naming the saved file: the id is made from the name given
  // on saving, so "X" becomes "user-x".
  Recipe look = preset("vhs-home", "Home");
  look.modules = {vhsModule(9)};
  model->setRecipe(look);
  // Each save has to see the one before it as taken, which gives no suffix, then -2, then -3.
  for (int i = 0; i < 3; ++i) model->saveCurrentAsPreset("X");
  ASSERT_EQ(idsOf(model->userPresets()),
            (std::vector<std::string>{"user-x", "user-x-2", "user-x-3"}));
  // The plain name comes last because "-" (2D) sorts before "." (2E).
  EXPECT_EQ(files(), (QStringList{"user-x-2.json", "user-x-3.json", "user-x.json"}));
  EXPECT_FALSE(model->errorMessage().has_value());
  EXPECT_EQ(model->recipe(), look) << "saving leaves the edited recipe alone";

  // The file is the recipe's user copy as the application writes it.
  Recipe copy = look.asUserCopy("X");
  // The second save had to take a suffix, and the id inside the file must carry it too, not just
  // the file name.
  copy.id = "user-x-2";
  EXPECT_EQ(read(presetFile("user-x-2.json")).toStdString(), copy.json());

  // Removes both the list entry and the file, which makes "user-x" free again. The next save takes
  // it rather than going on to -4, and is appended to the list instead of being sorted in.
  model->deleteUserPreset(model->userPresets()[0]);
  EXPECT_EQ(idsOf(model->userPresets()), (std::vector<std::string>{"user-x-2", "user-x-3"}));
  EXPECT_EQ(files(), (QStringList{"user-x-2.json", "user-x-3.json"}));
  model->saveCurrentAsPreset("X");
  EXPECT_EQ(idsOf(model->userPresets()),
            (std::vector<std::string>{"user-x-2", "user-x-3", "user-x"}));

  // The next start reads them back in name order (equal names: by file name).
  const auto again = makeModel();
  EXPECT_EQ(idsOf(again->userPresets()),
            (std::vector<std::string>{"user-x-2", "user-x-3", "user-x"}));
  const Recipe& reread = again->userPresets()[2];
  const Recipe& saved = model->userPresets()[2];
  // The modules are compared by value, so settings such as the tape wear of 0.4 must come through
  // the JSON text unchanged.
  EXPECT_EQ(std::tie(reread.name, reread.category, reread.seed, reread.modules),
            std::tie(saved.name, saved.category, saved.seed, saved.modules));
}

TEST_F(PresetsTest, ASavedPresetGetsItsThumbnailFromTheOpenPicture) {
  QImage picture(30, 20, QImage::Format_RGBA8888);
  picture.fill(Qt::darkGreen);
  const QString path = dir.filePath("still.png");
  ASSERT_TRUE(picture.save(path, "PNG"));
  const auto model = makeModel();
  model->setSource(Engine::load(QUrl::fromLocalFile(path)));
  model->saveCurrentAsPreset("Mine");
  QElapsedTimer timer;
  timer.start();
  // Thumbnails arrive through the event loop, so it has to be turned while waiting. The limit of
  // 20 seconds turns a missing thumbnail into a failed check instead of a hang.
  while (!model->thumbnails().contains("user-mine") && timer.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // A missing entry would give a null image of size 0 x 0. The small picture keeps its own size
  // and is not enlarged.
  EXPECT_EQ(model->thumbnails().value("user-mine").size(), QSize(30, 20));
}

TEST_F(PresetsTest, SavingNeverOverwritesAFileItDidNotLoad) {
  // This is no recipe, so the model never lists it, yet its name is taken. Looking for free ids in
  // the loaded list alone would pick "user-x" and destroy the content.
  write(presetFile("user-x.json"), "kept as it is");
  const auto model = makeModel();
  EXPECT_TRUE(model->userPresets().empty());
  model->saveCurrentAsPreset("X");
  EXPECT_EQ(idsOf(model->userPresets()), (std::vector<std::string>{"user-x-2"}));
  EXPECT_EQ(read(presetFile("user-x.json")), QByteArray("kept as it is"));
}

TEST_F(PresetsTest, DeletingRemovesOnlyTheFilesThePresetCameFrom) {
  // A preset whose id reaches out of the folder, one whose id names another preset's file,
  // and a bystander.
  writePreset("evil.json", preset("../victim", "Evil"));
  // Joining the id "../victim" to the presets folder would lead exactly here, one level above
  // Presets.
  write(dir.filePath("data/Kinoro/victim.json"), "outside");
  // Building the file name from the id would delete user-owner.json, which belongs to the preset
  // "user-other". The model has to go by the file that each preset was read from.
  writePreset("borrowed.json", preset("user-owner", "Borrowed"));
  writePreset("user-owner.json", preset("user-other", "Owner"));
  const auto model = makeModel();
  ASSERT_EQ(model->userPresets().size(), 3u);

  // These are newly built values, not entries of the model's list, so the preset to delete is
  // found by its content.
  model->deleteUserPreset(preset("../victim", "Evil"));
  model->deleteUserPreset(preset("user-owner", "Borrowed"));
  // Both evil.json and borrowed.json are gone, while the two files their ids pointed at remain.
  EXPECT_EQ(files(), QStringList{"user-owner.json"});
  EXPECT_EQ(read(dir.filePath("data/Kinoro/victim.json")), QByteArray("outside"));
  EXPECT_EQ(idsOf(model->userPresets()), (std::vector<std::string>{"user-other"}));

  // A factory preset has no file of its own here; nothing is removed.
  model->deleteUserPreset(model->factoryPresets().front());
  EXPECT_EQ(files(), QStringList{"user-owner.json"});
}

// A preset file copied to make a variant keeps the original's id: deleting one of the two
// must not take the other's file with it.
TEST_F(PresetsTest, DeletingOneOfTwoPresetsSharingAnIdKeepsTheOthersFile) {
  Recipe warm = preset("user-look", "Warm");
  // Different seeds and names make the two recipes distinct although their ids are equal.
  warm.seed = 1;
  Recipe cold = preset("user-look", "Cold");
  cold.seed = 2;
  writePreset("user-look.json", warm);
  writePreset("user-look (copy).json", cold);
  const auto model = makeModel();
  ASSERT_EQ(model->userPresets().size(), 2u);
  // Copied, so the value stays usable after the list changes. "Cold" sorts before "Warm", which
  // puts the variant at index 0.
  const Recipe chosen = model->userPresets()[0];
  ASSERT_EQ(chosen.name, "Cold");

  model->deleteUserPreset(chosen);
  // The chosen preset came from "user-look (copy).json", so that file goes, even though its id
  // spells the name of the other one.
  EXPECT_EQ(files(), QStringList{"user-look.json"});
  const auto again = makeModel();
  ASSERT_EQ(again->userPresets().size(), 1u);
  EXPECT_EQ(again->userPresets()[0].name, "Warm");
}

TEST_F(PresetsTest, AnUnwritableRecipeOrFolderSavesNothingAndSaysWhy) {
  const auto model = makeModel();
  // JSON has no way to write NaN, so the failure comes from the recipe while the folder is still
  // in good order.
  model->edit(false, [](Recipe& r) { r.masterMix = std::numeric_limits<double>::quiet_NaN(); });
  model->saveCurrentAsPreset("Broken");
  EXPECT_EQ(model->errorMessage(),
            QStringLiteral("Could not save the preset: the recipe holds a value JSON cannot carry"));
  L::setCurrent(Language::ru);
  model->saveCurrentAsPreset("Broken");
  EXPECT_TRUE(model->errorMessage()->startsWith(QString::fromUtf8("Не удалось сохранить пресет: ")));
  // The refusal leaves neither a partial file nor a list entry.
  EXPECT_TRUE(files().isEmpty());
  EXPECT_TRUE(model->userPresets().empty());

  // The presets folder is a file: the write error's own description follows the prefix.
  L::setCurrent(Language::en);
  ASSERT_TRUE(QDir(presets()).removeRecursively());
  write(presets(), "a file, not a folder");
  // A valid recipe again, and no old message: from here on only the folder can cause a failure,
  // and an error seen later must come from the next save.
  model->setRecipe(Recipe::neutral());
  model->setErrorMessage(std::nullopt);
  model->saveCurrentAsPreset("Fine");
  ASSERT_TRUE(model->errorMessage().has_value());
  const QString prefix = QStringLiteral("Could not save the preset: ");
  EXPECT_TRUE(model->errorMessage()->startsWith(prefix));
  // A message longer than its prefix shows that some reason was appended; the wording is left
  // open.
  EXPECT_GT(model->errorMessage()->size(), prefix.size());
  EXPECT_TRUE(model->userPresets().empty());
}

// The reason follows the prefix in the interface language, as for a still export.
TEST_F(PresetsTest, ASaveTheSystemRefusesSaysWhyInTheInterfaceLanguage) {
  using kinoro::testing::RefusingFolder;
  const auto model = makeModel();
  // Takes an errno value and tries the save once in each language. The old message is cleared
  // first, so a save that said nothing could not pass on the previous round's text. The expected
  // reason is worked out after the language switch, because it follows the current language too.
  const auto expectRefused = [&](int reason) {
    for (const Language language : allLanguages) {
      L::setCurrent(language);
      model->setErrorMessage(std::nullopt);
      model->saveCurrentAsPreset("Look");
      EXPECT_EQ(model->errorMessage(),
                QString::fromUtf8(L::text("Не удалось сохранить пресет: ",
                                          "Could not save the preset: ")) +
                    writeFailureReason(reason));
      EXPECT_TRUE(model->userPresets().empty());
    }
  };
  {
    RefusingFolder unwritable(presets().toStdString(), RefusingFolder::Kind::unwritable);
    // A reason of 0 means that there is no refusal to test, and the block is skipped. The braces
    // end this helper's life before the next one takes over the same folder.
    if (unwritable.reason() != 0) {
      SCOPED_TRACE("unwritable");
      expectRefused(unwritable.reason());
      EXPECT_TRUE(files().isEmpty());
    }
  }
  {
    RefusingFolder full(presets().toStdString(), RefusingFolder::Kind::full);
    if (full.reason() != 0) {
      SCOPED_TRACE("full");
      expectRefused(full.reason());
      // Only the file that fills the space is left: the failed save has cleaned up whatever it had
      // begun.
      EXPECT_EQ(files(), QStringList{"filler"});
    }
  }
  ASSERT_TRUE(QDir(presets()).removeRecursively());
  write(presets(), "a file, not a folder");
  SCOPED_TRACE("a file where the folder should be");
  // ENOTDIR is what the system reports when a path leads through something that is not a folder.
  expectRefused(ENOTDIR);
}

// The file is named after the id, and a file name holds at most 255 bytes: a long name
// keeps the whole name and gets a shortened id, cut between user-perceived characters.
TEST_F(PresetsTest, ALongNameSavesUnderAShortenedId) {
  const auto model = makeModel();
  // One character to the reader, two code points, three bytes in UTF-8. A cut by bytes or code
  // points could strip the accent from its letter.
  const QString accented = QString::fromUtf8("e\xCC\x81");  // "e" and a combining accent
  const QString name = "X" + accented.repeated(100);
  model->saveCurrentAsPreset(name);
  model->saveCurrentAsPreset(name);
  EXPECT_FALSE(model->errorMessage().has_value());
  ASSERT_EQ(model->userPresets().size(), 2u);
  const Recipe& first = model->userPresets()[0];
  EXPECT_EQ(first.name, name.toStdString());
  // 6 + 64 * 3 bytes: one more accented letter would pass 200.
  EXPECT_EQ(first.id, ("user-x" + accented.repeated(64)).toStdString());
  // The suffix is added after shortening, so both long ids share the same stem. With "-2.json" the
  // file name has 205 bytes, still below 255.
  EXPECT_EQ(model->userPresets()[1].id, first.id + "-2");
  EXPECT_EQ(files(), (QStringList{QString::fromStdString(first.id) + "-2.json",
                                  QString::fromStdString(first.id) + ".json"}));

  // A name that fits keeps its whole slug.
  const QString fits = QString(97, QChar(0x0416));
  model->saveCurrentAsPreset(fits);
  ASSERT_EQ(model->userPresets().size(), 3u);
  EXPECT_EQ(model->userPresets()[2].id, ("user-" + fits.toLower()).toStdString());
}

// A pipe named like a preset once held up the start for ever; a huge file for minutes.
TEST_F(PresetsTest, SpecialAndHugeFilesAreSkippedAndNamedAndAnyNameLoads) {
  // Opening a pipe for reading normally waits for a writer, so the kind of file has to be checked
  // before it is opened.
  ASSERT_EQ(::mkfifo(QFile::encodeName(presetFile("x.json")).constData(), 0600), 0);
  QByteArray huge = QByteArray::fromStdString(preset("user-huge", "Huge").json());
  // Padded to 1048577 bytes, one more than the limit. Spaces after a JSON value are allowed, so
  // size is the only reason to refuse it.
  huge.append(QByteArray((1 << 20) + 1 - huge.size(), ' '));
  write(presetFile("huge.json"), huge);
  // A name that is not UTF-8 (Latin-1 "café") with a good recipe inside.
  const std::string latin1 = QFile::encodeName(presets()).toStdString() + "/caf\xE9.json";
  {
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the model reads it. Plain bytes are used for the path because the name is not
    // valid UTF-8.
    std::ofstream(latin1, std::ios::binary) << preset("user-cafe", "Café").json();
  }
  write(presetFile("bad.json"), "not a recipe");

  std::vector<std::string> lines;
  // The sink refers to the local vector, so the previous one is put back as soon as the model is
  // built. Only what is logged during construction is collected.
  const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  const auto model = makeModel();
  setLogSink(previous);
  EXPECT_EQ(idsOf(model->userPresets()), std::vector<std::string>{"user-cafe"});
  // In the interface language of the moment, English here.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Kinoro: preset skipped — huge.json: larger than 1048576 bytes",
                       "Kinoro: preset skipped — x.json: not a regular file",
                       "Kinoro: preset skipped — bad.json: not a recipe",
                   }));

  model->deleteUserPreset(model->userPresets()[0]);
  // Checked with the raw bytes of the name: the model must have kept the file name in a form that
  // leads back to this very file.
  EXPECT_NE(::access(latin1.c_str(), F_OK), 0);
  EXPECT_TRUE(model->userPresets().empty());
}

TEST_F(PresetsTest, FavouritesSurviveARestartAndListFactoryBeforeUser) {
  writePreset("mine.json", preset("user-mine", "Mine"));
  {
    const auto model = makeModel();
    // Guards the indexes 2 and 5 used below.
    ASSERT_GE(model->factoryPresets().size(), 6u);
    model->toggleFavorite("user-mine");
    model->toggleFavorite(QString::fromStdString(model->factoryPresets()[5].id));
    // Toggled a second time further down, which takes it off again. An id that belongs to no
    // preset can be toggled like the others.
    model->toggleFavorite("passing");
    model->toggleFavorite(QString::fromStdString(model->factoryPresets()[2].id));
    model->toggleFavorite("passing");
  }
  const auto model = makeModel();
  const std::vector<Recipe>& factory = model->factoryPresets();
  EXPECT_EQ(model->favorites(), (QSet<QString>{"user-mine", QString::fromStdString(factory[5].id),
                                               QString::fromStdString(factory[2].id)}));
  // The order is that of the preset lists, 2 before 5 and the user's last, although the toggles
  // came in another order.
  EXPECT_EQ(idsOf(model->presets("favorites")),
            (std::vector<std::string>{factory[2].id, factory[5].id, "user-mine"}));
}

TEST_F(PresetsTest, CategoryAndSearchFilter) {
  writePreset("mine.json", preset("user-mine", "Моё домашнее ВИДЕО"));
  const auto model = makeModel();
  Recipe tape = preset("tape", "Tape", "vhs");
  tape.details = "Кассета";
  tape.detailsEn = "Worn-out";
  Recipe home = preset("home", "Home Video", "vhs");
  Recipe cam = preset("cam", "Cam", "camcorder");
  cam.detailsEn = "Hi8 VIDEO";
  Recipe cafe = preset("cafe", "Caf\xC3\xA9", "film");
  // Replaces the built-in presets with four known ones, so the expected lists do not depend on
  // what ships. The user preset read from the folder stays.
  model->setFactoryPresets({tape, home, cam, cafe});
  model->toggleFavorite("user-mine");
  model->toggleFavorite("cam");

  struct Case {
    const char* category;
    const char* search;
    std::vector<std::string> ids;
  };
  // Category names must match exactly, so "VHS" finds nothing. Search ignores case but not spaces:
  // " " finds "Home Video", while " tape " finds nothing. Names and both descriptions are searched
  // whatever the interface language. A combining accent matches the composed é, but plain "cafe"
  // does not, even though it is that preset's id, so ids are not searched.
  const std::vector<Case> cases = {
      {"vhs", "", {"tape", "home"}},
      {"camcorder", "", {"cam"}},
      {"user", "", {"user-mine"}},
      {"favorites", "", {"cam", "user-mine"}},
      {"VHS", "", {}},
      {"vintage", "", {}},
      {"vhs", " ", {"home"}},
      {"favorites", " ", {"cam", "user-mine"}},
      {"vhs", "TAPE", {"tape"}},
      {"vhs", "кассет", {"tape"}},
      {"favorites", "video", {"cam"}},
      {"user", "видео", {"user-mine"}},
      {"user", "ДОМАШНЕЕ", {"user-mine"}},
      {"vhs", " tape ", {}},
      {"film", "CAFE\xCC\x81", {"cafe"}},
      {"film", "cafe", {}},
  };
  for (const Case& c : cases) {
    // The search text is kept in the model and applied by presets(), so it has to be set before
    // each query, even when empty.
    model->setSearchText(QString::fromUtf8(c.search));
    EXPECT_EQ(idsOf(model->presets(QString::fromUtf8(c.category))), c.ids)
        << c.category << " / '" << c.search << "'";
  }
}

TEST_F(PresetsTest, AnOverlayPresetGoesOnAndComesOff) {
  const auto model = makeModel();
  Recipe look = preset("look", "Look", "vhs");
  // Holds an overlay that no preset put there, to show that applying one clears strays as well.
  look.modules = {vhsModule(3), overlayModule("stray")};
  model->setRecipe(look);
  Recipe a = preset("osd-a", "A", "overlay");
  // The VHS module between the overlays must be ignored, since an overlay preset contributes its
  // overlays only.
  a.modules = {overlayModule("a1"), vhsModule(4), overlayModule("a2")};
  Recipe b = preset("osd-b", "B", "overlay");
  b.modules = {overlayModule("b1")};

  model->apply(a);
  EXPECT_EQ(model->overlayId(), QStringLiteral("osd-a"));
  EXPECT_EQ(model->recipe().modules,
            (std::vector<Module>{vhsModule(3), overlayModule("a1"), overlayModule("a2")}));
  EXPECT_EQ(model->recipe().id, "look");
  // Applying the overlay that is already on takes it off; the stray one it replaced does not
  // return.
  model->apply(a);
  EXPECT_FALSE(model->overlayId().has_value());
  EXPECT_EQ(model->recipe().modules, std::vector<Module>{vhsModule(3)});

  model->apply(a);
  model->apply(b);
  EXPECT_EQ(model->overlayId(), QStringLiteral("osd-b"));
  EXPECT_EQ(model->recipe().modules, (std::vector<Module>{vhsModule(3), overlayModule("b1")}));
  // Four calls of apply() have been made since setRecipe(), each of them one step, and setRecipe()
  // itself added none.
  EXPECT_EQ(model->undoDepth(), 4u);
  model->undo();
  EXPECT_EQ(model->recipe().modules,
            (std::vector<Module>{vhsModule(3), overlayModule("a1"), overlayModule("a2")}));
}

TEST_F(PresetsTest, ALookKeepsTheFirstOverlayTakesItsSeedAndClearsTheBypasses) {
  const auto model = makeModel();
  Recipe current = preset("mine", "Mine", "user");
  // The overlay stands before the VHS module here but comes last after the look is applied, and
  // "second" is dropped.
  current.modules = {overlayModule("first"), vhsModule(3), overlayModule("second")};
  current.basicTone.exposure = 0.5;
  model->setRecipe(current);
  model->setOverlayId(QStringLiteral("osd-a"));
  model->setDamageEnabled(false);
  model->setBasicEnabled(false);
  ASSERT_TRUE(model->damageBypassed());
  ASSERT_TRUE(model->basicBypassed());
  // Taken after the two switches, so steps they may have added do not count.
  const std::size_t depth = model->undoDepth();

  Recipe look = preset("film-look", "Film", "film");
  look.seed = 77;
  look.modules = {vhsModule(5)};
  model->apply(look);
  Recipe expected = look;
  // The look's seed 77 replaces the VHS module's own 5 and also reaches the audio part. All the
  // rest, the id included, comes from the look itself.
  expected.modules = {vhsModule(77), overlayModule("first")};
  expected.audio.seed = 77;
  EXPECT_EQ(model->recipe(), expected);
  EXPECT_FALSE(model->damageBypassed());
  EXPECT_FALSE(model->basicBypassed());
  EXPECT_EQ(model->overlayId(), QStringLiteral("osd-a"));
  EXPECT_EQ(model->undoDepth(), depth + 1);
  // The memories went with the bypasses: switching back on restores nothing.
  model->setDamageEnabled(true);
  model->setBasicEnabled(true);
  EXPECT_EQ(model->recipe(), expected);
  // With no bypass in force, switching on changes nothing and adds no undo step.
  EXPECT_EQ(model->undoDepth(), depth + 1);

  // Resetting everything is the neutral recipe applied: one step, overlay kept.
  model->apply(Recipe::neutral());
  Recipe neutral = Recipe::neutral();
  // apply() spreads a recipe's seed over its parts, so the expected value needs the same treatment
  // before it can be compared.
  neutral.applySeed(Recipe::neutral().seed);
  neutral.modules = {overlayModule("first")};
  EXPECT_EQ(model->recipe(), neutral);
  EXPECT_EQ(model->undoDepth(), depth + 2);
  model->undo();
  EXPECT_EQ(model->recipe(), expected);
}

}  // namespace
}  // namespace kinoro::app
