// What the module cards share: option lists in the current language.

#include "kinoro/inspector/module_cards.h"

namespace kinoro::inspector {

std::vector<Option> options(std::span<const Choice> choices) {
  std::vector<Option> out;
  out.reserve(choices.size());
  for (const Choice& c : choices) out.push_back({c.value, c.title.text()});
  return out;
}

}  // namespace kinoro::inspector
