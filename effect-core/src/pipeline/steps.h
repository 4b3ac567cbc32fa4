#pragma once
// The pipeline's own steps, one by one: which modules run, the fill, the source format,
// one module's entry (on the whole frame, or on bands of rows) and the master blend. Only
// the render (pipeline.cpp), its tests and the benches that time single steps use them.

#include <optional>
#include <variant>
#include <vector>

#include "kinoro/finish/finish.h"
#include "kinoro/grain/grain.h"
#include "kinoro/image/image_buf.h"
#include "kinoro/image/module_call.h"
#include "kinoro/image/row_sink.h"
#include "kinoro/overlay/overlay.h"
#include "kinoro/recipe/recipe.h"

namespace kinoro::pipeline {

// A module that runs, with its strength in (1e-6, 2].
struct ActiveModule {
  const recipe::Module* module;
  float amount;
};

// The running stage of a module: camcorder 0, film and burned-in overlay 1, VHS 2,
// grain 3, glitch 4, finish 5, an overlay drawn over everything 6.
int stage_of(const recipe::Module& module);

// The modules that run, in stage order (recipe order within a stage): every enabled
// module, or only the enabled solo ones when any enabled module is solo; amounts are
// limited to 0..2 and modules at or below 1e-6 are dropped. The pointers refer into
// `recipe`.
std::vector<ActiveModule> active_modules(const recipe::Recipe& recipe);

// Whether the fill step and the source-format step change anything.
bool fill_runs(const recipe::Recipe& recipe);
bool source_format_runs(const recipe::Recipe& recipe);
// The fill step: each of R, G and B moves toward the colour's channel c by the amount
// (at most 1), d + amount × (c − d); alpha stays.
struct Fill {
  float amount;
  float color[3];
  template <class T>
  T mix(T d, T c) const {
    return d + amount * (c - d);
  }
};
// The recipe's fill when it runs.
std::optional<Fill> fill_of(const recipe::Recipe& recipe);
// The fill step alone, in place.
void apply_fill(ImageBuf& image, const recipe::Recipe& recipe);
// The grid the source-format step resamples through and its amount (at most 1), as
// ImageBuf::resample_through_by takes them.
struct SourceGrid {
  std::size_t width, height;
  float amount;
};
// The recipe's grid when the step runs.
std::optional<SourceGrid> source_grid_of(const recipe::Recipe& recipe);
// The source-format step alone, in place.
void apply_source_format(ImageBuf& image, const recipe::Recipe& recipe);
// One module's entry on the working frame (Encoded), in place.
void run_module(ImageBuf& image, const recipe::Module& module, const ModuleCall& call);
// One module's entry followed by `then` on every band of the frame, for a module that can
// hand its finished rows on before it is done with the frame (the film's blur stream, the
// VHS's blocks of lines); false, with nothing run, for the others and where the module
// changes nothing.
bool run_module_then(ImageBuf& image, const recipe::Module& module, const ModuleCall& call,
                     const RowBands& then);
// A module that works on rows alone, in the form it is given a band of rows in: an
// overlay drawn over the band, a grain or a finish given row by row (or nothing, where it
// changes nothing).
using BandStep = std::variant<overlay::Drawing, std::optional<grain::Rows>,
                              std::optional<finish::FinishDerived>>;
// A module's band form on a width × height frame: what its entry does to the whole frame,
// done a band at a time. Empty for a module whose rows need more than their own band.
std::optional<BandStep> band_step(const recipe::Module& module, const ModuleCall& call,
                                  std::size_t width, std::size_t height);
// The steps in their order on rows y0..y1 − 1 of a frame `width` pixels wide, held one
// after another at `rows` (row y0 first).
void run_band(const std::vector<BandStep>& steps, float* rows, std::size_t width,
              std::size_t y0, std::size_t y1);
// Blends `work` toward its reference: R, G and B become ref + mix × (v − ref), where v is
// the effect's value (normal) or the blend of both clamped to 0..1; alpha stays work's.
void master_blend(ImageBuf& work, const ImageBuf& reference, float mix,
                  recipe::MasterBlend mode);

}  // namespace kinoro::pipeline
