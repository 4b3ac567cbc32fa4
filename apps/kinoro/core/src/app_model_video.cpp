// The model's video side: recognising movie files, opening and closing media, the still
// frame under the playhead and the thumbnails of a video.
#include "kinoro/app/app_model.h"

#include "kinoro/app/engine_frame.h"
#include "kinoro/app/stutter_clock.h"
#include "kinoro/app/video_error.h"
#include "kinoro/app/video_source.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace kinoro::app {

namespace {

// Movies first, then files of sound that the open panel also takes for audiovisual
// content.
constexpr const char* kMovieExtensions[] = {
    "mp4", "mov", "qt",  "m4v", "mkv", "avi", "webm", "mpg", "mpeg", "mpe", "m1v", "m2v", "mts",
    "m2ts", "m2t", "ts", "3gp", "3g2", "wmv", "asf", "flv", "f4v", "ogv", "dv", "mxf", "vob"};
constexpr const char* kSoundExtensions[] = {"m4a", "m4b", "mp3",  "wav", "aif", "aiff", "aifc",
                                            "caf", "flac", "aac", "ac3", "ogg", "oga",  "opus",
                                            "wma", "amr", "mka"};

// Goes out through the error message although the open has succeeded, so a message being set does
// not mean that no video is loaded.
constexpr const char* kHdrWarning =
    "Это HDR-видео (HLG или PQ). Тон-маппинга пока нет, картинка будет выглядеть выцветшей. "
    "Работает, но честно предупреждаю.";

// Counts from the steady clock's own arbitrary start, so only the difference of two readings means
// anything. Setting the system time does not disturb it.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Goes by the last suffix of the file name, lower-cased, and does not read the file. A dot in a
// directory name does not count: "/a.mov/readme" has no suffix and gives false. Sound files give
// true as well, so true does not promise a picture.
bool AppModel::isVideoFile(const QUrl& url) {
  const QString extension = QFileInfo(url.path()).suffix().toLower();
  if (extension.isEmpty()) return false;
  const auto named = [&extension](const char* e) { return extension == QLatin1String(e); };
  return std::any_of(std::begin(kMovieExtensions), std::end(kMovieExtensions), named) ||
         std::any_of(std::begin(kSoundExtensions), std::end(kSoundExtensions), named);
}

// Narrower than isVideoFile: the sound extensions are left out.
QStringList AppModel::videoTypes() {
  QStringList list;
  for (const char* e : kMovieExtensions) list << QString::fromLatin1(e);
  return list;
}

QStringList AppModel::imageTypes() { return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")}; }

// ---- Opening and closing ----

void AppModel::openVideo(const QUrl& url) {
  // Done before the outcome is known, so playback stops even when the open then fails and the old
  // video stays.
  haltPlayback();
  setIsLoadingVideo(true);
  setErrorMessage(std::nullopt);
  const double side = static_cast<double>(previewQuality_);
  // The number lets the posted result tell whether a later open has overtaken it.
  const std::int64_t n = startOpening();
  videoQueue_->async([this, url, side, n] {
    std::shared_ptr<VideoMedia> opened;
    std::optional<QString> error;
    try {
      opened = VideoSource::open(url, side);
    } catch (const MediaError& e) {
      error = e.description();
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    post([opened = std::move(opened), error = std::move(error), n](AppModel& m) {
      // Something was opened after this video: it keeps its place.
      if (n != m.openGeneration_) return;
      // Returns ahead of closeForNewMedia, so a failed open leaves the previous media, its picture
      // and its thumbnails in place.
      if (!opened) {
        m.setIsLoadingVideo(false);
        m.setErrorMessage(error);
        return;
      }
      // Must come before setVideoSource: closing resets the source to null and would throw the new
      // one away.
      m.closeForNewMedia();
      m.setVideoSource(opened);
      m.setPlayhead(0);
      m.setIsLoadingVideo(false);
      if (opened->isHDR()) m.setErrorMessage(QString::fromUtf8(kHdrWarning));
      m.scheduleRender(true);
      m.regenerateVideoThumbnails();
      m.startAudioPreview(opened);
    });
  });
}

// No new render is due here to replace the old preview, so it is blanked at once.
void AppModel::closeCurrentMedia() {
  closeForNewMedia();
  setProcessed(QImage());
}

void AppModel::closeForNewMedia() {
  haltPlayback();
  dropAudioPreview();
  // Queued renders and thumbnail batches hold shared pointers of their own, so the reset below
  // need not destroy the media. The decoder is therefore invalidated explicitly.
  if (videoSource_) videoSource_->invalidateDecoder();
  setVideoSource(nullptr);
  // Renders and thumbnail batches still running belong to the closed media: their results
  // are dropped (a batch stops at its next thumbnail), and the render flag they would have
  // cleared is cleared here.
  ++renderGeneration_;
  ++thumbnailGeneration_;
  if (isRendering_) setIsRendering(false);
  setSource(nullptr);
  // The preview stays on the canvas until the new media's first render; the original
  // goes, so no comparison mixes the two.
  processedFromClosedMedia_ = !processed_.isNull();
  setOriginal(QImage());
  setPlayhead(0);
  setMoments({});
  setThumbnails({});
}

// Blanks the canvas only when its picture is left over from closed media. After a failed render of
// the current media the last good picture stays.
void AppModel::dropClosedMediaPreview() {
  if (processedFromClosedMedia_) setProcessed(QImage());
}

// ---- The still frame ----

std::int64_t AppModel::stutterSourceFrame(std::int64_t playhead) const {
  if (!videoSource_) return playhead;
  // A recipe without stutter takes the same path with default values.
  const Stutter s = recipe_.stutter.value_or(Stutter{});
  return kinoro::app::stutterSourceFrame(playhead, videoSource_->fps(), videoSource_->frameCount(),
                                         StutterValues{s.freeze, s.jerk, recipe_.seed});
}

// Copies the recipe, playhead and sizes first, then decodes and applies the effect on the video
// queue, so edits made meanwhile cannot leak into a running render. Does nothing without a video
// or while a playback session exists.
void AppModel::renderVideoFrame(bool /*immediate*/) {
  if (!videoSource_ || playbackSession_) return;
  const std::int64_t n = ++renderGeneration_;
  const std::string json = renderRecipe().json();
  // The larger of the two wins, so a low preview quality such as 160 does not pull this limit
  // below the proxy side.
  const std::int64_t side = std::max<std::int64_t>(kVideoProxyLongSide, previewQuality_);
  const std::int64_t p = playhead_;
  const bool wantOriginal = holdingOriginal_ || compareMode_ != CompareMode::off;
  setIsRendering(true);
  const std::int64_t sourceFrame = stutterSourceFrame(p);
  // Sent after the flag is set, so a directly connected listener already sees isRendering as true.
  emit renderStarted(n);
  videoQueue_->async([this, video = videoSource_, json, side, p, sourceFrame, wantOriginal, n] {
    const double t0 = secondsNow();
    const QImage frame = video->frame(sourceFrame);
    if (frame.isNull()) {
      post([n](AppModel& m) {
        m.setIsRendering(false);
        if (n == m.renderGeneration_) m.dropClosedMediaPreview();
      });
      return;
    }
    const double fps = video->fps();
    QImage effect, original;
    // An engine error leaves the image null, and the posted result tests for that.
    try {
      effect = Engine::processFrame(frame, json, p, fps, side);
    } catch (const Engine::EngineError&) {
    }
    // Same source frame and same playhead, only with the neutral recipe, so both halves of a
    // comparison show the same moment, stutter included.
    if (wantOriginal) {
      try {
        original = Engine::processFrame(frame, Recipe::neutral().json(), p, fps, side);
      } catch (const Engine::EngineError&) {
      }
    }
    // Covers the decode, the effect and, when it was wanted, the original.
    const double ms = (secondsNow() - t0) * 1000.0;
    post([n, ms, effect = std::move(effect), original = std::move(original)](AppModel& m) mutable {
      if (n != m.renderGeneration_) return;
      m.setIsRendering(false);
      m.setLastRenderMilliseconds(ms);
      if (!effect.isNull()) {
        m.setProcessed(std::move(effect));
      } else {
        m.dropClosedMediaPreview();
      }
      if (!original.isNull()) m.setOriginal(std::move(original));
    });
  });
}

// ---- Thumbnails ----

void AppModel::regenerateVideoThumbnails() {
  if (!videoSource_) return;
  std::vector<std::pair<QString, std::string>> pairs;
  pairs.emplace_back(QString::fromStdString(Recipe::neutral().id), Recipe::neutral().json());
  for (const Recipe& preset : allPresets()) {
    pairs.emplace_back(QString::fromStdString(preset.id), preset.json());
  }
  // Thumbnails take the playhead's own frame, without the stutter mapping that the still frame
  // goes through.
  const std::int64_t p = playhead_;
  setThumbnails({});
  const std::int64_t g = ++thumbnailGeneration_;
  videoQueue_->async([this, video = videoSource_, pairs = std::move(pairs), p, g] {
    // One decode serves every thumbnail.
    const QImage frame = video->frame(p);
    if (frame.isNull()) return;
    const double fps = video->fps();
    for (const auto& [id, json] : pairs) {
      if (g != thumbnailGeneration_) return;
      QImage image;
      try {
        image = Engine::processFrame(frame, json, p, fps, kThumbnailLongSide);
      } catch (const Engine::EngineError&) {
        // A preset that fails leaves a gap; the rest of the batch goes on.
        continue;
      }
      post([g, id = id, image = std::move(image)](AppModel& m) mutable {
        // A thumbnail posted just before the number changed can still arrive after it, so the
        // check in the loop is not enough.
        if (g != m.thumbnailGeneration_) return;
        // Written into the map directly, so the change signal has to be sent by hand. Thumbnails
        // appear one by one.
        m.thumbnails_.insert(id, std::move(image));
        emit m.thumbnailsChanged();
      });
    }
  });
}

}  // namespace kinoro::app
