// The edits document built from the plug-in's parameters, and the per-instance recipe
// cache that asks the engine for a recipe once per distinct parameter set.
#pragma once

#include <mutex>
#include <string>

namespace obvara {

// A double as a JSON number: "%.6g", with a full stop even under a decimal-comma locale.
std::string number_text(double value);

// Reads the plug-in's parameters at one time. A value that cannot be read is 0.
class ParamReader {
 public:
  virtual ~ParamReader() = default;
  virtual double get_double(const char* param) = 0;
  virtual int get_int(const char* param) = 0;
};

// The edits text for the parameter values: empty when nothing changes, else one JSON
// object with the members "trim", "mul" and "set" in that order (each only when needed).
// Reads Mix, then the trims group by group, then Blend.
std::string buildEdits(ParamReader& params);

// The cache key of a preset, an overlay and an edits text.
std::string cache_key(const std::string& preset_id, const std::string& overlay_id,
                      const std::string& edits);

// What an instance keeps: the recipe last obtained for key.
struct InstanceData {
  std::mutex mutex;
  std::string key;
  std::string recipe;
};

// The engine calls the lookup makes; tests count them.
struct EngineCalls {
  char* (*from_preset)(const char* preset_id, const char* edits_json);
  char* (*add_overlay)(const char* recipe_json, const char* overlay_id);
  const char* (*last_error)();
  void (*string_free)(char* text);
};
extern const EngineCalls kEngineCalls;  // the engine's own functions

// The recipe for a preset with an overlay (empty for none) and edits, or empty. With a
// cache the engine is asked only when the key changes; rejected edits are logged and the
// plain preset is used and kept under the full key.
std::string lookup_recipe(InstanceData* cache, const std::string& preset_id,
                          const std::string& overlay_id, const std::string& edits,
                          const EngineCalls& engine = kEngineCalls);

}  // namespace obvara
