// Any text either fails to read as a recipe or reads into one that writes out and reads
// back as the same recipe.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kinoro/app/recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kinoro::app::CodingError;
  using kinoro::app::Recipe;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Recipe recipe;
  CodingError error;
  if (Recipe::fromJson(text, recipe, error)) {
    const std::string written = recipe.json();
    if (written == "{}") std::abort();  // a recipe that read must write
    Recipe back;
    if (!Recipe::fromJson(written, back, error) || !(back == recipe)) std::abort();
    if (back.json() != written) std::abort();
  }
  std::vector<Recipe> list;
  (void)Recipe::listFromJson(text, list, error);
  return 0;
}
