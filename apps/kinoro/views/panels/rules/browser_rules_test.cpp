#include "kinoro/views/panels/browser_rules.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kinoro::views::panels {
namespace {

using app::Language;

// Keeps the order of the presets, so a comparison with a list of ids checks their order as well as
// which ones are there.
QStringList ids(const std::vector<app::Recipe>& presets) {
  QStringList out;
  for (const app::Recipe& p : presets) out << QString::fromStdString(p.id);
  return out;
}

// Gives null for an id that is not among the factory presets. The tests dereference the result at
// once, so an id renamed there has to be renamed here too.
const app::Recipe* find(const app::AppModel& model, const std::string& id) {
  for (const app::Recipe& p : model.factoryPresets()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// The real model over settings and user presets in a temporary folder.
class BrowserRulesTest : public ::testing::Test {
 protected:
  // The data folder goes into the environment before the model is made, so that nothing is read
  // from or saved to the user's own presets. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    model = std::make_unique<app::AppModel>(
        std::make_shared<app::SettingsStore>(dir.filePath("settings.ini")));
    model->setLanguage(Language::en);
  }
  // The model goes first, while its folder still exists. The language is process-wide and would
  // otherwise carry over into the next test.
  void TearDown() override {
    model.reset();
    app::L::setCurrent(Language::ru);
  }
  QTemporaryDir dir;
  std::unique_ptr<app::AppModel> model;
  BrowserState state;
};

TEST_F(BrowserRulesTest, StartsWithTheOriginalRowOverTheVhsPresets) {
  EXPECT_EQ(state.category, "vhs");
  EXPECT_FALSE(state.favoritesOnly);
  EXPECT_TRUE(showsOriginalRow(*model, state));
  const std::vector<app::Recipe> vhs = visiblePresets(*model, state);
  // Pins the number of factory presets in this category, so adding or removing one means changing
  // the 11.
  ASSERT_EQ(vhs.size(), 11u);
  EXPECT_EQ(rowTitle(vhs.front()), "VHS CLEAN SP");
  for (const app::Recipe& p : vhs) EXPECT_EQ(p.category, "vhs");
  EXPECT_EQ(rowTitle(app::Recipe::neutral()), "ORIGINAL");
}

TEST_F(BrowserRulesTest, SearchHidesTheOriginalRowAndMatchesAnyCase) {
  // One letter is enough to hide the original row, whatever it matches; clearing the text brings
  // the row back.
  model->setSearchText("c");
  EXPECT_FALSE(showsOriginalRow(*model, state));
  model->setSearchText("");
  EXPECT_TRUE(showsOriginalRow(*model, state));

  // Name, Russian description and English description, in either case; only within the
  // chosen category.
  model->setSearchText("cLeAn Sp");
  EXPECT_EQ(ids(visiblePresets(*model, state)), QStringList{"vhs-clean-sp"});
  model->setSearchText("VIDEO-RENTAL");  // English description of Rental Tape 1993
  EXPECT_EQ(ids(visiblePresets(*model, state)), QStringList{"rental-tape-1993"});
  model->setSearchText(QString::fromUtf8("ВИДЕОПРОКАТА"));  // its Russian description
  EXPECT_EQ(ids(visiblePresets(*model, state)), QStringList{"rental-tape-1993"});
  // The search text is still set, and it matched a preset a moment ago. The list is empty now
  // because that preset belongs to another category.
  state = choosingCategory(state, "camcorder");
  EXPECT_TRUE(visiblePresets(*model, state).empty());
}

// The state still has "vhs" as its category while favourites are on, so the original row stays
// away because of the filter alone. Choosing "user" then turns the filter off, and the list is
// empty again for another reason: nothing has been saved yet.
TEST_F(BrowserRulesTest, NothingToListWithoutFavouritesOrUserPresets) {
  state.favoritesOnly = true;
  EXPECT_TRUE(visiblePresets(*model, state).empty());
  EXPECT_FALSE(showsOriginalRow(*model, state));
  model->toggleFavorite("bad-tracking");
  model->toggleFavorite("rgb-tear");
  EXPECT_EQ(ids(visiblePresets(*model, state)), (QStringList{"bad-tracking", "rgb-tear"}));

  state = choosingCategory(state, "user");
  EXPECT_FALSE(state.favoritesOnly);
  EXPECT_TRUE(visiblePresets(*model, state).empty());
  EXPECT_FALSE(showsOriginalRow(*model, state));
}

TEST_F(BrowserRulesTest, PillsTurnFavouritesOffAndShowNoneActiveWhileOn) {
  state.favoritesOnly = true;
  // The default category is "vhs" and stays stored under the filter, yet its pill must not look
  // active either.
  for (const Category& c : presetCategories) EXPECT_FALSE(pillActive(state, c.id)) << c.id;
  state = choosingCategory(state, "film");
  EXPECT_FALSE(state.favoritesOnly);
  EXPECT_TRUE(pillActive(state, "film"));
  EXPECT_FALSE(pillActive(state, "vhs"));
  const char* order[] = {"vhs", "camcorder", "broadcast", "film", "glitch", "generator", "overlay",
                         "user"};
  const char* titles[] = {"VHS", "CAM", "TV", "FILM", "GLITCH", "GEN", "OSD", "MY"};
  // The loop runs to the size of presetCategories, so a new category needs an entry in both arrays
  // above, at the same place.
  for (std::size_t i = 0; i < presetCategories.size(); ++i) {
    EXPECT_STREQ(presetCategories[i].id, order[i]);
    EXPECT_STREQ(presetCategories[i].title, titles[i]);
  }
}

TEST_F(BrowserRulesTest, StarShowsOnHoverForFavouritesAndOnTheSelectedRow) {
  const app::Recipe& tracking = *find(*model, "bad-tracking");
  const app::Recipe& original = app::Recipe::neutral();
  EXPECT_FALSE(starVisible(*model, tracking, false));
  EXPECT_TRUE(starVisible(*model, tracking, true));
  model->toggleFavorite("bad-tracking");
  EXPECT_TRUE(starVisible(*model, tracking, false));
  // Takes the mark off again, so that the star expected after apply can come only from the
  // selection.
  model->toggleFavorite("bad-tracking");
  model->apply(tracking);
  EXPECT_TRUE(starVisible(*model, tracking, false));
  // The original row never shows a star, selected, hovered or marked.
  model->apply(original);
  model->toggleFavorite("original");
  EXPECT_TRUE(isSelected(*model, original));
  EXPECT_FALSE(starVisible(*model, original, true));
}

// Applying the overlay second must not replace the look. The neutral recipe is checked as well,
// since it counts as selected only while no other look is in the recipe.
TEST_F(BrowserRulesTest, ALookAndAnOverlayAreSelectedTogether) {
  const app::Recipe& look = *find(*model, "vhs-clean-sp");
  const app::Recipe& overlay = *find(*model, "osd-camcorder-1994");
  const app::Recipe& other = *find(*model, "osd-datestamp-1991");
  model->apply(look);
  model->apply(overlay);
  EXPECT_TRUE(isSelected(*model, look));
  EXPECT_TRUE(isSelected(*model, overlay));
  EXPECT_FALSE(isSelected(*model, other));
  EXPECT_FALSE(isSelected(*model, app::Recipe::neutral()));
  // Applying the overlay again takes it off; the look stays selected.
  model->apply(overlay);
  EXPECT_FALSE(isSelected(*model, overlay));
  EXPECT_TRUE(isSelected(*model, look));
}

TEST_F(BrowserRulesTest, DescriptionsFollowTheInterfaceLanguage) {
  const app::Recipe& look = *find(*model, "vhs-clean-sp");
  app::L::setCurrent(Language::en);
  EXPECT_EQ(rowDescription(look), QString::fromStdString(look.detailsEn));
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(rowDescription(look), QString::fromStdString(look.details));
  // A copy with its English text removed shows the fallback: the row uses the Russian text instead
  // of staying empty.
  app::Recipe onlyRussian = look;
  onlyRussian.detailsEn.clear();
  app::L::setCurrent(Language::en);
  EXPECT_EQ(rowDescription(onlyRussian), QString::fromStdString(look.details));
  // The original row's text follows the interface, whatever language it was made in.
  EXPECT_EQ(rowDescription(app::Recipe::neutral()), "No processing");
  app::L::setCurrent(Language::ru);
  EXPECT_EQ(rowDescription(app::Recipe::neutral()), QString::fromUtf8("Без обработки"));
}

// Only the exact name "Original" gets the fresh name; "original" in lower case is treated like any
// other. The suffix follows the interface and not the name, and it is added again to a name that
// already ends in it.
TEST_F(BrowserRulesTest, NamingPrefill) {
  struct Case {
    std::string name;
    const char* en;
    const char* ru;
  };
  const Case cases[] = {
      {"Original", "My preset", "Мой пресет"},
      {"VHS Clean SP", "VHS Clean SP copy", "VHS Clean SP копия"},
      {"Mine copy", "Mine copy copy", "Mine copy копия"},
      {"original", "original copy", "original копия"},
  };
  for (const Case& c : cases) {
    app::Recipe r;
    r.name = c.name;
    app::L::setCurrent(Language::en);
    EXPECT_EQ(namingPrefill(r), QString::fromUtf8(c.en));
    app::L::setCurrent(Language::ru);
    EXPECT_EQ(namingPrefill(r), QString::fromUtf8(c.ru));
  }
  // From the untouched start and from an applied factory preset.
  app::L::setCurrent(Language::en);
  EXPECT_EQ(namingPrefill(model->recipe()), "My preset");
  model->apply(*find(*model, "vhs-clean-sp"));
  EXPECT_EQ(namingPrefill(model->recipe()), "VHS Clean SP copy");
}

// The table covers a home folder with and without a slash at its end, folders outside it, and "/"
// as home, where the path has to stay as it is instead of being shortened to ~/.
TEST_F(BrowserRulesTest, TheNamingNoteNamesTheFolderThePresetGoesTo) {
  struct Case {
    const char* folder;
    const char* home;
    const char* en;
    const char* ru;
  };
  const Case cases[] = {
      {"/home/ann/.local/share/Kinoro/Presets", "/home/ann",
       "Saved as versioned JSON in ~/.local/share/Kinoro/Presets.",
       "Сохранится в версионированный JSON в ~/.local/share/Kinoro/Presets."},
      {"/home/ann/.local/share/Kinoro/Presets", "/home/ann/",
       "Saved as versioned JSON in ~/.local/share/Kinoro/Presets.",
       "Сохранится в версионированный JSON в ~/.local/share/Kinoro/Presets."},
      // A neighbour whose name begins like the home folder's is not inside it.
      {"/home/anna/Kinoro/Presets", "/home/ann",
       "Saved as versioned JSON in /home/anna/Kinoro/Presets.",
       "Сохранится в версионированный JSON в /home/anna/Kinoro/Presets."},
      {"/data/x/Kinoro/Presets", "/home/ann", "Saved as versioned JSON in /data/x/Kinoro/Presets.",
       "Сохранится в версионированный JSON в /data/x/Kinoro/Presets."},
      {"/Kinoro/Presets", "/", "Saved as versioned JSON in /Kinoro/Presets.",
       "Сохранится в версионированный JSON в /Kinoro/Presets."},
  };
  for (const Case& c : cases) {
    // namingNote takes its language from app::L, so this also relies on the model's setLanguage
    // passing the change on.
    model->setLanguage(Language::en);
    EXPECT_EQ(namingNote(c.folder, c.home), QString::fromUtf8(c.en));
    model->setLanguage(Language::ru);
    EXPECT_EQ(namingNote(c.folder, c.home), QString::fromUtf8(c.ru));
  }

  // The folder the model saves into is the one the note names.
  model->setLanguage(Language::en);
  // The temporary folder plays the part of home. The data folder set in SetUp lies inside it, so
  // the note has to use the short form.
  const QString home = dir.path();
  const QString note = namingNote(app::AppModel::presetsDirectory(), home);
  const QString prefix = QStringLiteral("Saved as versioned JSON in ~/");
  ASSERT_TRUE(note.startsWith(prefix)) << note.toStdString();
  // Turns the note back into a path: the text before the folder is cut off, the full stop at the
  // end is chopped, and home is put in front. Finding exactly one JSON file there after saving
  // shows that the note told the truth.
  const QString folder = home + u'/' + note.mid(prefix.size()).chopped(1);
  ASSERT_TRUE(saveNamedPreset(*model, "Night Walk"));
  EXPECT_EQ(QDir(folder).entryList({"*.json"}, QDir::Files).size(), 1) << folder.toStdString();
}

// A name made only of blanks gives no value at all, not an empty string, so a caller cannot save a
// nameless preset by mistake. Blanks inside the name stay.
TEST_F(BrowserRulesTest, NamesTrimSpacesAndTabsOnly) {
  struct Case {
    const char* typed;
    std::optional<QString> name;
  };
  const Case cases[] = {
      {"  Mine\t", QString("Mine")},
      {"\t \t", std::nullopt},
      {"", std::nullopt},
      {"a b", QString("a b")},
      {"\nMine\n", QString("\nMine\n")},  // line breaks are kept
  };
  for (const Case& c : cases) EXPECT_EQ(presetNameToSave(QString::fromUtf8(c.typed)), c.name);
}

TEST_F(BrowserRulesTest, SavingNeedsANameAndOnlyUserPresetsDelete) {
  // The refusal has to come before the model is touched, so the list of user presets is checked to
  // be still empty.
  EXPECT_FALSE(saveNamedPreset(*model, "   "));
  EXPECT_TRUE(model->userPresets().empty());
  EXPECT_TRUE(saveNamedPreset(*model, "  Night Walk \t"));
  // An ASSERT, because front() on the next line needs at least one preset.
  ASSERT_EQ(model->userPresets().size(), 1u);
  const app::Recipe mine = model->userPresets().front();
  EXPECT_EQ(mine.name, "Night Walk");
  state = choosingCategory(state, "user");
  EXPECT_EQ(visiblePresets(*model, state).size(), 1u);
  EXPECT_TRUE(canDelete(mine));
  EXPECT_FALSE(canDelete(*find(*model, "vhs-clean-sp")));
  EXPECT_FALSE(canDelete(app::Recipe::neutral()));
}

}  // namespace
}  // namespace kinoro::views::panels
