#pragma once
// The FFmpeg handles, as the export's files name them.

#include "ffmpeg_handles.h"

namespace kinoro::app::exporting {
using namespace ff;
}  // namespace kinoro::app::exporting
