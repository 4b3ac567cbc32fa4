// The per-pixel steps of the pipeline: fill, source format and master blend.

#include <cassert>

#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"
#include "kinoro/common/pool.h"
#include "kinoro/pipeline/pipeline.h"
#include "kinoro/recipe/fields.h"
#include "steps.h"

namespace kinoro::pipeline {
namespace {

// Pixels per pool job for the cheap per-pixel steps.
constexpr std::size_t kPixelsPerJob = 4096;

template <class F>
void for_pixels(std::size_t pixels, F&& fn) {
  pool::parallel_for_chunks(pixels, kPixelsPerJob, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) fn(i * 4);
  });
}

}  // namespace

bool fill_runs(const recipe::Recipe& recipe) {
  return recipe.fill && !recipe.fill->is_neutral();
}

bool source_format_runs(const recipe::Recipe& recipe) {
  return recipe.sourceFormat && !recipe.sourceFormat->is_neutral();
}

std::optional<Fill> fill_of(const recipe::Recipe& recipe) {
  if (!fill_runs(recipe)) return std::nullopt;
  // Its numbers made finite as a module's are: a typed recipe may hold NaN or infinities;
  // and its colour bounded, as huge samples would overflow the steps after it.
  const recipe::Fill fill = recipe::fields::finite(*recipe.fill);
  const recipe::fields::Triple color = fill.color;
  using recipe::fields::bounded_colour;
  return Fill{num::min_num(fill.amount, 1.0f),
              {bounded_colour(color[0]), bounded_colour(color[1]), bounded_colour(color[2])}};
}

void apply_fill(ImageBuf& image, const recipe::Recipe& recipe) {
  const std::optional<Fill> fill = fill_of(recipe);
  if (!fill) return;
  const Fill step = *fill;
  float* d = image.data.data();
  pool::parallel_for_chunks(image.width * image.height, kPixelsPerJob, [&](std::size_t begin, std::size_t end) {
    lanes::by_path([&](auto w) __attribute__((always_inline)) {
      using V = typename decltype(w)::type;
      // The colour of each lane's channel (alpha's lanes are kept as they are).
      V colour{};
      if constexpr (lanes::kWidth<V> > 1) {
        for (std::size_t k = 0; k < lanes::kWidth<V>; ++k) colour[k] = step.color[k % 4 < 3 ? k % 4 : 0];
      }
      std::size_t i = begin * 4;
      if constexpr (lanes::kWidth<V> > 1) {
        for (; i + lanes::kWidth<V> <= end * 4; i += lanes::kWidth<V>) {
          const V v = lanes::load<V>(d + i);
          lanes::store(d + i, lanes::sel(lanes::alpha_lanes<V>(), v, step.mix(v, colour)));
        }
      }
      for (; i < end * 4; ++i) {
        if (i % 4 != 3) d[i] = step.mix(d[i], step.color[i % 4]);
      }
    });
  });
}

std::optional<SourceGrid> source_grid_of(const recipe::Recipe& recipe) {
  if (!source_format_runs(recipe)) return std::nullopt;
  const recipe::SourceFormat& sf = *recipe.sourceFormat;
  const auto [gw, gh] = sf.grid();
  return SourceGrid{gw, gh, num::min_num(sf.amount, 1.0f)};
}

void apply_source_format(ImageBuf& image, const recipe::Recipe& recipe) {
  const std::optional<SourceGrid> grid = source_grid_of(recipe);
  if (!grid || image.width == 0 || image.height == 0) return;
  image.resample_through_by(grid->width, grid->height, grid->amount);
}

namespace {

// The effect's value v of one channel for a blend mode: the effect itself (normal), or
// the blend of the reference a and the effect b, both limited to 0..1.
template <recipe::MasterBlend Mode>
float blended(float reference, float effect) {
  using recipe::MasterBlend;
  if constexpr (Mode == MasterBlend::Normal) {
    return effect;
  } else {
    const float a = num::clamp(reference, 0.0f, 1.0f);
    const float b = num::clamp(effect, 0.0f, 1.0f);
    if constexpr (Mode == MasterBlend::Screen) {
      return 1.0f - (1.0f - a) * (1.0f - b);
    } else if constexpr (Mode == MasterBlend::Add) {
      return num::min_num(a + b, 1.0f);
    } else if constexpr (Mode == MasterBlend::Multiply) {
      return a * b;
    } else {
      static_assert(Mode == MasterBlend::Lighten, "a blend mode without its rule");
      return num::max_num(a, b);
    }
  }
}

template <recipe::MasterBlend Mode>
void blend_pixels(float* e, const float* o, std::size_t n, float mix) {
  for_pixels(n, [&](std::size_t i) {
    for (int c = 0; c < 3; ++c) {
      e[i + c] = o[i + c] + mix * (blended<Mode>(o[i + c], e[i + c]) - o[i + c]);
    }
  });
}

}  // namespace

void master_blend(ImageBuf& work, const ImageBuf& reference, float mix,
                  recipe::MasterBlend mode) {
  assert(work.width == reference.width && work.height == reference.height);
  assert(work.data.size() == reference.data.size());
  const std::size_t n = work.width * work.height;
  float* e = work.data.data();
  const float* o = reference.data.data();
  using recipe::MasterBlend;
  // Every mode has its case and there is no default: a mode added without its rule is
  // reported by -Wswitch and by blended's assertion.
  switch (mode) {
    case MasterBlend::Normal: return blend_pixels<MasterBlend::Normal>(e, o, n, mix);
    case MasterBlend::Screen: return blend_pixels<MasterBlend::Screen>(e, o, n, mix);
    case MasterBlend::Add: return blend_pixels<MasterBlend::Add>(e, o, n, mix);
    case MasterBlend::Multiply: return blend_pixels<MasterBlend::Multiply>(e, o, n, mix);
    case MasterBlend::Lighten: return blend_pixels<MasterBlend::Lighten>(e, o, n, mix);
  }
}

}  // namespace kinoro::pipeline
