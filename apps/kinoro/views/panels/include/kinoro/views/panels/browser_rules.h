#pragma once
// What the preset browser lists and how its rows look, without Qt Widgets: the categories,
// the visible presets, the "Original" row, selection, the star, the row's description and
// the naming sheet's text.

#include "kinoro/app/recipe.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

struct Category {
  const char* id;
  const char* title;  // the same in both languages
};
inline constexpr std::array<Category, 8> presetCategories = {{
    {"vhs", "VHS"},
    {"camcorder", "CAM"},
    {"broadcast", "TV"},
    {"film", "FILM"},
    {"glitch", "GLITCH"},
    {"generator", "GEN"},
    {"overlay", "OSD"},
    {"user", "MY"},
}};

// The browser's own choices.
struct BrowserState {
  QString category = QStringLiteral("vhs");
  bool favoritesOnly = false;
};

// Choosing a category switches favourites-only off.
BrowserState choosingCategory(BrowserState state, const QString& category);
// A pill looks active for the chosen category while favourites-only is off.
bool pillActive(const BrowserState& state, const QString& category);

// The presets listed under the "Original" row: the favourites or the chosen category,
// filtered by the model's search text.
std::vector<app::Recipe> visiblePresets(const app::AppModel& model, const BrowserState& state);
// The "Original" row heads the VHS list while nothing is searched and favourites-only is off.
bool showsOriginalRow(const app::AppModel& model, const BrowserState& state);

// An overlay preset is selected while it is the applied overlay; any other preset while it
// is the current recipe.
bool isSelected(const app::AppModel& model, const app::Recipe& preset);
// The row's star shows on hover, for a favourite and on the selected row; never on the
// "Original" row.
bool starVisible(const app::AppModel& model, const app::Recipe& preset, bool hovering);
bool isFavorite(const app::AppModel& model, const app::Recipe& preset);
// The preset's name as the row shows it, in capitals.
QString rowTitle(const app::Recipe& preset);
// The English description when the interface is English and there is one, else the
// Russian one. The "Original" row says "No processing" in the current language.
QString rowDescription(const app::Recipe& preset);
// Only the user's own presets can be deleted.
bool canDelete(const app::Recipe& preset);

// The naming sheet's opening text: "My preset" for the untouched original recipe, else the
// current name followed by " copy".
QString namingPrefill(const app::Recipe& current);
// The naming sheet's note: the folder the preset's file goes to, `folder`, written with "~"
// for the home folder `home` when it lies inside it.
QString namingNote(const QString& folder, const QString& home);
// The name a save uses: the typed text without spaces and tabs at either end; nothing when
// that leaves no text.
std::optional<QString> presetNameToSave(const QString& typed);
// Saves the current recipe under the typed name when it holds one; true when it saved.
bool saveNamedPreset(app::AppModel& model, const QString& typed);

}  // namespace kinoro::views::panels
