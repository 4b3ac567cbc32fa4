#pragma once
// What the video export sheets show and do, without Qt Widgets: the summary of the open
// video, the time estimate, the progress texts and the two sheets' button actions.
// Numbers are written under the C locale; texts follow the current interface language.

#include "kinoro/app/export_options.h"
#include "kinoro/app/video_media.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kinoro::app {
class AppModel;
}

namespace kinoro::views::panels {

// A duration for people: below a minute whole seconds ("10 s"), below an hour whole
// minutes ("4 min"), from an hour on hours with one decimal ("1.5 h"). Whole numbers round
// halves away from zero; the thresholds look at the unrounded value.
QString formatDuration(double seconds);

// Seconds an export takes at 41 ms per 1920 × 1080 frame, scaled by the pixel count.
double estimateSeconds(double width, double height, std::int64_t frames);
// "About 10 s at full resolution. The export can be cancelled."
QString estimateText(const app::VideoMedia& video);
// "1920 × 1080 · 250 frames · 25.00 fps · with audio", with the frame size an export for
// `target` writes.
QString summaryLine(const app::VideoMedia& video, app::ExportTarget target,
                    std::optional<std::int64_t> customLongSide);
// The line for the model's open video and export choices; empty without a video.
QString summaryLine(const app::AppModel& model);

// Fixed codec names, the same in every language: "H.264", "HEVC", "ProRes 422".
QString codecName(app::ExportCodec codec);

// Progress sheet texts.
QString progressFramesText(const app::ExportProgress& progress);  // "12 of 250 frames"
QString progressRateText(const app::ExportProgress& progress);    // "3.5 fps"
// "About 68 s left", only while the rate is above 0.01 frames per second.
std::optional<QString> timeLeftText(const app::ExportProgress& progress);

// The target rows' texts and the codec rows' notes, in the current language.
QString targetTitle(app::ExportTarget target);
QString targetDetail(app::ExportTarget target);
QString codecDetail(app::ExportCodec codec);

// Setup sheet buttons.
void cancelExportSetup(app::AppModel& model);
void chooseExportFile(app::AppModel& model);
// Progress sheet button: raises the running exporter's cancel flag; the sheet closes when
// the export ends. Nothing without an exporter.
void cancelRunningExport(app::AppModel& model);

}  // namespace kinoro::views::panels
