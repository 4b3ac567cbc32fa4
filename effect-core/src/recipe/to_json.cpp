// The canonical pretty text of a recipe.

#include "kinoro/json/write.h"
#include "kinoro/recipe/recipe.h"
#include "writer_walk.h"

namespace kinoro::recipe {

std::string Recipe::to_json() const {
  json::Writer out(json::Writer::Layout::Pretty);
  write_detail::write_recipe(out, *this);
  return out.take();
}

}  // namespace kinoro::recipe
