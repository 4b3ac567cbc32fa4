// The editing operations on a recipe's module list and seeds.

#include "kinoro/app/recipe.h"
#include "kinoro/app/text.h"

namespace kinoro::app {

// Returns a copy of the first module whose id matches exactly, so changing the result leaves the
// recipe as it was.
std::optional<Module> Recipe::module(std::string_view wanted) const {
  for (const Module& m : modules) {
    if (m.id() == wanted) return m;
  }
  return std::nullopt;
}

void Recipe::setModuleEnabled(std::string_view wanted, bool on) {
  for (Module& m : modules) {
    if (m.id() == wanted) {
      m.enabled = on;
      return;
    }
  }
}

std::size_t Recipe::insertionIndex(ModuleKind kind) const {
  switch (kind) {
    case ModuleKind::vhs:
    case ModuleKind::camcorder:
      return 0;
    case ModuleKind::grain:
      // Grain goes before the finishing stage so that the finish acts on it.
      for (std::size_t i = 0; i < modules.size(); ++i) {
        // The first finish decides: film, finish, overlay gives 1, and finish, finish gives 0.
        if (modules[i].kind() == ModuleKind::finish) return i;
      }
      return modules.size();
    default:
      return modules.size();
  }
}

void Recipe::applySeed(std::uint32_t s) {
  seed = s;
  audio.seed = s;
  for (Module& m : modules) {
    std::visit(
        [s](auto& params) {
          // Parameter sets without a seed member compile to nothing here; disabled modules are
          // reseeded like enabled ones.
          if constexpr (requires { params.seed; }) params.seed = s;
        },
        m.params);
  }
}

Recipe Recipe::asUserCopy(std::string_view newName) const {
  // Copying first carries over whatever is not reassigned below, the seed and the events among it.
  Recipe copy = *this;
  copy.id = "user-" + slug(newName);
  copy.name = std::string(newName);
  copy.category = "user";
  copy.author.clear();
  copy.readOnly = false;
  return copy;
}

}  // namespace kinoro::app
