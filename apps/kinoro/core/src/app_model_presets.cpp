// The preset browser's side of the model: user preset files, the category and search
// filter, applying a preset, favourites, saving and deleting.

#include "kinoro/app/app_model.h"
#include "kinoro/app/folder_files.h"
#include "kinoro/app/log.h"
#include "kinoro/app/text.h"
#include "kinoro/app/write_failure.h"
#include "kinoro/common/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

namespace kinoro::app {

namespace {
const QString kFavorites = QStringLiteral("favorites");
constexpr std::size_t kMaxPresetFileBytes = std::size_t{1} << 20;
constexpr std::string_view kOverlayCategory = "overlay";

// The code points of a text's canonically composed form: names sort by these, so a
// precomposed and a decomposed "é" sort alike and characters beyond the basic plane are
// not split into surrogates.
QList<uint> sortKey(const std::string& name) {
  return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toUcs4();
}

// Lower-cased and composed, for the search.
QString searchable(const QString& text) {
  return text.toLower().normalized(QString::NormalizationForm_C);
}
QString searchable(const std::string& text) { return searchable(QString::fromStdString(text)); }

bool isOverlay(const Module& module) { return module.kind() == ModuleKind::overlay; }

// A saved preset's file is named after its id, and a file name holds at most 255 bytes:
// an id made from a long name is cut between user-perceived characters to at most this
// many bytes, which leaves room for the "-k" that tells equal ids apart and for ".json".
constexpr std::size_t kLongestSavedId = 200;

std::string fittingId(const std::string& id) {
  if (id.size() <= kLongestSavedId) return id;
  const QString text = QString::fromStdString(id);
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype kept = 0;
  std::size_t bytes = 0;
  for (qsizetype end = clusters.toNextBoundary(); end != -1; end = clusters.toNextBoundary()) {
    bytes += static_cast<std::size_t>(text.mid(kept, end - kept).toUtf8().size());
    if (bytes > kLongestSavedId) break;
    kept = end;
  }
  return text.left(kept).toStdString();
}
}  // namespace

QString AppModel::presetsDirectory() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Kinoro/Presets");
  // Made on every use; when that fails, listing finds nothing and saving reports the
  // write error.
  QDir().mkpath(dir);
  return dir;
}

void AppModel::loadUserPresets() {
  // Regular files only, each of at most 1 MiB (a recipe takes a few kilobytes): a pipe, a
  // device or a huge file in the folder cannot hold up the start. The names are kept as
  // the folder stores them, so a file whose name is not UTF-8 loads and deletes too.
  const FolderFiles folder = readFolderFiles(QFile::encodeName(presetsDirectory()).toStdString(),
                                             ".json", kMaxPresetFileBytes);
  const auto skip = [](const std::string& name, std::string_view reason) {
    logLine(L::text("Kinoro: пресет пропущен — ", "Kinoro: preset skipped — ") +
            QString::fromUtf8(name).toStdString() + ": " +
            std::string(reason));
  };
  for (const SkippedFile& file : folder.skipped) skip(file.name, file.reason);

  std::vector<Recipe> loaded;
  std::vector<std::string> paths;
  for (const FolderFile& file : folder.files) {
    if (!isUtf8(file.content)) {
      skip(file.name, "not UTF-8");
      continue;
    }
    std::optional<Recipe> recipe = Engine::normalize(file.content);
    if (!recipe) {
      Recipe own;
      CodingError error;
      if (!Recipe::fromJson(file.content, own, error)) {
        skip(file.name, "not a recipe");
        continue;
      }
      recipe = std::move(own);
    }
    loaded.push_back(std::move(*recipe));
    paths.push_back(file.path);
  }

  std::vector<QList<uint>> keys;
  keys.reserve(loaded.size());
  for (const Recipe& r : loaded) keys.push_back(sortKey(r.name));
  std::vector<std::size_t> order(loaded.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::vector<Recipe> sorted;
  sorted.reserve(loaded.size());
  userPresetFiles_.clear();
  for (std::size_t i : order) {
    userPresetFiles_[QString::fromStdString(loaded[i].id)].push_back(
        PresetFile{paths[i], loaded[i]});
    sorted.push_back(std::move(loaded[i]));
  }
  setUserPresets(std::move(sorted));

  QSet<QString> favorites;
  if (const auto stored = settings_->textList(kFavorites)) {
    for (const QString& id : *stored) favorites.insert(id);
  }
  setFavorites(std::move(favorites));
}

std::vector<Recipe> AppModel::presets(const QString& category) const {
  std::vector<Recipe> base;
  if (category == kFavorites) {
    for (const Recipe& p : allPresets()) {
      if (favorites_.contains(QString::fromStdString(p.id))) base.push_back(p);
    }
  } else if (category == QStringLiteral("user")) {
    base = userPresets_;
  } else {
    const std::string wanted = category.toStdString();
    for (const Recipe& p : factoryPresets_) {
      if (sameText(p.category, wanted)) base.push_back(p);
    }
  }
  if (searchText_.isEmpty()) return base;

  // The search text is not trimmed: one space finds every text holding a space.
  const QString q = searchable(searchText_);
  std::vector<Recipe> found;
  for (Recipe& p : base) {
    if (searchable(p.name).contains(q) || searchable(p.details).contains(q) ||
        searchable(p.detailsEn).contains(q)) {
      found.push_back(std::move(p));
    }
  }
  return found;
}

void AppModel::apply(const Recipe& preset) {
  pushUndo(recipe_);
  if (preset.category != kOverlayCategory) {
    Recipe r = preset;
    r.applySeed(preset.seed);
    // An overlay laid over the look survives a change of look; only its first module.
    const auto overlay = std::find_if(recipe_.modules.begin(), recipe_.modules.end(), isOverlay);
    if (overlay != recipe_.modules.end()) r.modules.push_back(*overlay);
    setRecipe(std::move(r));
    setDamageBypassed(false);
    damageMemory_.reset();
    setBasicBypassed(false);
    basicMemory_.reset();
    return;
  }

  const QString id = QString::fromStdString(preset.id);
  Recipe r = recipe_;
  const bool same = overlayId_ == id;
  std::erase_if(r.modules, isOverlay);
  if (same) {
    // Applying the active overlay again takes it off.
    setOverlayId(std::nullopt);
  } else {
    for (const Module& m : preset.modules) {
      if (isOverlay(m)) r.modules.push_back(m);
    }
    setOverlayId(id);
  }
  setRecipe(std::move(r));
}

void AppModel::toggleFavorite(const QString& id) {
  QSet<QString> favorites = favorites_;
  if (!favorites.remove(id)) favorites.insert(id);
  setFavorites(std::move(favorites));
  saveFavorites();
}

void AppModel::saveFavorites() {
  QStringList ids(favorites_.begin(), favorites_.end());
  // Sorted only so the settings file does not change between equal sets.
  ids.sort();
  settings_->setTextList(kFavorites, ids);
}

void AppModel::saveCurrentAsPreset(const QString& name) {
  const auto fail = [this](const QString& reason) {
    setErrorMessage(QString::fromUtf8(
                        L::text("Не удалось сохранить пресет: ", "Could not save the preset: ")) +
                    reason);
  };

  Recipe c = recipe_.asUserCopy(name.toStdString());
  c.id = fittingId(c.id);
  const QDir dir(presetsDirectory());
  const auto fileOf = [&dir](const std::string& id) {
    return dir.filePath(QString::fromStdString(id) + QStringLiteral(".json"));
  };
  // A candidate is taken by a listed preset or by any file already on disk (also a
  // dangling link), so a file that was not loaded is never overwritten.
  const auto taken = [&](const std::string& id) {
    const bool listed = std::any_of(userPresets_.begin(), userPresets_.end(),
                                    [&id](const Recipe& p) { return p.id == id; });
    const QFileInfo info(fileOf(id));
    return listed || info.exists() || info.isSymLink();
  };
  std::string candidate = c.id;
  for (long long k = 2; taken(candidate); ++k) candidate = c.id + "-" + std::to_string(k);
  c.id = candidate;

  const std::string json = c.json();
  // A recipe holding a non-finite number (or a text that is not UTF-8) writes as "{}";
  // such a file would not read back as this preset.
  if (json == "{}") {
    fail(QString::fromUtf8(L::text("в рецепте есть значение, которое нельзя записать в JSON",
                                   "the recipe holds a value JSON cannot carry")));
    return;
  }

  const QString path = fileOf(c.id);
  // Written whole and flushed to the disk before it takes its name, so a full disk is
  // reported rather than leaving an empty file.
  files::Replacement file(QFile::encodeName(path).toStdString());
  if (!file.ok()) {
    fail(writeFailureReason(file.failure().code));
    return;
  }
  if (!files::write_all(file.fd(), json.data(), json.size())) {
    fail(writeFailureReason(errno));
    return;
  }
  if (!file.commit()) {
    fail(writeFailureReason(file.failure().code));
    return;
  }

  userPresetFiles_[QString::fromStdString(c.id)].push_back(
      PresetFile{QFile::encodeName(path).toStdString(), c});
  std::vector<Recipe> list = userPresets_;
  list.push_back(c);
  setUserPresets(std::move(list));
  renderThumbnail(c);
}

void AppModel::deleteUserPreset(const Recipe& preset) {
  // Only files this preset was loaded from or saved to; a path is never built from the
  // id, which may hold "/" or "..". Files that share the id (a preset file copied to make
  // a variant) are told apart by what they hold: only the chosen preset's file goes. A
  // preset named by its id alone takes every file of that id.
  const QString id = QString::fromStdString(preset.id);
  std::vector<PresetFile> files = userPresetFiles_.take(id);
  const auto chosen = [&preset](const PresetFile& f) { return f.preset == preset; };
  const bool any = std::any_of(files.begin(), files.end(), chosen);
  std::vector<PresetFile> kept;
  for (PresetFile& file : files) {
    if (!any || chosen(file)) {
      ::unlink(file.path.c_str());
    } else {
      kept.push_back(std::move(file));
    }
  }
  if (!kept.empty()) userPresetFiles_.insert(id, std::move(kept));
  std::vector<Recipe> rest;
  for (const Recipe& p : userPresets_) {
    if (p.id != preset.id) rest.push_back(p);
  }
  setUserPresets(std::move(rest));
}

}  // namespace kinoro::app
