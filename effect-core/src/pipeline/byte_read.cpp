#include "byte_read.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kinoro/tone/basic_tone.h"
#include "steps.h"

namespace kinoro::pipeline {
namespace {

// The bits of every value of a tone: tones with the same bits tone alike.
using ToneBits = std::array<std::uint32_t, 7>;
ToneBits tone_bits(const tone::BasicTone& tone) {
  ToneBits bits{};
  std::size_t n = 0;
  tone::BasicTone::fields(tone, [&](std::string_view, const float& v) {
    bits.at(n++) = std::bit_cast<std::uint32_t>(v);
  });
  return bits;
}

// The tone's reader (with the table of its first steps) for the last tone read on this
// thread, kept with the tone's values for the frames after it: a stream of frames keeps
// its tone. Shared, so that a render still reading through it keeps it.
std::shared_ptr<const tone::TonedRows> kept_toned_rows(const tone::BasicTone& tone) {
  thread_local ToneBits kept_bits{};
  thread_local std::shared_ptr<const tone::TonedRows> kept;
  const ToneBits bits = tone_bits(tone);
  if (kept == nullptr || kept_bits != bits) {
    kept = nullptr;
    kept = std::make_shared<const tone::TonedRows>(tone);
    kept_bits = bits;
  }
  return kept;
}

}  // namespace

std::optional<ByteSteps> byte_steps(const Plan& plan) {
  if (!plan.events.empty() || plan.base_passes_through() || plan.reference) return std::nullopt;
  const std::optional<Fill> fill = fill_of(*plan.recipe);
  ByteSteps steps;
  steps.same = !fill;
  // The tone is the plan's first step.
  if (plan.steps.front().read == ByteRead::tone) {
    // The rest of the tone follows its first steps, so no fill can join them.
    if (fill) return std::nullopt;
    const float* first = kept_toned_rows(plan.recipe->basicTone)->first_table();
    std::copy(first, first + 256, std::begin(steps.rgb[0]));
    steps.tone_rest = true;
    return steps;
  }
  for (int b = 0; b < 256; ++b) {
    const float toned = tone::neutral_of_byte(static_cast<std::uint8_t>(b));
    for (int c = 0; c < 3; ++c) steps.rgb[c][b] = fill ? fill->mix(toned, fill->color[c]) : toned;
  }
  // A grey fill leaves the three tables alike to the bit.
  steps.same = steps.same || (std::memcmp(steps.rgb[0], steps.rgb[1], sizeof steps.rgb[0]) == 0 &&
                              std::memcmp(steps.rgb[1], steps.rgb[2], sizeof steps.rgb[0]) == 0);
  return steps;
}

ByteStepsRows::ByteStepsRows(const ByteSteps& steps, const recipe::Recipe& recipe)
    : tables_(steps.tables()) {
  if (steps.tone_rest) toned_ = kept_toned_rows(recipe.basicTone);
}

ImageBuf::RowReader ByteStepsRows::reader() const {
  return toned_ ? toned_->reader() : ImageBuf::RowReader{ImageBuf::read_row_through, &tables_};
}

ImageResult<ImageBuf> read_through_byte_steps(std::size_t width, std::size_t height,
                                              std::size_t stride,
                                              std::span<const std::uint8_t> bytes, bool bgra,
                                              const ByteSteps& steps,
                                              const recipe::Recipe& recipe) {
  const ByteStepsRows rows(steps, recipe);
  if (const std::optional<SourceGrid> grid = source_grid_of(recipe)) {
    return ImageBuf::from_packed8_resampled_through(width, height, stride, bytes, bgra, {},
                                                    rows.reader(), grid->width, grid->height,
                                                    grid->amount);
  }
  return ImageBuf::from_packed8(width, height, stride, bytes, bgra, {}, rows.reader());
}

}  // namespace kinoro::pipeline
