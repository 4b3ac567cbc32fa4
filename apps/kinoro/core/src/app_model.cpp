/*
 * Turns changes to the application's state into their consequences: signals, stored settings, live
 * values for the media threads and new renders. A change to the look records an undo snapshot,
 * then goes through setRecipe(), which starts the debounce timer; the timer calls performRender(),
 * which puts a job on the render queue. Results return through post() to the main thread, where
 * preview and thumbnail-batch results that a newer request has overtaken are dropped by comparing
 * generation numbers. On destruction the mailbox is emptied before the queues are joined. The
 * grain methods at the end are plain arithmetic on the current recipe.
 */
#include "kinoro/app/app_model.h"

#include "kinoro.h"
#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/thread_priority.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

namespace kinoro::app {

// ---- Compare modes ----

std::string_view rawValue(CompareMode mode) {
  switch (mode) {
    case CompareMode::original:
      return "original";
    case CompareMode::split:
      return "split";
    case CompareMode::off:
      break;
  }
  return "off";
}

std::optional<CompareMode> compareModeFromRaw(std::string_view raw) {
  for (CompareMode m : allCompareModes) {
    if (rawValue(m) == raw) return m;
  }
  return std::nullopt;
}

QString title(CompareMode mode) {
  switch (mode) {
    case CompareMode::original:
      return QString::fromUtf8(L::text("Оригинал", "Original"));
    case CompareMode::split:
      return QString::fromUtf8(L::text("Шторка", "Split"));
    case CompareMode::off:
      break;
  }
  return QString::fromUtf8(L::text("Обработано", "Processed"));
}

// ---- Posting results to the main thread ----

// Background work posts through the mailbox; once the model is gone it drops the task.
struct AppModel::Mailbox {
  std::mutex lock;
  AppModel* model = nullptr;  // cleared under the lock when the model goes
};

void AppModel::post(std::function<void(AppModel&)> task) const {
  std::shared_ptr<Mailbox> box = mailbox_;
  // Held until the call is queued. The destructor clears the pointer under the same lock, so the
  // model cannot go away between the null check and invokeMethod.
  std::lock_guard<std::mutex> hold(box->lock);
  AppModel* model = box->model;
  if (!model) return;
  // A queued call on the model: Qt drops it if the model is deleted before delivery.
  QMetaObject::invokeMethod(
      model, [model, task = std::move(task)] { task(*model); }, Qt::QueuedConnection);
}

namespace {
// Keys of the stored settings. Changing a string makes the value already stored under the old one
// unreachable, and the default is used instead.
const QString kPreviewQuality = QStringLiteral("previewQuality");
const QString kPreviewVolume = QStringLiteral("previewVolume");
const QString kUseGPU = QStringLiteral("useGPU");
const QString kThemeStyle = QStringLiteral("themeStyle");
const QString kUiScanlines = QStringLiteral("uiScanlines");
const QString kLanguage = QStringLiteral("language");
const QString kWindowGeometry = QStringLiteral("windowGeometry");

// The steady clock does not jump when the wall clock is adjusted. Its epoch is arbitrary, so only
// the difference between two readings means anything.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// ---- Creation ----

AppModel::AppModel(std::shared_ptr<SettingsStore> settings, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      recipe_(Recipe::neutral()),
      mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->model = this;
  // Startup values go straight into the fields rather than through the setters, so reading them
  // back emits no signal and schedules no render.
  previewVolume_ = settings_->number(kPreviewVolume).value_or(1.0);
  previewQuality_ = settings_->integer(kPreviewQuality).value_or(1600);
  useGPU_ = settings_->boolean(kUseGPU).value_or(true);
  const std::optional<QString> theme = settings_->text(kThemeStyle);
  const std::string themeText = theme ? theme->toStdString() : std::string();
  themeStyle_ = themeStyleFromSetting(theme ? std::optional<std::string_view>(themeText)
                                            : std::nullopt);
  uiScanlines_ = settings_->boolean(kUiScanlines).value_or(true);

  renderQueue_ = std::make_unique<SerialQueue>("kinoro.render");
  videoQueue_ = std::make_unique<SerialQueue>("kinoro.video");
  audioQueue_ = std::make_unique<SerialQueue>("kinoro.audio");
  pictureQueue_ = std::make_unique<SerialQueue>("kinoro.picture");
  // Playback asks to run above the rest; where the system will not raise its thread, the
  // queues that render the preview and the thumbnails step down instead.
  if (!threadsMayBeRaised()) {
    renderQueue_->lowerPriority(kPriorityLead);
    videoQueue_->lowerPriority(kPriorityLead);
  }
  debounce_.setSingleShot(true);
  connect(&debounce_, &QTimer::timeout, this, &AppModel::performRender);

  // Written back even when it came from the default, so the setting exists from the first start
  // on.
  settings_->setBoolean(kUseGPU, useGPU_);
  kn_set_gpu(useGPU_ ? 1 : 0);
  Theme::setCurrent(Palette::of(themeStyle_));
  AudioPreview::sharedVolume = static_cast<float>(previewVolume_);
  // A missing or unrecognised value leaves language_ at its initial Language::ru and stores
  // nothing. A recognised one goes through the setter, which also switches the text lookup.
  if (const auto stored = settings_->text(kLanguage)) {
    if (const auto language = languageFromRaw(stored->toStdString())) setLanguage(*language);
  }
  factoryPresets_ = Engine::factoryPresets();
  loadUserPresets();
}

AppModel::~AppModel() {
  {
    // Cleared before the queues are joined: a job that finishes during the join finds no model in
    // post() and drops its result. The inner scope releases the lock first, because a job blocked
    // on it would otherwise never finish and the join would never return.
    std::lock_guard<std::mutex> hold(mailbox_->lock);
    mailbox_->model = nullptr;
  }
  // Pictures waiting to be read are not read any more.
  latestOpening_.store(-1);
  // The queues join their threads before the rest of the state is released.
  renderQueue_.reset();
  videoQueue_.reset();
  audioQueue_.reset();
  pictureQueue_.reset();
}

// ---- Setters and reactions ----

void AppModel::setSource(Engine::ImageRef source) {
  source_ = std::move(source);
  emit sourceChanged();
}
void AppModel::setProcessed(QImage image) {
  processed_ = std::move(image);
  // Whatever is stored here counts as belonging to the current media, so a later failed render
  // keeps it on show.
  processedFromClosedMedia_ = false;
  emit processedChanged();
}
void AppModel::setOriginal(QImage image) {
  original_ = std::move(image);
  emit originalChanged();
}
void AppModel::setIsRendering(bool rendering) {
  isRendering_ = rendering;
  emit isRenderingChanged();
}
void AppModel::setLastRenderMilliseconds(double ms) {
  lastRenderMilliseconds_ = ms;
  emit lastRenderMillisecondsChanged();
}
void AppModel::setErrorMessage(std::optional<QString> message) {
  errorMessage_ = std::move(message);
  emit errorMessageChanged();
}

// Serialises the recipe with the pinned moments put in, so it has to run after a change to either
// recipe_ or moments_.
void AppModel::publishLiveRecipe() { liveRecipeJSON_.set(renderRecipe().json()); }

void AppModel::setRecipe(Recipe recipe) {
  // Compared before the move overwrites the old value. An equal recipe is still announced, but
  // causes no render and no sound rebuild.
  const bool changed = !(recipe == recipe_);
  recipe_ = std::move(recipe);
  emit recipeChanged();
  if (!changed) return;
  publishLiveRecipe();
  // A recipe without a stutter publishes the default Stutter values, so values from an earlier
  // recipe do not linger in the live box.
  const Stutter stutter = recipe_.stutter.value_or(Stutter{});
  liveStutter_.set(LiveStutter{stutter.freeze, stutter.jerk, recipe_.seed});
  scheduleRender(false);
  scheduleAudioRebuild();
}

void AppModel::setMoments(std::vector<Recipe> moments) {
  const bool changed = moments != moments_;
  moments_ = std::move(moments);
  emit momentsChanged();
  if (!changed) return;
  publishLiveRecipe();
  scheduleRender(false);
}

void AppModel::setLanguage(Language language) {
  language_ = language;
  // Switched before the signal, so a slot that rebuilds its texts through L::text or title()
  // already gets the new language.
  L::setCurrent(language);
  emit languageChanged();
  settings_->setText(kLanguage, QString::fromUtf8(rawValue(language).data(),
                                                   static_cast<int>(rawValue(language).size())));
}

void AppModel::setFactoryPresets(std::vector<Recipe> presets) {
  factoryPresets_ = std::move(presets);
  emit factoryPresetsChanged();
}
void AppModel::setUserPresets(std::vector<Recipe> presets) {
  userPresets_ = std::move(presets);
  emit userPresetsChanged();
}

void AppModel::setCompareMode(CompareMode mode) {
  const bool changed = mode != compareMode_;
  compareMode_ = mode;
  emit compareModeChanged();
  if (!changed) return;
  liveCompareMode_.set(std::string(rawValue(mode)));
  scheduleRender(true);
}

void AppModel::setSplitPosition(double position) {
  splitPosition_ = position;
  emit splitPositionChanged();
}

void AppModel::setHoldingOriginal(bool holding) {
  const bool changed = holding != holdingOriginal_;
  holdingOriginal_ = holding;
  emit holdingOriginalChanged();
  if (!changed) return;
  // Releasing goes back to the chosen mode: with split selected, the live value goes from "split"
  // to "original" while held and then to "split" again.
  liveCompareMode_.set(holding ? std::string("original") : std::string(rawValue(compareMode_)));
  scheduleRender(true);
}

void AppModel::setVideoSource(std::shared_ptr<VideoMedia> video) {
  videoSource_ = std::move(video);
  emit videoSourceChanged();
}
void AppModel::setPlayhead(std::int64_t frame) {
  playhead_ = frame;
  emit playheadChanged();
}
void AppModel::setExportCodec(ExportCodec codec) {
  exportCodec_ = codec;
  emit exportCodecChanged();
}
void AppModel::setExportTarget(ExportTarget target) {
  exportTarget_ = target;
  emit exportTargetChanged();
  // The target may not allow the current codec. codecForTarget() returns the one to use, and
  // exportCodecChanged fires only when it differs. Slots on exportTargetChanged run before this
  // correction.
  const ExportCodec codec = codecForTarget(target, exportCodec_);
  if (codec != exportCodec_) setExportCodec(codec);
}

void AppModel::setPreviewVolume(double volume) {
  previewVolume_ = volume;
  emit previewVolumeChanged();
  settings_->setNumber(kPreviewVolume, volume);
  AudioPreview::sharedVolume = static_cast<float>(volume);
  // An installed preview is told directly in addition to the shared value, so the change reaches
  // the sound already loaded.
  if (audioPreview_) audioPreview_->setVolume(static_cast<float>(volume));
}

void AppModel::setPlaybackSession(std::shared_ptr<PlaybackSession> session) {
  playbackSession_ = std::move(session);
  emit playbackSessionChanged();
}
void AppModel::setZoom(double zoom) {
  zoom_ = zoom;
  emit zoomChanged();
}
void AppModel::setFitZoom(double zoom) {
  fitZoom_ = zoom;
  emit fitZoomChanged();
}
void AppModel::setOffset(QSizeF offset) {
  offset_ = offset;
  emit offsetChanged();
}
void AppModel::setThumbnails(QHash<QString, QImage> thumbnails) {
  thumbnails_ = std::move(thumbnails);
  emit thumbnailsChanged();
}
void AppModel::setBasicBypassed(bool bypassed) {
  basicBypassed_ = bypassed;
  emit basicBypassedChanged();
}
void AppModel::setDamageBypassed(bool bypassed) {
  damageBypassed_ = bypassed;
  emit damageBypassedChanged();
}

void AppModel::setPreviewQuality(std::int64_t quality) {
  previewQuality_ = quality;
  emit previewQualityChanged();
  settings_->setInteger(kPreviewQuality, quality);
  // While a playback session is set, the video keeps its current preview size; only a video that
  // is not playing takes the new one here.
  if (!playbackSession_ && videoSource_) videoSource_->setPreviewLongSide(quality);
  scheduleRender(true);
}

void AppModel::setUseGPU(bool use) {
  useGPU_ = use;
  emit useGPUChanged();
  // Written on every assignment, so the choice survives a restart.
  settings_->setBoolean(kUseGPU, use);
  kn_set_gpu(use ? 1 : 0);
  setThumbnails({});
  // The preview is queued first, ahead of the new batch of thumbnails on the same queue,
  // so it does not wait for all of them.
  debounce_.stop();
  // Called directly because even a 0 ms timer fires only after this method has returned, when the
  // thumbnails would already be queued ahead of the preview.
  performRender();
  if (videoSource_) {
    regenerateVideoThumbnails();
  } else {
    regenerateThumbnails();
  }
}

void AppModel::setThemeStyle(ThemeStyle style) {
  themeStyle_ = style;
  emit themeStyleChanged();
  settings_->setText(kThemeStyle, QString::fromLatin1(rawValue(style).data(),
                                                       static_cast<int>(rawValue(style).size())));
  Theme::setCurrent(Palette::of(style));
}

void AppModel::setUiScanlines(bool on) {
  uiScanlines_ = on;
  emit uiScanlinesChanged();
  settings_->setBoolean(kUiScanlines, on);
}

QByteArray AppModel::windowGeometry() const {
  const std::optional<QString> stored = settings_->text(kWindowGeometry);
  if (!stored) return {};
  // With this option one invalid character fails the whole decode. Without it Qt skips such
  // characters and would return altered bytes as if they were a valid record.
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? *decoded : QByteArray();
}

void AppModel::setWindowGeometry(const QByteArray& geometry) {
  settings_->setText(kWindowGeometry, QString::fromLatin1(geometry.toBase64()));
}

// ---- Plain published properties: store and announce ----

void AppModel::setFavorites(QSet<QString> favorites) {
  favorites_ = std::move(favorites);
  emit favoritesChanged();
}
void AppModel::setSearchText(QString text) {
  searchText_ = std::move(text);
  emit searchTextChanged();
}
void AppModel::setOverlayId(std::optional<QString> id) {
  overlayId_ = std::move(id);
  emit overlayIdChanged();
}
void AppModel::setPlaybackFps(double fps) {
  playbackFps_ = fps;
  emit playbackFpsChanged();
}
void AppModel::setIsLoadingVideo(bool loading) {
  isLoadingVideo_ = loading;
  emit isLoadingVideoChanged();
}
void AppModel::setExportSheetVisible(bool visible) {
  exportSheetVisible_ = visible;
  emit exportSheetVisibleChanged();
}
void AppModel::setExportLongSide(std::int64_t longSide) {
  exportLongSide_ = longSide;
  emit exportLongSideChanged();
}
void AppModel::setExportMegabits(double megabits) {
  exportMegabits_ = megabits;
  emit exportMegabitsChanged();
}
void AppModel::setExportProgress(std::optional<ExportProgress> progress) {
  exportProgress_ = progress;
  emit exportProgressChanged();
}
void AppModel::setAudioPreviewAvailable(bool available) {
  audioPreviewAvailable_ = available;
  emit audioPreviewAvailableChanged();
}
void AppModel::setSettingsVisible(bool visible) {
  settingsVisible_ = visible;
  emit settingsVisibleChanged();
}

void AppModel::zoomToFit() {
  setZoom(fitZoom_);
  setOffset(QSizeF(0, 0));
}

// ---- Derived ----

Recipe AppModel::renderRecipe() const {
  if (moments_.empty()) return recipe_;
  // Works on a copy, so the moments replace the events only in what is rendered; recipe_ keeps its
  // own events for editing and undo.
  Recipe r = recipe_;
  r.events = moments_;
  return r;
}

std::vector<Recipe> AppModel::allPresets() const {
  std::vector<Recipe> all = factoryPresets_;
  all.insert(all.end(), userPresets_.begin(), userPresets_.end());
  return all;
}

// ---- Rendering ----

void AppModel::scheduleRender(bool immediate) {
  // Restarting moves the deadline: edits at 0, 40 and 80 ms give one render at about 150 ms. An
  // immediate request still waits for the event loop, so several made in one handler also collapse
  // into one.
  debounce_.stop();
  debounce_.start(immediate ? 0 : kDebounceMilliseconds);
}

void AppModel::performRender() {
  // An open video takes precedence over a still and is rendered by its own path.
  if (videoSource_) {
    renderVideoFrame(true);
    return;
  }
  if (!source_) {
    setProcessed(QImage());
    return;
  }
  // Raising the number makes finishRender() ignore the results of renders started earlier, which
  // may still be queued or running.
  const std::int64_t n = ++renderGeneration_;
  const std::string json = recipe_.json();
  setIsRendering(true);
  const std::int64_t side = previewQuality_;
  emit renderStarted(n);
  // The job carries its own image reference, recipe text and size, so changes on the main thread
  // do not reach a render under way. Capturing `this` is possible because the destructor joins the
  // queue before the members go.
  renderQueue_->async([this, image = source_, json, side, n] {
    // Taken when the job starts, so the reported time leaves out any wait in the queue.
    const double t0 = nowSeconds();
    QImage result;
    std::optional<QString> error;
    try {
      result = Engine::render(*image, json, side);
    } catch (const Engine::EngineError& e) {
      error = e.description();
    }
    const double ms = (nowSeconds() - t0) * 1000.0;
    post([n, result = std::move(result), error = std::move(error), ms](AppModel& m) mutable {
      m.finishRender(n, std::move(result), std::move(error), ms);
    });
  });
}

void AppModel::finishRender(std::int64_t generation, QImage image,
                            std::optional<QString> error, double milliseconds) {
  // Returns before touching isRendering_. If render 8 was started while 7 ran, the end of 7
  // changes nothing and the mark stays on until 8 reports.
  if (generation != renderGeneration_) return;
  setIsRendering(false);
  setLastRenderMilliseconds(milliseconds);
  // On failure the last preview stays visible beside the error message, unless it shows media that
  // has since been closed.
  if (error) {
    setErrorMessage(std::move(error));
    dropClosedMediaPreview();
  } else {
    setProcessed(std::move(image));
  }
}

void AppModel::renderOriginal() {
  if (!source_) {
    setOriginal(QImage());
    return;
  }
  const std::int64_t side = previewQuality_;
  renderQueue_->async([this, image = source_, side] {
    // Stays null when the render fails, so the comparison picture is then cleared; no error
    // message is set.
    QImage result;
    try {
      result = Engine::render(*image, Recipe::neutral().json(), side);
    } catch (const Engine::EngineError&) {
    }
    post([result = std::move(result)](AppModel& m) mutable { m.setOriginal(std::move(result)); });
  });
}

void AppModel::regenerateThumbnails() {
  setThumbnails({});
  if (!source_) return;
  // Advancing the number ends an older batch before its next thumbnail. It is atomic because the
  // render queue reads it while the main thread writes.
  const std::int64_t g = ++thumbnailGeneration_;
  // Ids and recipe texts are gathered here on the main thread, so the job never reads the preset
  // lists, which may change meanwhile.
  std::vector<std::pair<QString, std::string>> pairs;
  pairs.emplace_back(QString::fromStdString(Recipe::neutral().id), Recipe::neutral().json());
  for (const Recipe& preset : allPresets()) {
    pairs.emplace_back(QString::fromStdString(preset.id), preset.json());
  }
  renderQueue_->async([this, image = source_, pairs = std::move(pairs), g] {
    for (const auto& [id, json] : pairs) {
      // Another picture was opened, or the media closed: the rest of the batch would only
      // hold up the new picture's renders behind it.
      if (g != thumbnailGeneration_) return;
      QImage result;
      try {
        result = Engine::render(*image, json, kThumbnailLongSide);
      } catch (const Engine::EngineError&) {
        // A preset that fails to render has no entry in the map; the rest of the batch goes on.
        continue;
      }
      post([g, id = id, result = std::move(result)](AppModel& m) mutable {
        // Checked again on the main thread: a result posted just before a new batch began would
        // otherwise land in the map that was cleared for it.
        if (g != m.thumbnailGeneration_) return;
        m.thumbnails_.insert(id, std::move(result));
        emit m.thumbnailsChanged();
      });
    }
  });
}

void AppModel::renderThumbnail(const Recipe& preset) {
  if (!source_) return;
  // Leaves thumbnailGeneration_ alone, so a batch under way continues. The result replaces any
  // entry with the same id, and a failure keeps the old one.
  renderQueue_->async(
      [this, image = source_, id = QString::fromStdString(preset.id), json = preset.json()] {
        QImage result;
        try {
          result = Engine::render(*image, json, kThumbnailLongSide);
        } catch (const Engine::EngineError&) {
          return;
        }
        post([id, result = std::move(result)](AppModel& m) mutable {
          m.thumbnails_.insert(id, std::move(result));
          emit m.thumbnailsChanged();
        });
      });
}

// ---- Edits and undo ----

void AppModel::pushUndo(Recipe snapshot) {
  // At 100 steps the oldest is dropped to make room, so the depth stays at 100.
  if (undoStack_.size() >= static_cast<std::size_t>(kUndoLimit)) undoStack_.erase(undoStack_.begin());
  undoStack_.push_back(std::move(snapshot));
  // A new step starts from the current recipe, so the steps undone before it no longer follow from
  // it.
  redoStack_.clear();
  emit historyChanged();
}

void AppModel::clearHistory() {
  undoStack_.clear();
  redoStack_.clear();
  // A snapshot left from an unfinished drag would otherwise be recorded by the next
  // endContinuousEdit() as a step of the new history.
  pendingUndoSnapshot_.reset();
  emit historyChanged();
}

void AppModel::edit(bool continuous, const std::function<void(Recipe&)>& change) {
  if (continuous) {
    // Only the first change of a drag takes the snapshot. Thirty slider movements therefore become
    // one undo step, recorded by endContinuousEdit().
    if (!pendingUndoSnapshot_) pendingUndoSnapshot_ = recipe_;
  } else {
    pushUndo(recipe_);
  }
  // The change is made on a copy because setRecipe() compares with recipe_. Editing in place would
  // make both equal, and no render would follow.
  Recipe r = recipe_;
  change(r);
  setRecipe(std::move(r));
}

void AppModel::endContinuousEdit() {
  if (!pendingUndoSnapshot_) return;
  Recipe s = std::move(*pendingUndoSnapshot_);
  pendingUndoSnapshot_.reset();
  // A drag that ends where it began records nothing, which also leaves the redo steps intact.
  if (!(s == recipe_)) pushUndo(std::move(s));
}

void AppModel::undo() {
  if (undoStack_.empty()) return;
  Recipe s = std::move(undoStack_.back());
  undoStack_.pop_back();
  // The current recipe moves to the other stack so that redo() can return to it. setRecipe()
  // itself does not touch either stack.
  redoStack_.push_back(recipe_);
  setRecipe(std::move(s));
  emit historyChanged();
}

void AppModel::redo() {
  if (redoStack_.empty()) return;
  Recipe s = std::move(redoStack_.back());
  redoStack_.pop_back();
  // Pushed directly, since pushUndo() would clear the redo steps that are still left.
  undoStack_.push_back(recipe_);
  setRecipe(std::move(s));
  emit historyChanged();
}

void AppModel::editMoment(std::int64_t index) {
  // An index outside the list is ignored, before any undo step is recorded.
  if (index < 0 || index >= static_cast<std::int64_t>(moments_.size())) return;
  // The snapshot holds the recipe alone; the list of moments is not part of the undo history.
  pushUndo(recipe_);
  std::vector<Recipe> rest = moments_;
  // Takes the moment out of the list and makes it the current recipe: index 1 of three leaves the
  // moments 0 and 2. Both setters below schedule a render, which the timer merges into one.
  Recipe m = std::move(rest[static_cast<std::size_t>(index)]);
  rest.erase(rest.begin() + index);
  setMoments(std::move(rest));
  setRecipe(std::move(m));
}

void AppModel::setBasicEnabled(bool on) {
  if (!on) {
    // Kept so that switching the group on again can restore these values; meanwhile the recipe
    // carries the default BasicTone.
    basicMemory_ = recipe_.basicTone;
    pushUndo(recipe_);
    Recipe copy = recipe_;
    copy.basicTone = BasicTone{};
    setRecipe(std::move(copy));
    setBasicBypassed(true);
    return;
  }
  // With nothing remembered, switching on only clears the bypass flag and records no undo step.
  if (basicMemory_) {
    pushUndo(recipe_);
    Recipe copy = recipe_;
    copy.basicTone = *basicMemory_;
    setRecipe(std::move(copy));
  }
  setBasicBypassed(false);
}

void AppModel::setDamageEnabled(bool on) {
  if (!on) {
    DamageMemory memory;
    // Without a VHS module the remembered values stay at zero.
    if (const auto vhs = recipe_.vhs()) {
      memory = {vhs->macros.tapeWear, vhs->macros.tracking, vhs->macros.dropouts, vhs->macros.jitter};
    }
    damageMemory_ = memory;
    pushUndo(recipe_);
    Recipe copy = recipe_;
    // Only these four macros are zeroed; this change leaves the module's other parameters as they
    // are.
    copy.updateVhs([](VhsParams& p) {
      p.macros.tapeWear = 0;
      p.macros.tracking = 0;
      p.macros.dropouts = 0;
      p.macros.jitter = 0;
    });
    setRecipe(std::move(copy));
    setDamageBypassed(true);
    return;
  }
  if (damageMemory_) {
    pushUndo(recipe_);
    Recipe copy = recipe_;
    const DamageMemory m = *damageMemory_;
    copy.updateVhs([&m](VhsParams& p) {
      p.macros.tapeWear = m.tapeWear;
      p.macros.tracking = m.tracking;
      p.macros.dropouts = m.dropouts;
      p.macros.jitter = m.jitter;
    });
    setRecipe(std::move(copy));
  }
  setDamageBypassed(false);
}

void AppModel::shuffleSeed() {
  pushUndo(recipe_);
  std::random_device device;
  // Both ends are included, so the draw covers all 32-bit values except 0.
  std::uniform_int_distribution<std::uint32_t> draw(1u, 4294967295u);
  Recipe copy = recipe_;
  copy.applySeed(draw(device));
  setRecipe(std::move(copy));
}

namespace {
void storeStutter(Recipe& r, Stutter s) {
  // Judges both values together, so a freeze of zero is kept while jerk still acts. Once the
  // stutter is removed, the next slider edit starts again from the default Stutter.
  if (!StutterClock::acts(s.freeze, s.jerk)) {
    r.stutter.reset();
  } else {
    r.stutter = s;
  }
}
}  // namespace

void AppModel::setStutterFreeze(double freeze) {
  // A continuous edit: the undo step is recorded only when endContinuousEdit() is called after the
  // drag.
  edit(true, [freeze](Recipe& r) {
    Stutter s = r.stutter.value_or(Stutter{});
    s.freeze = freeze;
    storeStutter(r, s);
  });
}

void AppModel::setStutterJerk(double jerk) {
  edit(true, [jerk](Recipe& r) {
    Stutter s = r.stutter.value_or(Stutter{});
    s.jerk = jerk;
    storeStutter(r, s);
  });
}

// Straight lines through three settings of shadow, mid and high: 1.5, 0.7, 0.15 at position 0; 1,
// 1, 1 at 0.5; 0.15, 0.7, 1.5 at 1. Position 0.25 gives t = 0.5 and so 1.25, 0.85, 0.575.
// Positions outside 0 to 1 take the nearer end.
GrainAmounts AppModel::grainAmounts(double p) {
  if (p <= 0) return {1.5, 0.7, 0.15};
  p = std::min(p, 1.0);
  if (p <= 0.5) {
    const double t = 2 * p;
    return {1.5 - 0.5 * t, 0.7 + 0.3 * t, 0.15 + 0.85 * t};
  }
  const double a = 2 * (p - 0.5);
  return {1 - 0.85 * a, 1 - 0.3 * a, 1 + 0.5 * a};
}

void AppModel::setGrainPlacement(double position) {
  const GrainAmounts amounts = grainAmounts(position);
  edit(true, [amounts](Recipe& r) {
    r.updateGrain([&amounts](NoiseLayer& g) {
      g.shadowAmount = amounts.shadow;
      g.midtoneAmount = amounts.mid;
      g.highlightAmount = amounts.high;
      // With this placement grainMaskWeight() reaches its final formula, which blends all three
      // amounts; the named zones use one amount each.
      g.placement = "everywhere";
    });
  });
}

double AppModel::grainPlacementPosition() const {
  const NoiseLayer g = recipe_.grain().value_or(NoiseLayer{});
  // Inverts grainAmounts(): high minus shadow runs evenly from -1.35 to 1.35, a span of 2.7. For
  // 0.575 and 1.25 the difference is -0.675, which gives 0.5 - 0.25 = 0.25. The midtone amount is
  // not consulted, and amounts set by other means are clamped to the slider.
  return std::clamp(0.5 + (g.highlightAmount - g.shadowAmount) / 2.7, 0.0, 1.0);
}

namespace {
double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
// The smoothstep curve: 0, 0.5 and 1 map to themselves, with a level slope at both ends. It
// expects input from 0 to 1, so callers clamp first.
double smooth(double x) { return x * x * (3 - 2 * x); }
double step(double e0, double e1, double x) {
  // Equal or reversed edges fall through to a hard step at e0, which avoids dividing by zero.
  if (e0 < e1) return smooth(clamp01((x - e0) / (e1 - e0)));
  return x < e0 ? 0.0 : 1.0;
}
}  // namespace

double AppModel::grainMaskWeight(double l) const {
  const NoiseLayer g = recipe_.grain().value_or(NoiseLayer{});
  // Full weight at black, fading to nothing at 0.45; halfway, at 0.225, half of the shadow amount
  // is left.
  if (g.placement == "shadows") return (1 - smooth(clamp01(l / 0.45))) * g.shadowAmount;
  if (g.placement == "midtones") {
    // Rises from 0.1 to 0.45, stays full up to 0.55 and falls to zero at 0.9.
    return smooth(clamp01((l - 0.1) / 0.35)) * (1 - smooth(clamp01((l - 0.55) / 0.35))) *
           g.midtoneAmount;
  }
  if (g.placement == "highlights") return smooth(clamp01((l - 0.55) / 0.45)) * g.highlightAmount;
  if (g.placement == "custom") {
    // The lower bound keeps the two edges of each ramp apart, so a softness of zero still gives a
    // very steep ramp.
    const double soft = std::max(g.customSoftness, 0.0001);
    // Each limit is the middle of its ramp: a low limit of 0.3 with softness 0.1 rises from 0.2 to
    // 0.4. The result is a window between the two limits, and the three amounts play no part in
    // it.
    const double rise = step(g.customLow - soft, g.customLow + soft, l);
    const double fall = step(g.customHigh - soft, g.customHigh + soft, l);
    const double w = clamp01(rise * (1 - fall));
    return g.customInvert ? 1 - w : w;
  }
  // Shadows fade out by 0.5 and highlights begin there, so the two never overlap and midtones take
  // the remainder; the three weights add up to 1. At l = 0.25, lo is 0.5, hi is 0 and the midtone
  // share 0.5, so amounts of 1.5 and 0.7 give 0.75 + 0.35 = 1.1.
  const double lo = 1 - smooth(clamp01(2 * l));
  const double hi = smooth(clamp01(2 * (l - 0.5)));
  return lo * g.shadowAmount + std::max(0.0, 1 - lo - hi) * g.midtoneAmount +
         hi * g.highlightAmount;
}

}  // namespace kinoro::app
