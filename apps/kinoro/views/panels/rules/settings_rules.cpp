/*
 * Supplies the settings panel's texts and states: the preview sizes with their notes, the name of
 * the GPU, what the GPU switch really leads to, and the engine's version line. Translated texts
 * are fixed in the language current at the call.
 */
#include "kinoro/views/panels/settings_rules.h"

#include "kinoro/app/language.h"
#include "kinoro.h"

namespace kinoro::views::panels {
namespace {
QString say(const char* ru, const char* en) { return QString::fromUtf8(app::L::text(ru, en)); }
}  // namespace

std::vector<PreviewQuality> previewQualities() {
  return {
      {854, QStringLiteral("854 px"),
       say("Быстро. Как при воспроизведении видео.", "Fast. Same size as video playback.")},
      {1280, QStringLiteral("1280 px"), say("Середина.", "The middle ground.")},
      {1600, QStringLiteral("1600 px"), say("По умолчанию.", "The default.")},
      {2560, QStringLiteral("2560 px"),
       say("Для крупного монитора. Заметно медленнее.", "For a large display. Noticeably slower.")},
  };
}

QString gpuDeviceLine() {
  char* name = kn_gpu_name();
  if (!name) return say("Видеокарта не найдена", "No GPU found");
  // The name is copied into the QString before it is handed back to the engine to free; the early
  // return above has nothing to free.
  const QString line = QString::fromUtf8(name);
  kn_string_free(name);
  return line;
}

GpuSwitchState gpuSwitchState(bool useGPU) {
  // The second value says whether the switch's wish is met: it is false only when the GPU is
  // wanted but not available, and true whenever the switch is off.
  const bool rendering = useGPU && kn_gpu_available();
  return GpuSwitchState{rendering, rendering || !useGPU};
}

QString engineLine() {
  const char* version = kn_engine_version();
  // A missing version shows as "?" so that the line keeps its form.
  return QStringLiteral("OBVARA STUDIO · effect-core ") +
         (version ? QString::fromUtf8(version) : QStringLiteral("?"));
}

}  // namespace kinoro::views::panels
