#pragma once
// The choices of a video export: the size target and the codec.

#include <array>
#include <cstdint>
#include <optional>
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

// Progress of a running video export.
struct ExportProgress {
  double fraction = 0;              // frames written over the frame total, 0 to 1
  std::int64_t framesDone = 0;      // video frames written so far
  std::int64_t framesTotal = 0;     // the source's frame count
  double framesPerSecond = 0;       // average writing rate since the start
  friend bool operator==(const ExportProgress&, const ExportProgress&) = default;
};

}  // namespace kinoro::app
