// The recipe's own computations: time-window envelope, source-format grid, a module's
// effective amount, the solo test, first-entry access and the error's display text.

#include <cmath>
#include <variant>

#include "kinoro/common/numerics.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::recipe {

namespace {

float smoothstep01(float x) { return x * x * (3.0f - 2.0f * x); }

}  // namespace

float TimeWindow::envelope(float t) const {
  if (end <= start) return 0.0f;

  const float fi = num::max_num(fadeIn, 0.0f);
  const float e1 = start + fi;
  float a;
  if (e1 > start) {
    // Divide by the ramp as computed, which can differ from fi after rounding.
    const float u = num::clamp((t - start) / (e1 - start), 0.0f, 1.0f);
    a = smoothstep01(u);
  } else {
    a = t >= start ? 1.0f : 0.0f;
  }

  const float fo = num::max_num(fadeOut, 0.0f);
  const float s2 = end - fo;
  float b;
  if (end > s2) {
    const float v = num::clamp((t - s2) / (end - s2), 0.0f, 1.0f);
    b = smoothstep01(v);
  } else {
    b = t >= s2 ? 1.0f : 0.0f;
  }

  const float strength = num::clamp(a * (1.0f - b), 0.0f, 1.0f);
  // Infinite or NaN bounds, fades or times make the ramps NaN; the picture must never
  // see NaN, so such a window does nothing.
  return std::isnan(strength) ? 0.0f : strength;
}

std::pair<std::size_t, std::size_t> SourceFormat::grid() const {
  const float w = num::max_num(num::round_away(static_cast<float>(tvLines) * 4.0f / 3.0f), 16.0f);
  const std::size_t width = num::sat_cast<std::size_t>(w);
  const std::size_t height = lines > 16u ? lines : 16u;
  return {width, height};
}

float Module::effective_amount() const {
  if (!enabled) return 0.0f;
  float x = amount;
  if (x < 0.0f) x = 0.0f;
  if (x > 2.0f) x = 2.0f;
  return x;
}

std::string RecipeError::display() const {
  const char* prefix =
      kind == SchemaVersion ? "версия схемы: " : "не удалось разобрать пресет: ";
  return prefix + message;
}

bool Recipe::has_solo() const {
  for (const auto& m : modules) {
    if (m.solo && m.enabled) return true;
  }
  return false;
}

namespace {

template <class P>
P* first_params(std::vector<Module>& modules) {
  for (auto& m : modules) {
    if (auto* p = std::get_if<P>(&m.params)) return p;
  }
  return nullptr;
}

}  // namespace

vhs::VhsParams* Recipe::vhs_mut() { return first_params<vhs::VhsParams>(modules); }
camcorder::CamcorderParams* Recipe::camcorder_mut() {
  return first_params<camcorder::CamcorderParams>(modules);
}
noise::NoiseLayer* Recipe::grain_mut() { return first_params<noise::NoiseLayer>(modules); }

}  // namespace kinoro::recipe
