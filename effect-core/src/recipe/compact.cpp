// The compact recipe list: the canonical recipe objects without any layout whitespace.

#include "kinoro/json/write.h"
#include "kinoro/recipe/writer.h"
#include "writer_walk.h"

namespace kinoro::recipe {

std::string recipes_to_compact_json(std::span<const Recipe> recipes) {
  json::Writer out(json::Writer::Layout::Compact);
  out.begin_array();
  for (const Recipe& r : recipes) write_detail::write_recipe(out, r);
  out.end_array();
  return out.take();
}

}  // namespace kinoro::recipe
