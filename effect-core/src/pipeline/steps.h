#pragma once
// The pipeline's own steps, one by one: which modules run, the fill, the source format,
// one module's step (its form and its entry) and the master blend. Only
// the render (pipeline.cpp), its tests and the benches that time single steps use them.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "kinoro/image/image_buf.h"
#include "kinoro/pipeline/module_form.h"
#include "kinoro/pipeline/module_call.h"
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
// A module at one call on a frame of a given size: the form it declares, with its work
// in that form, and its entry on the whole working frame (Encoded, in place).
struct ModuleStep {
  ModuleForm form;
  std::function<void(ImageBuf& image)> whole;
};
// The module's step at `call` on a width × height frame.
ModuleStep module_step(const recipe::Module& module, const ModuleCall& call, std::size_t width,
                       std::size_t height);
// Blends `work` toward its reference: R, G and B become ref + mix × (v − ref), where v is
// the effect's value (normal) or the blend of both clamped to 0..1; alpha stays work's.
void master_blend(ImageBuf& work, const ImageBuf& reference, float mix,
                  recipe::MasterBlend mode);

}  // namespace kinoro::pipeline
