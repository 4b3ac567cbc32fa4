// Feeds arbitrary bytes to the recipe reader and, when they read, checks every writer:
// the pretty text reads back to the same recipe and writes again byte for byte; the
// compact list holds the same text without layout; the JSON value printed and read back
// gives the same recipe. The neutrality tests run on whatever was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/json/write.h"
#include "kinoro/recipe/neutral.h"
#include "kinoro/recipe/recipe.h"
#include "kinoro/recipe/writer.h"
#include "squeeze_text.h"

namespace kinoro {

namespace {

using recipe::testing::squeeze;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  recipe::Recipe r;
  recipe::RecipeError e;
  if (!recipe::Recipe::from_json(text, r, e)) return 0;

  const std::string once = r.to_json();
  check(once.find('\0') == std::string::npos);
  recipe::Recipe back;
  check(recipe::Recipe::from_json(once, back, e));
  check(back == r);
  check(back.to_json() == once);

  const std::string list = recipe::recipes_to_compact_json(std::span<const recipe::Recipe>(&r, 1));
  check(list == "[" + squeeze(once) + "]");

  recipe::Recipe from_value;
  check(recipe::Recipe::from_json(json::to_compact_text(r.to_value()), from_value, e));
  check(from_value.to_json() == once);

  const bool base = r.is_base_neutral();
  check(!r.is_neutral() || base);
  for (const recipe::Module& m : r.modules) (void)recipe::is_neutral(m.params);
  return 0;
}

}  // namespace kinoro
