// Playback of the open video and its treated sound.
#include "kinoro/app/app_model.h"

#include "kinoro/app/engine_frame.h"

#include <QTimer>

#include <algorithm>

namespace kinoro::app {

namespace {
// How long the recipe must rest before the sound is rebuilt; each further edit starts the wait
// again.
constexpr int kAudioRebuildDelayMilliseconds = 600;

float volumeFloat(double volume) { return static_cast<float>(volume); }

// The engine's frame call; a failed render gives no image.
QImage engineFrameRenderer(const QImage& frame, const std::string& json, std::int64_t index,
                           double fps, std::int64_t proxyLongSide) {
  try {
    return Engine::processFrame(frame, json, index, fps, proxyLongSide);
  } catch (const Engine::EngineError&) {
    return QImage();
  }
}
}  // namespace

// Erases only runs that report themselves finished; the others stay owned here until a later call
// finds them done.
void AppModel::pruneStoppedRuns() {
  std::erase_if(stoppedRuns_, [](const std::unique_ptr<PlaybackRun>& run) {
    return run->finished();
  });
}

// Fills the shared live values first and builds the run last, since the run gets pointers to them
// and must not start on values left from an earlier playback. Does nothing without a video or
// while a session exists.
void AppModel::startPlayback() {
  if (!videoSource_ || playbackSession_) return;
  stopPlayback();
  auto session = std::make_shared<PlaybackSession>();
  setPlaybackSession(session);
  setPlaybackFps(0);
  const std::shared_ptr<VideoMedia> video = videoSource_;
  video->setPreviewLongSide(kVideoProxyLongSide);
  liveRecipeJSON_.set(renderRecipe().json());
  // Holding the original wins over the chosen compare mode.
  liveCompareMode_.set(holdingOriginal_ ? std::string("original")
                                        : std::string(rawValue(compareMode_)));
  // Playing from the last frame starts over: in a 20-frame clip a playhead at 18 stays, while 19
  // goes to 0.
  const std::int64_t startFrame = playhead_ < video->frameCount() - 1 ? playhead_ : 0;
  liveSeekRequest_.set(std::nullopt);
  const Stutter stutter = recipe_.stutter.value_or(Stutter{});
  liveStutter_.set(LiveStutter{stutter.freeze, stutter.jerk, recipe_.seed});
  if (audioPreview_) {
    audioPreview_->setVolume(volumeFloat(previewVolume_));
    // The sound starts at the same moment as the picture, in seconds: frame 50 at 25 fps is 2.0.
    audioPreview_->start(static_cast<double>(startFrame) / video->fps());
  }

  PlaybackSetup setup;
  setup.startFrame = startFrame;
  setup.session = session;
  setup.recipeJSON = &liveRecipeJSON_;
  setup.compareMode = &liveCompareMode_;
  setup.seekRequest = &liveSeekRequest_;
  setup.stutter = &liveStutter_;
  setup.audio = audioPreview_;
  setup.video = video;
  setup.neutralJSON = Recipe::neutral().json();
  setup.proxyLongSide = kVideoProxyLongSide;
  setup.render = frameRenderer_ ? frameRenderer_ : engineFrameRenderer;
  setup.publish = [this, session](PlaybackFrame out) {
    post([session, out = std::move(out)](AppModel& m) mutable {
      // A frame posted just before a stop can arrive after it and would move the playhead of a
      // paused or newly started video.
      if (session->stopped()) return;
      // A null picture, as a failed render gives, leaves the one already shown in place.
      if (!out.processed.isNull()) m.setProcessed(std::move(out.processed));
      if (!out.original.isNull()) m.setOriginal(std::move(out.original));
      m.setPlayhead(out.frame);
      if (out.fps) m.setPlaybackFps(*out.fps);
    });
  };
  setup.giveUp = [this, session] {
    post([session](AppModel& m) {
      // Compares sessions, so a late report from an earlier run puts no error over a newer
      // playback.
      if (m.playbackSession_ != session) return;
      m.setErrorMessage(QString::fromUtf8(L::text(
          "Декодер перестал отдавать кадры — показ остановлен. Если файл на внешнем диске, "
          "проверь, что диск не уснул, и нажми Play ещё раз.",
          "The decoder stopped returning frames — playback halted. If the file lives on an "
          "external drive, make sure the drive is awake and press Play again.")));
    });
  };
  setup.finished = [this, session] {
    post([session](AppModel& m) {
      // A run that ended by itself (the decoder gave up) stops as the user would stop it.
      if (m.playbackSession_ == session) m.stopPlayback();
    });
  };
  playbackRun_ = std::make_unique<PlaybackRun>(std::move(setup));
}

void AppModel::stopPlayback() {
  const bool wasPlaying = playbackSession_ != nullptr;
  haltPlayback();
  // The last picture shown is playback's small proxy: the paused frame is rendered again
  // at the preview quality, as a scrub or an edit renders it.
  if (wasPlaying && videoSource_) scheduleRender(true);
}

// Stops the sound, the session and the run without asking for a new render, which stopPlayback
// adds. Each step checks for its object, so it may be called when nothing is playing.
void AppModel::haltPlayback() {
  if (audioPreview_) audioPreview_->stop();
  if (playbackSession_) playbackSession_->stop();
  if (playbackRun_) {
    playbackRun_->stop();
    // The run may still be busy on its thread, so it is set aside rather than destroyed here, and
    // pruned once finished.
    stoppedRuns_.push_back(std::move(playbackRun_));
  }
  pruneStoppedRuns();
  // A decode the playback thread waits in returns at once.
  if (videoSource_) videoSource_->cancel();
  setPlaybackSession(nullptr);
  setPlaybackFps(0);
  // Undoes the small proxy size startPlayback set, so the paused frame renders at the preview
  // quality.
  if (videoSource_) videoSource_->setPreviewLongSide(previewQuality_);
}

void AppModel::seek(std::int64_t frame) {
  if (!videoSource_) return;
  // The inner max keeps the upper bound from falling below 0 for a video without frames, which
  // std::clamp requires. With 20 frames, 25 becomes 19 and -3 becomes 0.
  const std::int64_t t =
      std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, videoSource_->frameCount() - 1));
  if (playbackSession_) {
    setPlayhead(t);
    if (audioPreview_) audioPreview_->start(static_cast<double>(t) / videoSource_->fps());
    // While playing, the run picks the frame up from this shared value, so no separate render is
    // scheduled.
    liveSeekRequest_.set(t);
    return;
  }
  setPlayhead(t);
  scheduleRender(false);
}

QString AppModel::timecode(std::int64_t frame) const {
  if (!videoSource_) return QStringLiteral("00:00:00");
  return QString::fromStdString(timecodeText(frame, videoSource_->fps()));
}

// ---- Sound preview ----

// The steps of opening and closing a video that belong to playback and the sound.
void AppModel::startAudioPreview(const std::shared_ptr<VideoMedia>& video) {
  loadAudioPreview(video);
}

void AppModel::dropAudioPreview() {
  // Makes a rebuild timer that is still pending return without doing anything.
  ++audioRebuildTicket_;
  if (audioPreview_) audioPreview_->stop();
  audioPreview_.reset();
  setAudioPreviewAvailable(false);
}

// Drops the old preview at once and loads the new one on the video queue, so sound stays
// unavailable until the posted result arrives. A null video only drops the old one.
void AppModel::loadAudioPreview(std::shared_ptr<VideoMedia> video) {
  if (audioPreview_) audioPreview_->stop();
  audioPreview_.reset();
  setAudioPreviewAvailable(false);
  if (!video) return;
  std::string json = recipe_.json();
  // The recipe text and the output factory are copied into the job, so the queue does not read
  // those members while the main thread changes them.
  videoQueue_->async([this, video, json = std::move(json), factory = audioOutputFactory_] {
    std::shared_ptr<AudioPreview> preview = AudioPreview::load(*video, factory);
    if (!preview) return;
    preview->rebuild(json);
    post([video, preview, json](AppModel& m) {
      // Another video may have been opened, or this one closed, during the load; its sound is then
      // discarded.
      if (m.videoSource_ != video) return;
      m.audioPreview_ = preview;
      m.setAudioPreviewAvailable(true);
      // Edits made while the sound loaded found no preview to rebuild.
      std::string now = m.recipe_.json();
      if (now != json) {
        m.audioQueue_->async([preview, now = std::move(now)] { preview->rebuild(now); });
      }
    });
  });
}

// Only the last edit in a burst rebuilds. With edits at 0 and 300 ms, the timer at 600 finds
// ticket 2 instead of its own 1 and returns, and the one at 900 does the work.
void AppModel::scheduleAudioRebuild() {
  if (!audioPreview_) return;
  const std::uint64_t ticket = ++audioRebuildTicket_;
  QTimer::singleShot(kAudioRebuildDelayMilliseconds, this,
                     [this, ticket, preview = audioPreview_, json = recipe_.json()] {
                       if (ticket != audioRebuildTicket_) return;
                       audioQueue_->async([preview, json] { preview->rebuild(json); });
                     });
}

}  // namespace kinoro::app
