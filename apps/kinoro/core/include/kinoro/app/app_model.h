#pragma once
// The application's one model object. It lives on the main thread: every property is read
// and written there, except the values inside the live boxes, which the media threads
// read. Each published property has a setter that stores the value, announces it through
// its change signal on every assignment (equal or not) and runs the property's reaction.

#include "kinoro/app/audio_output.h"
#include "kinoro/app/audio_preview.h"
#include "kinoro/app/dialogs.h"
#include "kinoro/app/engine.h"
#include "kinoro/app/export_options.h"
#include "kinoro/app/video_exporter.h"
#include "kinoro/app/language.h"
#include "kinoro/app/locked_box.h"
#include "kinoro/app/playback.h"
#include "kinoro/app/recipe.h"
#include "kinoro/app/serial_queue.h"
#include "kinoro/app/settings_store.h"
#include "kinoro/app/theme.h"
#include "kinoro/app/video_media.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace kinoro::app {

enum class CompareMode : std::uint8_t { off, original, split };
inline constexpr std::array<CompareMode, 3> allCompareModes = {
    CompareMode::off, CompareMode::original, CompareMode::split};
std::string_view rawValue(CompareMode mode);
std::optional<CompareMode> compareModeFromRaw(std::string_view raw);
// "Processed", "Original", "Split" in the current language.
QString title(CompareMode mode);

// Tape-damage values kept while the damage controls are off: wear, tracking, dropouts,
// jitter.
struct DamageMemory {
  double tapeWear = 0, tracking = 0, dropouts = 0, jitter = 0;
  friend bool operator==(const DamageMemory&, const DamageMemory&) = default;
};

// Shoulder amounts of the grain placement slider.
struct GrainAmounts {
  double shadow = 1, mid = 1, high = 1;
};

class AppModel : public QObject {
  Q_OBJECT

 public:
  // Stutter freeze, jerk and seed for the media threads.
  using LiveStutter = std::tuple<double, double, std::uint32_t>;
  static constexpr int kUndoLimit = 100;
  static constexpr int kThumbnailLongSide = 220;
  static constexpr int kVideoProxyLongSide = 854;
  static constexpr int kDebounceMilliseconds = 70;

  // Reads the settings, switches the GPU and the theme, takes the stored language and
  // reads the factory presets. Renders nothing.
  explicit AppModel(std::shared_ptr<SettingsStore> settings, QObject* parent = nullptr);
  ~AppModel() override;

  // ---- Published state ----
  const Engine::ImageRef& source() const { return source_; }
  const QImage& processed() const { return processed_; }
  const QImage& original() const { return original_; }
  bool isRendering() const { return isRendering_; }
  double lastRenderMilliseconds() const { return lastRenderMilliseconds_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const Recipe& recipe() const { return recipe_; }
  const std::vector<Recipe>& moments() const { return moments_; }
  Language language() const { return language_; }
  const std::vector<Recipe>& factoryPresets() const { return factoryPresets_; }
  const std::vector<Recipe>& userPresets() const { return userPresets_; }
  const QSet<QString>& favorites() const { return favorites_; }
  const QString& searchText() const { return searchText_; }
  const std::optional<QString>& overlayId() const { return overlayId_; }
  CompareMode compareMode() const { return compareMode_; }
  double splitPosition() const { return splitPosition_; }
  bool holdingOriginal() const { return holdingOriginal_; }
  const std::shared_ptr<VideoMedia>& videoSource() const { return videoSource_; }
  std::int64_t playhead() const { return playhead_; }
  double playbackFps() const { return playbackFps_; }
  bool isLoadingVideo() const { return isLoadingVideo_; }
  bool exportSheetVisible() const { return exportSheetVisible_; }
  ExportCodec exportCodec() const { return exportCodec_; }
  ExportTarget exportTarget() const { return exportTarget_; }
  std::int64_t exportLongSide() const { return exportLongSide_; }
  double exportMegabits() const { return exportMegabits_; }
  const std::optional<ExportProgress>& exportProgress() const { return exportProgress_; }
  double previewVolume() const { return previewVolume_; }
  const std::shared_ptr<PlaybackSession>& playbackSession() const { return playbackSession_; }
  bool audioPreviewAvailable() const { return audioPreviewAvailable_; }
  double zoom() const { return zoom_; }
  double fitZoom() const { return fitZoom_; }
  QSizeF offset() const { return offset_; }
  const QHash<QString, QImage>& thumbnails() const { return thumbnails_; }
  bool damageBypassed() const { return damageBypassed_; }
  bool basicBypassed() const { return basicBypassed_; }
  std::int64_t previewQuality() const { return previewQuality_; }
  bool useGPU() const { return useGPU_; }
  ThemeStyle themeStyle() const { return themeStyle_; }
  bool uiScanlines() const { return uiScanlines_; }
  bool settingsVisible() const { return settingsVisible_; }

  void setSource(Engine::ImageRef source);
  void setProcessed(QImage image);
  void setOriginal(QImage image);
  void setErrorMessage(std::optional<QString> message);
  void setRecipe(Recipe recipe);
  void setMoments(std::vector<Recipe> moments);
  void setLanguage(Language language);
  void setFactoryPresets(std::vector<Recipe> presets);
  void setUserPresets(std::vector<Recipe> presets);
  void setFavorites(QSet<QString> favorites);
  void setSearchText(QString text);
  void setOverlayId(std::optional<QString> id);
  void setCompareMode(CompareMode mode);
  void setSplitPosition(double position);
  void setHoldingOriginal(bool holding);
  // Adopts an opened video (the step that publishes it) or clears it.
  void setVideoSource(std::shared_ptr<VideoMedia> video);
  void setPlayhead(std::int64_t frame);
  void setPlaybackFps(double fps);
  void setIsLoadingVideo(bool loading);
  void setExportSheetVisible(bool visible);
  void setExportCodec(ExportCodec codec);
  void setExportTarget(ExportTarget target);
  void setExportLongSide(std::int64_t longSide);
  void setExportMegabits(double megabits);
  void setExportProgress(std::optional<ExportProgress> progress);
  void setPreviewVolume(double volume);
  void setPlaybackSession(std::shared_ptr<PlaybackSession> session);
  void setAudioPreviewAvailable(bool available);
  void setZoom(double zoom);
  void setFitZoom(double zoom);
  void setOffset(QSizeF offset);
  void setThumbnails(QHash<QString, QImage> thumbnails);
  void setPreviewQuality(std::int64_t quality);
  void setUseGPU(bool use);
  void setThemeStyle(ThemeStyle style);
  void setUiScanlines(bool on);
  void setSettingsVisible(bool visible);

  // The main window's place and size when it last closed, as the window saves them
  // (QWidget::saveGeometry), kept in the setting "windowGeometry"; empty when none is
  // stored or the stored text is not such a record.
  QByteArray windowGeometry() const;
  void setWindowGeometry(const QByteArray& geometry);

  // ---- The platform's panels, alert and file viewer ----
  // Until set, panels answer "cancelled" and the alert and file viewer do nothing.
  void setDialogs(std::shared_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }
  void setAlert(std::shared_ptr<Alert> alert) { alert_ = std::move(alert); }
  void setFileViewer(std::shared_ptr<FileViewer> viewer) { fileViewer_ = std::move(viewer); }

  // ---- Derived values ----
  bool showingOriginal() const { return holdingOriginal_ || compareMode_ == CompareMode::original; }
  // The recipe media threads render: the recipe, its events replaced by the moments when
  // any are pinned.
  Recipe renderRecipe() const;
  // The factory presets, then the user presets.
  std::vector<Recipe> allPresets() const;
  void zoomToFit();

  // ---- Live values for the media threads ----
  const LockedBox<std::string>& liveRecipeJSON() const { return liveRecipeJSON_; }
  const LockedBox<std::string>& liveCompareMode() const { return liveCompareMode_; }
  const LockedBox<LiveStutter>& liveStutter() const { return liveStutter_; }
  LockedBox<std::optional<std::int64_t>>& liveSeekRequest() { return liveSeekRequest_; }

  // ---- Work queues ----
  // Still previews, originals and thumbnails.
  SerialQueue& renderQueue() { return *renderQueue_; }
  // Video still frames and video thumbnails.
  SerialQueue& videoQueue() { return *videoQueue_; }
  // Sound-preview rebuilds.
  SerialQueue& audioQueue() { return *audioQueue_; }
  // Reading and decoding opened pictures.
  SerialQueue& pictureQueue() { return *pictureQueue_; }

  // ---- Rendering ----
  // Schedules the preview render after 0 ms (immediate) or 70 ms, replacing a waiting one.
  void scheduleRender(bool immediate);
  // Renders the neutral comparison picture of the open still.
  void renderOriginal();
  // Starts a fresh batch of thumbnails: the neutral recipe, then every preset.
  void regenerateThumbnails();
  // Renders one preset's thumbnail (after saving a user preset).
  void renderThumbnail(const Recipe& preset);

  // ---- Edits and undo ----
  void edit(bool continuous, const std::function<void(Recipe&)>& change);
  void endContinuousEdit();
  void undo();
  void redo();
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  std::size_t undoDepth() const { return undoStack_.size(); }
  // Records one undo step (also used by preset application).
  void pushUndo(Recipe snapshot);
  // Empties both stacks and the pending drag snapshot (opening a still).
  void clearHistory();
  void editMoment(std::int64_t index);
  void setBasicEnabled(bool on);
  void setDamageEnabled(bool on);
  void shuffleSeed();
  // Stutter slider edits: below the threshold on both the stutter is removed.
  void setStutterFreeze(double freeze);
  void setStutterJerk(double jerk);
  static GrainAmounts grainAmounts(double position);
  void setGrainPlacement(double position);
  double grainPlacementPosition() const;
  double grainMaskWeight(double luminance) const;

  // ---- Presets and favourites ----
  // The presets the browser shows for a category ("favorites", "user" or a factory
  // category) and the current search text.
  std::vector<Recipe> presets(const QString& category) const;
  // Applies a preset as one undo step. An overlay preset is laid over the current look,
  // and applying the active one again takes it off; any other preset replaces the look
  // and keeps the first overlay module of the current recipe.
  void apply(const Recipe& preset);
  // Marks or unmarks a favourite and stores the set.
  void toggleFavorite(const QString& id);
  // Saves the current recipe as a new user preset; failures go to errorMessage.
  void saveCurrentAsPreset(const QString& name);
  // Deletes the files a user preset was loaded from or saved to, and drops it from the list.
  void deleteUserPreset(const Recipe& preset);
  // The folder of the user presets (under the user's data folder), made when missing.
  static QString presetsDirectory();

  // ---- Still open and export ----
  // Runs the open panel and opens the chosen file.
  void openDocument();
  // Opens a still or hands a video to the video side. A still is read and decoded on the
  // picture queue while `isLoadingVideo` shows the loading mark; once decoded it replaces
  // the open media unless another file was opened meanwhile. Opening another file stops a
  // decode under way between two rows, and a picture decoded for an earlier opening is
  // let go before the next decode begins, so no two pictures are decoded and held at once.
  // A still that does not load leaves the open media as it was.
  void open(const QUrl& url);
  // How a picture file is read; Engine::load unless set. Called on the picture queue with
  // the question whether a later opening has superseded this one, for the loader to ask as
  // it decodes and to stop at once when it says yes.
  using PictureLoader =
      std::function<Engine::ImageRef(const QUrl&, const std::function<bool()>& superseded)>;
  void setPictureLoader(PictureLoader loader) { pictureLoader_ = std::move(loader); }
  // A video: shows the export sheet. A still: runs the save panel and writes the picture
  // at full size with the current recipe.
  void exportDocument();

  // ---- Video: open, close, frames, thumbnails ----
  // Whether the file's extension names a movie or other audiovisual file (sound-only files
  // count; they fail to open with the no-picture-track text).
  static bool isVideoFile(const QUrl& url);
  // The extensions the open panel offers for movies and for pictures, lower case.
  static QStringList videoTypes();
  static QStringList imageTypes();
  // Stops playback and opens the video in the background; on success closes the open
  // media and shows the video's frame 0, on failure keeps it and shows the error.
  void openVideo(const QUrl& url);
  // Drops the open still or video and everything that belongs to it.
  void closeCurrentMedia();
  // Renders the playhead's frame (or its stutter stand-in) in the background; the argument
  // is not used.
  void renderVideoFrame(bool immediate);
  // Renders the thumbnails of the neutral recipe and every preset from the playhead's frame.
  void regenerateVideoThumbnails();

  // ---- Playback and sound preview ----
  // Starts a run of playback from the playhead (from frame 0 when on the last frame).
  // Does nothing without a video or while a run is current.
  void startPlayback();
  // Ends the current run and the sound and, when a run was playing, renders the paused
  // frame at the preview quality; safe when nothing plays.
  void stopPlayback();
  // Moves the playhead, while playing or paused.
  void seek(std::int64_t frame);
  // "mm:ss:ff" (from an hour on "hh:mm:ss:ff") of a frame of the open video.
  QString timecode(std::int64_t frame) const;
  // Stops and drops the current sound preview, then loads one for `video` on the video
  // queue and installs it when `video` is still the open one.
  void loadAudioPreview(std::shared_ptr<VideoMedia> video);
  // Rebuilds the sound preview with the current recipe 600 ms after the last call.
  void scheduleAudioRebuild();
  const std::shared_ptr<AudioPreview>& audioPreview() const { return audioPreview_; }
  // How playback renders a frame; the engine's frame call unless set.
  void setFrameRenderer(FrameRenderer renderer) { frameRenderer_ = std::move(renderer); }
  // Where the sound preview plays; the system's sound device unless set.
  void setAudioOutputFactory(AudioOutputFactory factory) {
    audioOutputFactory_ = std::move(factory);
  }

  // ---- Video export ----
  // Stops playback, asks where to save the open video with the look, and exports it on a
  // thread of its own; progress, the end and failures come back through the published
  // state. Does nothing without a video, or while an export is running. Main thread.
  void exportVideo();
  // The export of the open video to `destination` with the settings as they are now: the
  // rendered recipe's text and its stutter, the codec, the target and the custom values.
  // Without a video, the job has no source.
  ExportJob exportJob(const QUrl& destination) const;
  // The running export, which the progress sheet may cancel; null when none runs.
  const std::shared_ptr<VideoExporter>& exporter() const { return exporter_; }
  // The name proposed for an export: the source's name without its extension, "-", the
  // recipe's id ("kinoro" for the original), then "." and "mov" for ProRes 422, else
  // "mp4"; "/" and NUL become "-".
  static QString proposedExportName(const QUrl& source, const std::string& recipeId,
                                    ExportCodec codec);

 signals:
  void sourceChanged();
  void processedChanged();
  void originalChanged();
  void isRenderingChanged();
  void lastRenderMillisecondsChanged();
  void errorMessageChanged();
  void recipeChanged();
  void momentsChanged();
  void languageChanged();
  void factoryPresetsChanged();
  void userPresetsChanged();
  void favoritesChanged();
  void searchTextChanged();
  void overlayIdChanged();
  void compareModeChanged();
  void splitPositionChanged();
  void holdingOriginalChanged();
  void videoSourceChanged();
  void playheadChanged();
  void playbackFpsChanged();
  void isLoadingVideoChanged();
  void exportSheetVisibleChanged();
  void exportCodecChanged();
  void exportTargetChanged();
  void exportLongSideChanged();
  void exportMegabitsChanged();
  void exportProgressChanged();
  void previewVolumeChanged();
  void playbackSessionChanged();
  void audioPreviewAvailableChanged();
  void zoomChanged();
  void fitZoomChanged();
  void offsetChanged();
  void thumbnailsChanged();
  void damageBypassedChanged();
  void basicBypassedChanged();
  void previewQualityChanged();
  void useGPUChanged();
  void themeStyleChanged();
  void uiScanlinesChanged();
  void settingsVisibleChanged();
  // A preview render started on the render queue (for observers and tests).
  void renderStarted(std::int64_t generation);
  // The undo or redo stack changed (a step recorded, taken or cleared).
  void historyChanged();

 private:
  void performRender();
  void finishRender(std::int64_t generation, QImage image, std::optional<QString> error,
                    double milliseconds);
  void setIsRendering(bool rendering);
  void setLastRenderMilliseconds(double ms);
  void setBasicBypassed(bool bypassed);
  void setDamageBypassed(bool bypassed);
  void publishLiveRecipe();
  // Runs `task` on the main thread unless the model is gone by then. Any thread.
  void post(std::function<void(AppModel&)> task) const;

  std::shared_ptr<SettingsStore> settings_;

  Engine::ImageRef source_;
  QImage processed_;
  QImage original_;
  bool isRendering_ = false;
  double lastRenderMilliseconds_ = 0;
  std::optional<QString> errorMessage_;
  Recipe recipe_;
  std::vector<Recipe> moments_;
  Language language_ = Language::ru;
  std::vector<Recipe> factoryPresets_;
  std::vector<Recipe> userPresets_;
  QSet<QString> favorites_;
  QString searchText_;
  std::optional<QString> overlayId_;
  CompareMode compareMode_ = CompareMode::off;
  LockedBox<std::string> liveCompareMode_{"off"};
  double splitPosition_ = 0.5;
  bool holdingOriginal_ = false;
  std::vector<Recipe> undoStack_;
  std::vector<Recipe> redoStack_;
  std::optional<Recipe> pendingUndoSnapshot_;
  std::shared_ptr<VideoMedia> videoSource_;
  std::int64_t playhead_ = 0;
  double playbackFps_ = 0;
  bool isLoadingVideo_ = false;
  bool exportSheetVisible_ = false;
  ExportCodec exportCodec_ = ExportCodec::h264;
  ExportTarget exportTarget_ = ExportTarget::source;
  std::int64_t exportLongSide_ = 1920;
  double exportMegabits_ = 0;
  std::optional<ExportProgress> exportProgress_;
  double previewVolume_ = 1.0;
  LockedBox<std::optional<std::int64_t>> liveSeekRequest_{std::nullopt};
  LockedBox<LiveStutter> liveStutter_{LiveStutter{0.0, 0.0, 0u}};
  std::shared_ptr<PlaybackSession> playbackSession_;
  bool audioPreviewAvailable_ = false;
  LockedBox<std::string> liveRecipeJSON_{std::string()};
  double zoom_ = 1.0;
  double fitZoom_ = 1.0;
  QSizeF offset_{0, 0};
  QHash<QString, QImage> thumbnails_;
  // Set on the main thread; a batch on the render queue stops once it is not the latest.
  std::atomic<std::int64_t> thumbnailGeneration_{0};
  bool damageBypassed_ = false;
  std::optional<DamageMemory> damageMemory_;
  bool basicBypassed_ = false;
  std::optional<BasicTone> basicMemory_;
  std::int64_t renderGeneration_ = 0;
  // Number of the latest opening (a video's or a picture's start): a video or picture
  // that finishes loading after a later one publishes nothing. The picture queue reads
  // the copy in latestOpening_ to skip a read that was superseded before it started.
  std::int64_t openGeneration_ = 0;
  std::atomic<std::int64_t> latestOpening_{0};
  // Counts a new opening and returns its number.
  std::int64_t startOpening();
  QTimer debounce_;
  std::int64_t previewQuality_ = 1600;
  bool useGPU_ = true;
  ThemeStyle themeStyle_ = ThemeStyle::classic;
  bool uiScanlines_ = true;
  bool settingsVisible_ = false;
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<Alert> alert_;
  std::shared_ptr<FileViewer> fileViewer_;

  // ---- Video: open, close, frames, thumbnails ----
  // The steps of opening and closing that belong to playback and the sound preview:
  // stop playback without rendering the paused frame (the media is about to change); drop
  // the sound preview (and its pending rebuild); start the sound preview of a newly
  // opened video.
  void haltPlayback();
  void dropAudioPreview();
  void startAudioPreview(const std::shared_ptr<VideoMedia>& video);
  // Which source frame the still frame at `playhead` shows under the recipe's stutter.
  std::int64_t stutterSourceFrame(std::int64_t playhead) const;

  // ---- Presets and favourites ----
  void loadUserPresets();
  void saveFavorites();
  // The files each user preset id was loaded from or saved to, as the system spells
  // their paths, each with the preset it holds.
  struct PresetFile {
    std::string path;
    Recipe preset;
  };
  QHash<QString, std::vector<PresetFile>> userPresetFiles_;

  // ---- Still open and export ----
  QString suggestedExportName() const;
  void openPicture(const QUrl& url);
  // Puts a decoded picture in place of the open media.
  void showPicture(Engine::ImageRef image);
  PictureLoader pictureLoader_;
  // A picture decoded on the picture queue, on its way to the main thread: taken there by
  // its own opening while that is the latest, else let go by whichever comes first, the
  // main thread or the picture queue before its next decode.
  struct DecodedPicture {
    std::mutex lock;
    std::int64_t opening = 0;
    Engine::ImageRef image;
  };
  DecodedPicture decodedPicture_;
  // The picture decoded for `opening`, taken out of decodedPicture_ (null when it holds
  // another's, or none); with any opening (-1), whatever it holds. Any thread.
  Engine::ImageRef takeDecodedPicture(std::int64_t opening);

  // ---- Replacing what is shown ----
  // Closes the open media for media that has just been opened: as closeCurrentMedia, but
  // the shown preview stays until the new media's first render replaces it, so the canvas
  // never falls back to its empty state in between.
  void closeForNewMedia();
  // Whether `processed_` still shows media that has been closed for new media.
  bool processedFromClosedMedia_ = false;
  // A render for the new media failed: a preview of closed media is not shown in its place.
  void dropClosedMediaPreview();

  // Where background results go; cleared first on destruction so late results drop.
  struct Mailbox;
  std::shared_ptr<Mailbox> mailbox_;
  // Declared last: destroyed first, so their threads finish before the state goes.
  std::unique_ptr<SerialQueue> renderQueue_;
  std::unique_ptr<SerialQueue> videoQueue_;
  std::unique_ptr<SerialQueue> audioQueue_;
  std::unique_ptr<SerialQueue> pictureQueue_;

  // ---- Playback and sound preview ----
  std::shared_ptr<AudioPreview> audioPreview_;
  std::uint64_t audioRebuildTicket_ = 0;  // a pending rebuild runs only with the latest
  FrameRenderer frameRenderer_;
  AudioOutputFactory audioOutputFactory_;
  // Declared after the queues, so destroyed first: the runs join their threads while the
  // live boxes and the mailbox they use still exist. Stopped runs wait in stoppedRuns_
  // until their threads have ended.
  std::unique_ptr<PlaybackRun> playbackRun_;
  std::vector<std::unique_ptr<PlaybackRun>> stoppedRuns_;
  void pruneStoppedRuns();
  // ---- Video export ----
  // The thread of the running export; destroying it cancels the export and waits for it.
  struct ExportRun;
  std::shared_ptr<VideoExporter> exporter_;
  std::shared_ptr<ExportRun> exportRun_;
};

}  // namespace kinoro::app
