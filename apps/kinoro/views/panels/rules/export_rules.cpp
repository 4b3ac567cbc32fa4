/*
 * Turns the export settings, the source video and the running export's progress into the short
 * texts shown to the user. Texts with words or units pick Russian or English from the app's
 * current language at the moment of the call, so a caller must ask again after a language change.
 * The time estimate flows from the video's size and frame count through estimateSeconds and
 * formatDuration into one sentence. Nothing is cached here, and only cancelExportSetup changes the
 * model.
 */
#include "kinoro/views/panels/export_rules.h"

#include "kinoro/app/app_model.h"
#include "kinoro/app/language.h"
#include "kinoro/views/rules.h"

namespace kinoro::views::panels {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }

}  // namespace

// The unit is picked before rounding, so 59.6 reads "60 s" and 3599 reads "60 min" instead of
// moving up to the next unit.
QString formatDuration(double seconds) {
  if (seconds < 60) return qs(roundedText(seconds)) + say(" с", " s");
  if (seconds < 3600) return qs(roundedText(seconds / 60)) + say(" мин", " min");
  return qs(formatFixed(seconds / 3600, 1)) + say(" ч", " h");
}

// Linear in pixels and frames: a 1920 × 1080 frame (2073600 pixels) costs 41 ms, so 250 of them
// give 10.25 s.
double estimateSeconds(double width, double height, std::int64_t frames) {
  return width * height * 41 / 2073600 * static_cast<double>(frames) / 1000;
}

QString estimateText(const app::VideoMedia& video) {
  const QSize size = video.size();
  const QString duration = formatDuration(
      estimateSeconds(size.width(), size.height(), video.frameCount()));
  return say("Примерно ", "About ") + duration +
         say(" на полном разрешении. ", " at full resolution. ") +
         say("Экспорт можно отменить.", "The export can be cancelled.");
}

QString summaryLine(const app::VideoMedia& video, app::ExportTarget target,
                    std::optional<std::int64_t> customLongSide) {
  // The line states the size writtenSize works out for the target, which can differ from the
  // video's own size.
  const QSize size = app::writtenSize(video.size(), target, customLongSide);
  return QString::number(size.width()) + QStringLiteral(" × ") + QString::number(size.height()) +
         QStringLiteral(" · ") + QString::number(video.frameCount()) +
         say(" кадров · ", " frames · ") + qs(formatFixed(video.fps(), 2)) +
         say(" к/с", " fps") +
         (video.hasAudio() ? say(" · со звуком", " · with audio")
                           : say(" · без звука", " · no audio"));
}

QString summaryLine(const app::AppModel& model) {
  const std::shared_ptr<app::VideoMedia>& video = model.videoSource();
  // Without a source there is nothing to describe and the line is empty.
  if (!video) return {};
  return summaryLine(*video, model.exportTarget(), model.exportLongSide());
}

QString codecName(app::ExportCodec codec) {
  switch (codec) {
    case app::ExportCodec::hevc:
      return QStringLiteral("HEVC");
    case app::ExportCodec::proRes422:
      return QStringLiteral("ProRes 422");
    // H.264 leaves the switch and shares the final return, so a value outside the enum still gets
    // a name.
    case app::ExportCodec::h264:
      break;
  }
  return QStringLiteral("H.264");
}

QString progressFramesText(const app::ExportProgress& progress) {
  return QString::number(progress.framesDone) + say(" из ", " of ") +
         QString::number(progress.framesTotal) + say(" кадров", " frames");
}

QString progressRateText(const app::ExportProgress& progress) {
  return qs(formatFixed(progress.framesPerSecond, 1)) + say(" к/с", " fps");
}

std::optional<QString> timeLeftText(const app::ExportProgress& progress) {
  // The negated comparison also turns away not-a-number, which "<= 0.01" would let through to the
  // division.
  if (!(progress.framesPerSecond > 0.01)) return std::nullopt;
  const double left =
      static_cast<double>(progress.framesTotal - progress.framesDone) / progress.framesPerSecond;
  return say("Осталось примерно ", "About ") + qs(roundedText(left)) + say(" с", " s left");
}

// Only the sheet's visibility changes; the chosen target, codec and sizes stay in the model for
// the next time.
void cancelExportSetup(app::AppModel& model) { model.setExportSheetVisible(false); }

}  // namespace kinoro::views::panels
