#pragma once
// The bits of every value of a tone: tones with the same bits tone alike, and a kept
// table or reader is used again only for the same bits.

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "kinoro/tone/basic_tone.h"

namespace kinoro::pipeline {

using ToneBits = std::array<std::uint32_t, 7>;
inline ToneBits tone_bits(const tone::BasicTone& tone) {
  ToneBits bits{};
  std::size_t n = 0;
  tone::BasicTone::fields(tone, [&](std::string_view, const float& v) {
    bits.at(n++) = std::bit_cast<std::uint32_t>(v);
  });
  return bits;
}

}  // namespace kinoro::pipeline
