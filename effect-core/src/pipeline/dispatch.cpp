#include "steps.h"

#include <variant>

#include "kinoro/camcorder/camcorder.h"
#include "kinoro/film/film.h"
#include "kinoro/finish/finish.h"
#include "kinoro/glitch/glitch.h"
#include "kinoro/grain/grain.h"
#include "kinoro/overlay/overlay.h"
#include "kinoro/vhs/vhs.h"

namespace kinoro::pipeline {
namespace {

template <class... F>
struct Overloads : F... {
  using F::operator()...;
};
template <class... F>
Overloads(F...) -> Overloads<F...>;

}  // namespace

// One overload per module type and no catch-all: a module type without an entry here
// does not compile.
void run_module(ImageBuf& image, const recipe::Module& module, const ModuleCall& call) {
  // The planes the module keeps while it runs go back to the process's pool when it is
  // done, for the next module or render on any thread.
  const spare::KeptScope planes;
  std::visit(
      Overloads{
          [&](const camcorder::CamcorderParams& p) { camcorder::apply(image, p, call); },
          [&](const film::FilmParams& p) { film::apply(image, p, call); },
          [&](const vhs::VhsParams& p) { vhs::apply(image, p, call); },
          [&](const noise::NoiseLayer& p) { grain::apply(image, p, call); },
          [&](const glitch::GlitchParams& p) { glitch::apply(image, p, call); },
          [&](const finish::FinishParams& p) { finish::apply(image, p, call); },
          [&](const overlay::OverlayParams& p) { overlay::apply(image, p, call); },
      },
      module.params);
}

}  // namespace kinoro::pipeline
