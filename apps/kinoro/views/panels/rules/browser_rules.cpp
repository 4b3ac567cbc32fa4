/*
 * Decides what the preset browser lists, marks and says, with no widget involved. The functions
 * read the model and a small BrowserState that the caller holds, and choosing a category returns a
 * changed copy of it. Wording is picked by the interface language at the time of the call, so a
 * caller has to ask again after a language change. Saving under a typed name is the one path that
 * changes the model.
 */
#include "kinoro/views/panels/browser_rules.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"

namespace kinoro::views::panels {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }

bool isOriginal(const app::Recipe& preset) { return preset.id == "original"; }

}  // namespace

// The favourites filter hides the category without clearing it. Left on, it would still win in
// visiblePresets and the choice would have no effect.
BrowserState choosingCategory(BrowserState state, const QString& category) {
  state.favoritesOnly = false;
  state.category = category;
  return state;
}

bool pillActive(const BrowserState& state, const QString& category) {
  return !state.favoritesOnly && state.category == category;
}

std::vector<app::Recipe> visiblePresets(const app::AppModel& model, const BrowserState& state) {
  return model.presets(state.favoritesOnly ? QStringLiteral("favorites") : state.category);
}

// The category may still be "vhs" while favourites are shown, so the filter needs a check of its
// own.
bool showsOriginalRow(const app::AppModel& model, const BrowserState& state) {
  return state.category == QStringLiteral("vhs") && !state.favoritesOnly &&
         model.searchText().isEmpty();
}

// The model keeps the overlay's id apart from the recipe, so a look and an overlay can both be
// selected.
bool isSelected(const app::AppModel& model, const app::Recipe& preset) {
  if (preset.category == "overlay") {
    return model.overlayId().has_value() && *model.overlayId() == qs(preset.id);
  }
  return model.recipe().id == preset.id;
}

bool isFavorite(const app::AppModel& model, const app::Recipe& preset) {
  return model.favorites().contains(qs(preset.id));
}

bool starVisible(const app::AppModel& model, const app::Recipe& preset, bool hovering) {
  if (isOriginal(preset)) return false;
  return hovering || isFavorite(model, preset) || isSelected(model, preset);
}

QString rowTitle(const app::Recipe& preset) { return qs(preset.name).toUpper(); }

QString rowDescription(const app::Recipe& preset) {
  // The no-effect recipe keeps the language of its first use; the row follows the
  // interface instead.
  if (isOriginal(preset) && preset.readOnly) return say("Без обработки", "No processing");
  if (app::L::current() == app::Language::en && !preset.detailsEn.empty()) {
    return qs(preset.detailsEn);
  }
  return qs(preset.details);
}

bool canDelete(const app::Recipe& preset) { return !preset.readOnly; }

QString namingPrefill(const app::Recipe& current) {
  if (current.name == "Original") return say("Мой пресет", "My preset");
  return qs(current.name) + say(" копия", " copy");
}

QString namingNote(const QString& folder, const QString& home) {
  QString shown = folder;
  // The slash at the end makes the match stop at a whole folder name: /home/ann must not claim
  // /home/anna.
  const QString inside = home.endsWith(u'/') ? home : home + u'/';
  if (!home.isEmpty() && home != QStringLiteral("/") && folder.startsWith(inside)) {
    shown = QStringLiteral("~/") + folder.mid(inside.size());
  }
  return say("Сохранится в версионированный JSON в %1.", "Saved as versioned JSON in %1.")
      .arg(shown);
}

std::optional<QString> presetNameToSave(const QString& typed) {
  qsizetype begin = 0, end = typed.size();
  // QString::trimmed would also drop line breaks, which are kept here.
  auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (begin < end && blank(typed[begin])) ++begin;
  while (end > begin && blank(typed[end - 1])) --end;
  if (begin == end) return std::nullopt;
  return typed.mid(begin, end - begin);
}

bool saveNamedPreset(app::AppModel& model, const QString& typed) {
  const std::optional<QString> name = presetNameToSave(typed);
  if (!name) return false;
  model.saveCurrentAsPreset(*name);
  return true;
}

}  // namespace kinoro::views::panels
