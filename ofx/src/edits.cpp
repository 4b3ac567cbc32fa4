/*
 * Turns parameter values into a compact JSON edits text and trades that text, with a preset and an
 * overlay, for a recipe from the engine. The edits text is also part of the cache key, so equal
 * settings must always produce the same bytes. Engine texts are copied into strings and released
 * here, and a cached recipe is replaced only together with its key, under the instance's mutex.
 */
#include "edits.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "kinoro.h"
#include "log.h"
#include "tables.h"

namespace obvara {

const EngineCalls kEngineCalls = {kn_recipe_from_preset, kn_recipe_add_overlay, kn_last_error,
                                  kn_string_free};

std::string number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  // "%.6g" writes no digit grouping, so a comma can only be the decimal separator.
  for (char& c : buffer) {
    if (c == ',') c = '.';
  }
  return buffer;
}

namespace {

// Key and value are written without escaping, so the value must already be JSON text.
void add_member(std::string& object, std::string_view key, std::string_view value) {
  if (!object.empty()) object += ',';
  object += '"';
  object += key;
  object += "\":";
  object += value;
}

std::string braced(const std::string& members) { return "{" + members + "}"; }

}  // namespace

std::string buildEdits(ParamReader& params) {
  const double mix = params.get_double(kMixParam);

  std::string modules;
  for (const Group& group : kGroups) {
    std::string macro;
    std::string flat;
    const char* module = nullptr;
    for (const Trim& trim : kTrims) {
      if (std::string_view(trim.group) != group.name) continue;
      const double v = params.get_double(trim.param);
      if (std::fabs(v) < kNoChange) continue;  // NaN is kept: the comparison is false
      add_member(trim.isMacro ? macro : flat, trim.field, number_text(v));
      // The last changed trim names the module for its whole group, so trims of one group must
      // share a module. It stays null when none changed.
      module = trim.module;
    }
    if (module == nullptr) continue;
    std::string body;
    if (!macro.empty()) add_member(body, "macro", braced(macro));
    // The flat members are already joined by commas; one more is needed only after a macro block,
    // as in "macro":{...},"intensity":0.5.
    if (!flat.empty()) body += (body.empty() ? "" : ",") + flat;
    add_member(modules, module, braced(body));
  }

  std::string members;
  if (!modules.empty()) add_member(members, "trim", braced("\"modules\":" + braced(modules)));
  // A NaN mix fails this comparison and is left out, unlike a NaN trim.
  if (std::fabs(mix - 1.0) > kNoChange) {
    add_member(members, "mul", braced("\"masterMix\":" + number_text(mix)));
  }
  const int blend = params.get_int(kBlendParam);
  // Index 0 writes nothing, and neither does an index outside the table.
  if (blend >= 1 && blend < kBlendCount) {
    add_member(members, "set",
               braced(std::string("\"masterBlend\":\"") + kBlendNames[blend] + "\""));
  }
  return members.empty() ? std::string() : braced(members);
}

std::string cache_key(const std::string& preset_id, const std::string& overlay_id,
                      const std::string& edits) {
  // Empty parts keep their bars: preset "a" alone gives "a||".
  return preset_id + "|" + overlay_id + "|" + edits;
}

namespace {

// Takes an engine text, releasing it; empty for NULL.
std::string take(const EngineCalls& engine, char* text) {
  if (text == nullptr) return {};
  std::string copy(text);
  engine.string_free(text);
  return copy;
}

// The preset with edits and, when one is named, the overlay put in; NULL when the engine
// refuses the preset or the edits. A refused overlay leaves the recipe without it.
char* build_recipe(const EngineCalls& engine, const std::string& preset_id,
                   const std::string& overlay_id, const std::string& edits) {
  char* recipe = engine.from_preset(preset_id.c_str(), edits.empty() ? nullptr : edits.c_str());
  if (recipe != nullptr && !overlay_id.empty()) {
    char* with_overlay = engine.add_overlay(recipe, overlay_id.c_str());
    if (with_overlay != nullptr) {
      // The old text is released only once its replacement exists, because add_overlay reads it
      // and a refusal still needs it.
      engine.string_free(recipe);
      recipe = with_overlay;
    }
  }
  return recipe;
}

}  // namespace

std::string lookup_recipe(InstanceData* cache, const std::string& preset_id,
                          const std::string& overlay_id, const std::string& edits,
                          const EngineCalls& engine) {
  // Without a cache there is no second attempt: refused edits give an empty recipe.
  if (cache == nullptr) return take(engine, build_recipe(engine, preset_id, overlay_id, edits));

  std::string key = cache_key(preset_id, overlay_id, edits);
  // Held across the engine calls, so threads sharing an instance wait and then find the recipe
  // ready.
  std::lock_guard<std::mutex> hold(cache->mutex);
  if (key == cache->key && !cache->recipe.empty()) return cache->recipe;

  if (char* recipe = build_recipe(engine, preset_id, overlay_id, edits)) {
    cache->recipe = take(engine, recipe);
    cache->key = std::move(key);
    return cache->recipe;
  }
  // The engine clears its last error on every call: use the message before the retry.
  const char* reason = engine.last_error();
  logLine("ПРАВКИ ОТВЕРГНУТЫ: %s | правки: %s", reason != nullptr ? reason : "без причины",
           edits.c_str());
  if (char* plain = engine.from_preset(preset_id.c_str(), nullptr)) {
    cache->recipe = take(engine, plain);
    cache->key = std::move(key);
  }
  // If both attempts failed, the earlier recipe and its key are unchanged, so the next call with
  // these parameters asks again.
  return cache->recipe;
}

}  // namespace obvara
