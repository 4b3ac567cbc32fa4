#pragma once
// The engine's frame call for video: one decoded picture through a recipe.

#include "kinoro/app/engine.h"

#include <QImage>

#include <cstdint>
#include <string>

namespace kinoro::app::Engine {

// Renders `frame` with `recipeJSON` as frame `frameIndex` of a video at `fps`, the long
// side reduced to `proxyLongSide` when that is above 0, into an RGBA8888 image of its own.
// The frame is read in place when it is in B, G, R, A byte order (Format_ARGB32 and
// Format_RGB32 on little-endian machines) or RGBA8888; other formats are converted first.
// Throws EngineError (render) for a null frame or a refused render. Any thread.
QImage processFrame(const QImage& frame, const std::string& recipeJSON, std::int64_t frameIndex,
                    double fps, std::int64_t proxyLongSide);

}  // namespace kinoro::app::Engine
