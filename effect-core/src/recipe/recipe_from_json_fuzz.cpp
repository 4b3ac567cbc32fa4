// Feeds arbitrary bytes to the recipe reader: it must return a recipe or an error, never
// crash, leak or hang. A successful read is checked for the version it promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kinoro/recipe/recipe.h"

namespace kinoro {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  recipe::Recipe r;
  recipe::RecipeError e;
  if (recipe::Recipe::from_json(text, r, e)) {
    if (r.schemaVersion != recipe::Recipe::kSchemaVersion) std::abort();
    // Exercise the computations on whatever was read.
    if (r.timeWindow) {
      const float s = r.timeWindow->envelope(0.5f);
      if (!(s >= 0.0f && s <= 1.0f)) std::abort();
    }
    if (r.sourceFormat) {
      const auto [w, h] = r.sourceFormat->grid();
      if (w < 16 || h < 16) std::abort();
    }
    for (const auto& m : r.modules) (void)m.effective_amount();
    (void)r.has_solo();
  } else if (e.display().empty()) {
    std::abort();
  }
  return 0;
}

}  // namespace kinoro
