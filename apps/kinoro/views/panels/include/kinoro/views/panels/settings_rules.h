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

// What the GPU switch shows for the stored choice `useGPU`: on only while this thread
// renders on a GPU device, so the switch never reads on beside "No GPU found"; and whether
// it can be flipped: not while it is chosen and no device is usable (there is nothing to
// switch to; the choice stays stored for a machine that has one). Asks the engine.
struct GpuSwitchState {
  bool on = false;
  bool enabled = true;
};
GpuSwitchState gpuSwitchState(bool useGPU);

// "OBVARA STUDIO · effect-core " and the engine's version ("?" when it gives none).
QString engineLine();

}  // namespace kinoro::views::panels
