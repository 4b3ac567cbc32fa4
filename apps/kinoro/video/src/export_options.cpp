#include "kinoro/app/export_options.h"

namespace kinoro::app {

namespace {
constexpr std::array<std::string_view, 7> kTargetRaw = {
    "source", "youtube4k", "youtube1080", "vertical", "instagramFeed", "master", "custom"};
constexpr std::array<std::string_view, 3> kCodecRaw = {"h264", "hevc", "proRes422"};
}  // namespace

std::string_view rawValue(ExportTarget target) {
  return kTargetRaw[static_cast<std::size_t>(target)];
}

std::optional<ExportTarget> exportTargetFromRaw(std::string_view raw) {
  for (ExportTarget t : allExportTargets) {
    if (rawValue(t) == raw) return t;
  }
  return std::nullopt;
}

std::string_view rawValue(ExportCodec codec) { return kCodecRaw[static_cast<std::size_t>(codec)]; }

std::optional<ExportCodec> exportCodecFromRaw(std::string_view raw) {
  for (ExportCodec c : allExportCodecs) {
    if (rawValue(c) == raw) return c;
  }
  return std::nullopt;
}

ExportCodec codecForTarget(ExportTarget target, ExportCodec current) {
  if (target == ExportTarget::master) return ExportCodec::proRes422;
  return current == ExportCodec::proRes422 ? ExportCodec::h264 : current;
}

}  // namespace kinoro::app
