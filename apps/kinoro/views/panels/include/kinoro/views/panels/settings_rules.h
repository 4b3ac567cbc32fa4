#pragma once
// What the settings sheet lists and shows, without Qt Widgets: the preview qualities, the
// GPU device line and the engine line.

#include <QString>

#include <cstdint>
#include <vector>

namespace kinoro::views::panels {

struct PreviewQuality {
  std::int64_t longSide = 0;
  QString title;  // "1600 px"
  QString note;   // in the language current when the list is built
};

// 854, 1280, 1600 and 2560 px, in that order.
std::vector<PreviewQuality> previewQualities();

// The engine's name for this thread's GPU device, or "No GPU found" when it names none
// (also while the GPU path is switched off). Asks the engine on every call.
QString gpuDeviceLine();

// "OBVARA STUDIO · effect-core " and the engine's version ("?" when it gives none).
QString engineLine();

}  // namespace kinoro::views::panels
