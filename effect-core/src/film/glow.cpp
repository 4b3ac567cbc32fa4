// The glows' planning and the highlights they blur, and what follows a blur's last pass.

#include "film_stages.h"
#include "glow_rows.h"
#include "kinoro/common/detail/lanes.h"
#include "kinoro/common/numerics.h"

namespace kinoro::film {

// Both `row` and `out` are indexed from column 0 of the row, so ranges x0 to x1 (exclusive) of one
// row fill separate parts of `out`.
void take_highlights(const float* row, float* out, std::size_t x0, std::size_t x1,
                     float threshold) {
  lanes::by_path([&](auto w) __attribute__((always_inline)) {
    lanes::for_pixel_channels<typename decltype(w)::type>(
        row + x0 * 4, x1 - x0, [&](std::size_t x, auto r, auto g, auto b) __attribute__((always_inline)) {
          lanes::store(out + x0 + x, highlight(r, g, b, threshold));
        });
  });
}

void RowFollowUp::operator()(float* row, std::size_t y, std::size_t x0, std::size_t x1) const {
  // Damage takes precedence: when it is set, no highlights are taken; with neither set, the row
  // stays as it is.
  if (damage != nullptr) {
    damage->run(row, y, x0, x1);
  } else if (highlights != nullptr) {
    take_highlights(row, highlights->row(0, y), x0, x1, threshold);
  }
}

// Fills `glows` from the front, halation before bloom, and returns how many are set; entries past
// that are not written.
int plan_glows(const FilmFrame& fr, Glow (&glows)[2]) {
  const FilmResolved& r = fr.r;
  int count = 0;
  if (fr.halation) {
    // Limiting warmth keeps the green weight within 0.55..1 and the blue within 0.22..1; a warmth
    // of 0.5 gives 0.775 and 0.61.
    const float warmth = num::clamp(r.halationWarmth, 0.0f, 1.0f);
    glows[count++] = Glow{r.halationThreshold, fr.halationRadius, (fr.a * r.halation) * 1.8f,
                          1.0f - 0.45f * warmth, 1.0f - 0.78f * warmth};
  }
  if (fr.bloom) {
    glows[count++] = Glow{r.bloomThreshold, fr.bloomRadius, (fr.a * r.bloom) * 1.5f, 1.0f, 1.0f};
  }
  return count;
}
}  // namespace kinoro::film
