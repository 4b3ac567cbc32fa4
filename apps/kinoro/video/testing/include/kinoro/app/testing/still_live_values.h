#pragma once
// The live values a run of playback reads, held still for a test or a benchmark.

#include "kinoro/app/locked_box.h"
#include "kinoro/app/playback.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kinoro::app::testing {

// A recipe, compare mode "off", no seek and no stutter. They outlive the runs they serve.
struct StillLiveValues {
  explicit StillLiveValues(std::string recipe) : recipeJSON(std::move(recipe)) {}

  // A setup for a new session of `video` over these values; the caller adds the render and
  // what the run calls back.
  PlaybackSetup setup(std::shared_ptr<VideoMedia> video) {
    PlaybackSetup s;
    s.session = std::make_shared<PlaybackSession>();
    s.recipeJSON = &recipeJSON;
    s.compareMode = &compareMode;
    s.seekRequest = &seekRequest;
    s.stutter = &stutter;
    s.video = std::move(video);
    return s;
  }

  LockedBox<std::string> recipeJSON;
  LockedBox<std::string> compareMode{std::string("off")};
  LockedBox<std::optional<std::int64_t>> seekRequest{std::nullopt};
  LockedBox<StutterValues> stutter{StutterValues{0.0, 0.0, 0u}};
};

}  // namespace kinoro::app::testing
