#pragma once
// What every image module's entry is told besides its parameters: the module's strength
// and where the frame stands in time.

#include <cstdint>

namespace kinoro {

struct ModuleCall {
  float amount = 1.0f;           // the module's strength, limited to (1e-6, 2] by the pipeline
  std::int64_t frame_index = 0;  // the frame's index in its clip
  float fps = 30.0f;             // frames per second of the clip
  float time = 0.0f;             // static_cast<float>(frame_index) / fps, in seconds

  static ModuleCall at(float amount, std::int64_t frame_index, float fps) {
    return ModuleCall{amount, frame_index, fps, static_cast<float>(frame_index) / fps};
  }
};

}  // namespace kinoro
