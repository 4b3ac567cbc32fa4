#include <variant>

#include "kinoro/camcorder/camcorder.h"
#include "kinoro/common/spare_pool.h"
#include "kinoro/film/film.h"
#include "kinoro/finish/finish.h"
#include "kinoro/glitch/glitch.h"
#include "kinoro/grain/grain.h"
#include "kinoro/overlay/overlay.h"
#include "kinoro/vhs/vhs.h"
#include "steps.h"

namespace kinoro::pipeline {
namespace {

// Every module's entry and form, each chosen by the type of its parameters.
using camcorder::apply, camcorder::form_of;
using film::apply, film::form_of;
using vhs::apply, vhs::form_of;
using grain::apply, grain::form_of;
using glitch::apply, glitch::form_of;
using finish::apply, finish::form_of;
using overlay::apply, overlay::form_of;

}  // namespace

// One visit for every module type and no catch-all: a module type without its own apply
// and form_of does not compile.
ModuleStep module_step(const recipe::Module& module, const ModuleCall& call, std::size_t width,
                       std::size_t height) {
  return std::visit(
      [&](const auto& params) {
        return ModuleStep{form_of(params, call, width, height), [&params, call](ImageBuf& image) {
                            // The planes the module keeps while it runs go back to the
                            // process's pool when it is done, for the next module or render
                            // on any thread.
                            const spare::KeptScope planes;
                            apply(image, params, call);
                          }};
      },
      module.params);
}

}  // namespace kinoro::pipeline
