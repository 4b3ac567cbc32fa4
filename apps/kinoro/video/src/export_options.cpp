#include "kinoro/app/export_options.h"

#include "kinoro/app/language.h"
#include "kinoro/common/numerics.h"

#include <algorithm>

namespace kinoro::app {

namespace {
constexpr std::array<std::string_view, 7> kTargetRaw = {
    "source", "youtube4k", "youtube1080", "vertical", "instagramFeed", "master", "custom"};
constexpr std::array<std::string_view, 3> kCodecRaw = {"h264", "hevc", "proRes422"};

// Russian and English texts of one value.
struct Texts {
  const char* ru;
  const char* en;
};

constexpr std::array<Texts, 7> kTargetTitles = {{
    {"Как есть", "Source"},
    {"YouTube 4K", "YouTube 4K"},
    {"YouTube 1080p", "YouTube 1080p"},
    {"Reels / TikTok / Shorts", "Reels / TikTok / Shorts"},
    {"Instagram лента", "Instagram feed"},
    {"Мастер ProRes", "ProRes master"},
    {"Свои настройки", "Custom"},
}};

constexpr std::array<Texts, 7> kTargetDetails = {{
    {"Разрешение источника, битрейт под качество.", "Source resolution, bitrate for quality."},
    {"До 3840x2160, 45 Мбит/с. С запасом к рекомендации YouTube — площадка всё равно "
     "пережмёт.",
     "Up to 3840x2160 at 45 Mbps. Above YouTube's own figure, since the platform re-encodes "
     "anyway."},
    {"До 1920x1080, 12 Мбит/с.", "Up to 1920x1080 at 12 Mbps."},
    {"До 1080x1920, 10 Мбит/с. Один файл подходит всем трём.",
     "Up to 1080x1920 at 10 Mbps. One file suits all three."},
    {"До 1080x1350, 10 Мбит/с.", "Up to 1080x1350 at 10 Mbps."},
    {"ProRes 422 в разрешении источника, для дальнейшего монтажа.",
     "ProRes 422 at source resolution, for further editing."},
    {"Разрешение и битрейт вручную.", "Resolution and bitrate by hand."},
}};

constexpr std::array<Texts, 3> kCodecDetails = {{
    {"Совместим со всем. Файл небольшой.", "Plays everywhere. Small file."},
    {"Вдвое меньше при том же качестве, но не везде открывается.",
     "Half the size at the same quality, but not supported everywhere."},
    {"Для дальнейшего монтажа. Файл очень большой.", "For further editing. Very large file."},
}};

// The platform targets' boxes, by target; a zero width means no box.
constexpr std::array<SizeBox, 7> kBoxes = {{
    {},
    {3840, 2160, 45'000'000},
    {1920, 1080, 12'000'000},
    {1080, 1920, 10'000'000},
    {1080, 1350, 10'000'000},
    {},
    {},
}};

QString pick(const Texts& texts) { return QString::fromUtf8(L::text(texts.ru, texts.en)); }

// The nearest even whole number, at least 2; halves round away from zero.
double even(double x) { return std::max(num::round_away(x * 0.5) * 2.0, 2.0); }

// The speed preset of both picture encoders (libx264 and libx265 name their presets
// alike). During an export the encoder shares the cores with the engine, which renders
// every frame on the worker pool, so the encoder's cost per frame sets the export's pace.
// A treated picture is hard to encode: its noise changes in every frame, so motion search
// and sub-pixel refinement find little to reuse and cost several times what they cost on
// clean video, at no gain: at the export's fixed bitrates the slower presets measured no
// better on treated frames (either encoder), and only slightly better on clean, detailed
// ones. H.264's "veryfast" keeps the motion-compensated lookahead (bits go where the
// picture holds still), which clean sources need; its presets below that drop it and lose
// visibly on clean video.
constexpr const char* kEncoderPreset = "veryfast";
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

QString title(ExportTarget target) { return pick(kTargetTitles[static_cast<std::size_t>(target)]); }
QString detail(ExportTarget target) {
  return pick(kTargetDetails[static_cast<std::size_t>(target)]);
}
QString detail(ExportCodec codec) { return pick(kCodecDetails[static_cast<std::size_t>(codec)]); }

std::optional<SizeBox> sizeBox(ExportTarget target) {
  const SizeBox& box = kBoxes[static_cast<std::size_t>(target)];
  if (box.width <= 0) return std::nullopt;
  return box;
}

QSizeF outputSize(QSizeF source, std::optional<QSizeF> box,
                  std::optional<std::int64_t> customLongSide) {
  const double w = source.width();
  const double h = source.height();
  if (customLongSide && *customLongSide >= 1) {
    const double longSide = w <= h ? h : w;
    const double r = std::min(static_cast<double>(*customLongSide) / longSide, 1.0);
    return {even(w * r), even(h * r)};
  }
  if (box) {
    double s = std::min(box->width() / w, box->height() / h);
    s = std::min(s, 1.0);
    return {even(w * s), even(h * s)};
  }
  return {even(w), even(h)};
}

QSizeF outputSize(QSizeF source, ExportTarget target, std::optional<std::int64_t> customLongSide) {
  std::optional<QSizeF> box;
  if (const auto b = sizeBox(target)) box = QSizeF(b->width, b->height);
  return outputSize(source, box,
                    target == ExportTarget::custom ? customLongSide : std::nullopt);
}

QSize writtenSize(QSize shown, ExportTarget target, std::optional<std::int64_t> customLongSide) {
  const QSizeF size = outputSize(QSizeF(shown), target, customLongSide);
  return {num::sat_cast<int>(size.width()), num::sat_cast<int>(size.height())};
}

std::int64_t videoBitrate(ExportTarget target, ExportCodec codec,
                          std::optional<double> customMegabits, QSizeF output, double fps) {
  const double area = output.width() * output.height();
  double rate = 0;
  if (target == ExportTarget::custom && customMegabits && *customMegabits > 0) {
    rate = *customMegabits * 1'000'000.0;
  } else if (const auto box = sizeBox(target)) {
    const double ratio = area / (box->width * box->height);
    rate = static_cast<double>(box->baseBitrate) * std::max(ratio, 0.15);
  } else {
    rate = std::max(fps, 1.0) * area * 0.2;
  }
  // Saturates: a custom rate beyond 64 bits is clamped.
  std::int64_t bits = num::sat_cast<std::int64_t>(rate);
  if (codec == ExportCodec::hevc) {
    // 60 %, truncated, without overflowing near the top of the range.
    bits = bits / 10 * 6 + bits % 10 * 6 / 10;
  }
  return bits;
}

int keyframeInterval(double fps) { return std::max(num::sat_cast<int>(fps * 2.0), 1); }

VideoEncoderSettings videoEncoderSettings(ExportCodec codec, std::int64_t bitRate,
                                          int keyframes) {
  VideoEncoderSettings s;
  s.keyframeInterval = std::max(keyframes, 1);
  switch (codec) {
    case ExportCodec::h264:
      s.container = "mp4";
      s.encoder = "libx264";
      s.pixelFormat = "yuv420p";
      s.profile = "high";
      s.preset = kEncoderPreset;
      s.bitRate = bitRate;
      s.maxBFrames = 3;
      break;
    case ExportCodec::hevc:
      s.container = "mp4";
      s.encoder = "libx265";
      s.pixelFormat = "yuv420p";
      s.profile = "main";
      s.preset = kEncoderPreset;
      s.codecTag = "hvc1";
      s.bitRate = bitRate;
      s.maxBFrames = 3;
      break;
    case ExportCodec::proRes422:
      s.container = "mov";
      s.encoder = "prores_ks";
      s.pixelFormat = "yuv422p10le";
      s.profile = "2";
      break;
  }
  return s;
}

std::string_view fileExtension(ExportCodec codec) {
  return codec == ExportCodec::proRes422 ? "mov" : "mp4";
}

}  // namespace kinoro::app
