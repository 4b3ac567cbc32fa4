#pragma once
// Writes an open video, with a recipe's look and sound treatment applied, to a new movie
// file: H.264 or HEVC in MP4, or ProRes 422 in QuickTime. Frames are decoded at the output
// size, rendered by the engine and encoded with the source's own timestamps; the recipe's
// stutter holds pictures on the way. Sound is copied, or decoded, treated and encoded as
// AAC. The run writes a temporary file beside the destination and renames it over the
// destination only after a complete, uncancelled run, so a cancelled or failed export
// leaves no file and an existing file untouched.

#include "kinoro/app/export_options.h"
#include "kinoro/app/video_media.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kinoro::app {

// Everything one export needs, fixed when it starts: later edits do not reach it.
struct ExportJob {
  std::shared_ptr<const VideoMedia> source;
  std::string recipeJSON;               // what the engine renders on every frame
  std::optional<ExportStutter> stutter;  // the recipe's stutter, when it acts
  QUrl destination;
  ExportCodec codec = ExportCodec::h264;
  ExportTarget target = ExportTarget::source;
  std::optional<std::int64_t> customLongSide;  // the custom target only
  std::optional<double> customMegabits;        // the custom target only, and only above 0
};

class VideoExporter {
 public:
  using ProgressFn = std::function<void(const ExportProgress&)>;

  VideoExporter() = default;
  VideoExporter(const VideoExporter&) = delete;
  VideoExporter& operator=(const VideoExporter&) = delete;

  // Exports the job's source to its destination and returns when the file is complete.
  // Throws VideoError: cannotWrite (with the reason), cannotOpen (the source is gone or no
  // longer a regular file), cannotDecode, noPicture (not one picture of the source
  // decodes), or cancelled.
  // `onProgress` runs on an export thread, for the first frame, at most every 0.2 s and
  // for the last frame. One call per exporter.
  void run(const ExportJob& job, const ProgressFn& onProgress);

  // Asks a running export to stop; it ends with VideoError::cancelled. Any thread, any
  // time; the flag only goes from false to true.
  void cancel();
  bool cancelled() const;

  // Test hook: runs on the calling thread after the file has been finished and before
  // the result is decided.
  void setAfterFinishForTesting(std::function<void()> hook) { afterFinish_ = std::move(hook); }

 private:
  mutable std::mutex cancelLock_;
  bool cancelled_ = false;
  std::function<void()> afterFinish_;
};

}  // namespace kinoro::app
