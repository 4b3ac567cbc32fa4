#include "steps.h"

#include <optional>
#include <variant>
#include <vector>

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

// Likewise one overload per module type: the film and the VHS hand their rows on as they
// finish them.
bool run_module_then(ImageBuf& image, const recipe::Module& module, const ModuleCall& call,
                     const RowBands& then) {
  return std::visit(
      Overloads{
          [](const camcorder::CamcorderParams&) { return false; },
          [&](const film::FilmParams& p) {
            const spare::KeptScope planes;
            film::apply(image, p, call, then);
            return true;
          },
          [&](const vhs::VhsParams& p) {
            const spare::KeptScope planes;
            return vhs::apply(image, p, call, then);
          },
          [](const noise::NoiseLayer&) { return false; },
          [](const glitch::GlitchParams&) { return false; },
          [](const finish::FinishParams&) { return false; },
          [](const overlay::OverlayParams&) { return false; },
      },
      module.params);
}

// Likewise one overload per module type.
std::optional<BandStep> band_step(const recipe::Module& module, const ModuleCall& call,
                                  std::size_t width, std::size_t height) {
  using Band = std::optional<BandStep>;
  return std::visit(
      Overloads{
          [&](const camcorder::CamcorderParams&) { return Band(); },
          [&](const film::FilmParams&) { return Band(); },
          [&](const vhs::VhsParams&) { return Band(); },
          [&](const noise::NoiseLayer& p) {
            return Band(BandStep(grain::rows_of(p, call, width, height)));
          },
          [&](const glitch::GlitchParams&) { return Band(); },
          [&](const finish::FinishParams& p) {
            return Band(BandStep(finish::rows_of(p, call, width, height)));
          },
          [&](const overlay::OverlayParams& p) {
            return Band(BandStep(overlay::plan(p, call, width, height)));
          },
      },
      module.params);
}

void run_band(const std::vector<BandStep>& steps, float* rows, std::size_t width,
              std::size_t y0, std::size_t y1) {
  const std::size_t row_len = width * 4;
  for (const BandStep& step : steps) {
    std::visit(Overloads{
                   [&](const overlay::Drawing& drawing) { drawing.draw(rows, y0, y1); },
                   [&](const std::optional<grain::Rows>& grain) {
                     if (grain) grain->run(rows, y0, y1);
                   },
                   [&](const std::optional<finish::FinishDerived>& finish) {
                     if (!finish) return;
                     for (std::size_t y = y0; y < y1; ++y) {
                       finish::finish_row(rows + (y - y0) * row_len, width, y, *finish);
                     }
                   },
               },
               step);
  }
}

}  // namespace kinoro::pipeline
