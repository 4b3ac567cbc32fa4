#pragma once
// The choices of a video export (the size target and the codec), their texts, and the
// pure rules that turn them and the source's properties into an output size, a bitrate,
// a keyframe interval and the encoder settings.

#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kinoro::app {

enum class ExportTarget : std::uint8_t {
  source,
  youtube4k,
  youtube1080,
  vertical,
  instagramFeed,
  master,
  custom
};
inline constexpr std::array<ExportTarget, 7> allExportTargets = {
    ExportTarget::source,        ExportTarget::youtube4k, ExportTarget::youtube1080,
    ExportTarget::vertical,      ExportTarget::instagramFeed, ExportTarget::master,
    ExportTarget::custom};

enum class ExportCodec : std::uint8_t { h264, hevc, proRes422 };
inline constexpr std::array<ExportCodec, 3> allExportCodecs = {
    ExportCodec::h264, ExportCodec::hevc, ExportCodec::proRes422};

std::string_view rawValue(ExportTarget target);
std::optional<ExportTarget> exportTargetFromRaw(std::string_view raw);
std::string_view rawValue(ExportCodec codec);
std::optional<ExportCodec> exportCodecFromRaw(std::string_view raw);

// The codec after choosing `target`: the master target takes ProRes 422; leaving it for
// any other target turns ProRes 422 back into H.264; other codecs stay.
ExportCodec codecForTarget(ExportTarget target, ExportCodec current);

// The target's name and its one-line description for the export sheet, in the current
// language.
QString title(ExportTarget target);
QString detail(ExportTarget target);
// The codec's one-line description; the sheet labels the codecs itself.
QString detail(ExportCodec codec);

// The size box and base bitrate of a platform target.
struct SizeBox {
  double width = 0;
  double height = 0;
  std::int64_t baseBitrate = 0;  // bits per second at the full box
};
// The box of youtube4k, youtube1080, vertical and instagramFeed; nothing for the others.
std::optional<SizeBox> sizeBox(ExportTarget target);

// The output frame size: the source scaled down (never up) to fit `box` or to the custom
// long side (when given and at least 1), both sides rounded to even whole numbers of at
// least 2.
QSizeF outputSize(QSizeF source, std::optional<QSizeF> box,
                  std::optional<std::int64_t> customLongSide);
// The output size of an export for `target`: its box, and the custom long side for the
// custom target only.
QSizeF outputSize(QSizeF source, ExportTarget target, std::optional<std::int64_t> customLongSide);
// The frame size an export writes for a video shown at `shown`, in whole pixels: the size
// the export sheet states and the writer is opened with.
QSize writtenSize(QSize shown, ExportTarget target, std::optional<std::int64_t> customLongSide);

// The average video bitrate in bits per second for H.264 and HEVC: custom megabits for
// the custom target, else the box's base rate scaled by the output area (at least 15 %),
// else 0.2 bit per pixel per frame. HEVC gets 60 % of the H.264 rate.
std::int64_t videoBitrate(ExportTarget target, ExportCodec codec,
                          std::optional<double> customMegabits, QSizeF output, double fps);

// At most this many frames between keyframes: two seconds of source frames, at least 1.
int keyframeInterval(double fps);

// The stutter an export applies: the recipe's chances and its seed.
struct ExportStutter {
  double freeze = 0;
  double jerk = 0;
  std::uint32_t seed = 0;
  friend bool operator==(const ExportStutter&, const ExportStutter&) = default;
};

// How the picture is encoded for a codec.
struct VideoEncoderSettings {
  std::string container;    // muxer name: "mp4" or "mov"
  std::string encoder;      // "libx264", "libx265" or "prores_ks"
  std::string pixelFormat;  // "yuv420p" or "yuv422p10le"
  std::string profile;      // the encoder's profile option
  std::string preset;       // speed preset, empty for ProRes
  std::string codecTag;     // four-character tag in the file, empty for the default
  std::int64_t bitRate = 0;  // average bits per second, 0 for ProRes
  int keyframeInterval = 1;  // the most frames between two keyframes
  int maxBFrames = 0;        // frame reordering
};
VideoEncoderSettings videoEncoderSettings(ExportCodec codec, std::int64_t bitRate,
                                          int keyframeInterval);

// How treated sound is encoded: AAC at 192 kb/s in blocks of 1024 samples.
struct AudioEncoderSettings {
  static constexpr const char* encoder = "aac";
  static constexpr std::int64_t bitRate = 192000;
  static constexpr int frameSize = 1024;
};

// The extension of the file type of `codec`: "mov" for ProRes 422, "mp4" otherwise.
std::string_view fileExtension(ExportCodec codec);

// Progress of a running video export.
struct ExportProgress {
  double fraction = 0;              // frames written over the frame total, 0 to 1
  std::int64_t framesDone = 0;      // video frames written so far
  std::int64_t framesTotal = 0;     // the source's frame count
  double framesPerSecond = 0;       // average writing rate since the start
  friend bool operator==(const ExportProgress&, const ExportProgress&) = default;
};

}  // namespace kinoro::app
