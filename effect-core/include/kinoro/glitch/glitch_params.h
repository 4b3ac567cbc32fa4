/*
 * Describes the glitch module's settings as data: a block of plain floats, a block of optional
 * floats and a seed, joined in one outer struct. Each struct exposes its members through a static
 * fields template that calls the given callable once per member, in declaration order, with a name
 * and a reference. The outer walk stops at its direct members, leaving the callable to enter the
 * inner blocks. Values are stored as given, with no range check at this level.
 */
#pragma once
// Parameters of the glitch module: macro sliders, optional advanced overrides (unset =
// derived from the macros on every render) and seed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kinoro/recipe/fields.h"

namespace kinoro::glitch {

struct GlitchMacros {
  static constexpr std::string_view kStructName = "GlitchMacros";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  // Zero is the starting value of every slider, so a default block equals one whose sliders were
  // all set to 0.
  float channelSplit = 0.0f;
  float sliceDisplace = 0.0f;
  float blockDisplace = 0.0f;
  float tear = 0.0f;
  float pixelSort = 0.0f;
  float posterize = 0.0f;
  float compression = 0.0f;
  float echo = 0.0f;
  float strobe = 0.0f;
  float seek = 0.0f;

  // The names are string literals written apart from the members, so renaming a member leaves its
  // name here unchanged, and the two must be kept in step by hand.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("channelSplit", r.channelSplit);
    f("sliceDisplace", r.sliceDisplace);
    f("blockDisplace", r.blockDisplace);
    f("tear", r.tear);
    f("pixelSort", r.pixelSort);
    f("posterize", r.posterize);
    f("compression", r.compression);
    f("echo", r.echo);
    f("strobe", r.strobe);
    f("seek", r.seek);
  }

  bool operator==(const GlitchMacros&) const = default;
};

// Every value optional: unset means derived from the macros. Counts such as
// sliceCount are numbers here, not integers.
struct GlitchAdvanced {
  static constexpr std::string_view kStructName = "GlitchAdvanced";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  std::optional<float> splitAmount;
  std::optional<float> splitVertical;
  // A fraction such as 2.5 is held as it stands; nothing in this struct rounds it.
  std::optional<float> sliceCount;
  std::optional<float> sliceHeight;
  std::optional<float> sliceShift;
  std::optional<float> blockCount;
  std::optional<float> blockSize;
  std::optional<float> blockShift;
  std::optional<float> tearShift;
  std::optional<float> sortThreshold;
  std::optional<float> sortLength;
  std::optional<float> posterizeLevels;
  std::optional<float> compressionBlock;
  std::optional<float> compressionStrength;
  std::optional<float> echoOffset;
  // This pair has no macro of a matching name, and nothing here keeps the low end below the high
  // end.
  std::optional<float> lumaMaskLow;
  std::optional<float> lumaMaskHigh;
  std::optional<float> strobeHz;
  std::optional<float> strobeRandom;
  std::optional<float> strobeDuty;
  std::optional<float> seekBands;
  std::optional<float> seekHeight;
  std::optional<float> seekSpeed;
  std::optional<float> seekShift;
  std::optional<float> seekRainbow;

  // The callable receives the optional itself, not the float inside, so it can see that a value is
  // unset, and through a mutable object it can set or reset it.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("splitAmount", r.splitAmount);
    f("splitVertical", r.splitVertical);
    f("sliceCount", r.sliceCount);
    f("sliceHeight", r.sliceHeight);
    f("sliceShift", r.sliceShift);
    f("blockCount", r.blockCount);
    f("blockSize", r.blockSize);
    f("blockShift", r.blockShift);
    f("tearShift", r.tearShift);
    f("sortThreshold", r.sortThreshold);
    f("sortLength", r.sortLength);
    f("posterizeLevels", r.posterizeLevels);
    f("compressionBlock", r.compressionBlock);
    f("compressionStrength", r.compressionStrength);
    f("echoOffset", r.echoOffset);
    f("lumaMaskLow", r.lumaMaskLow);
    f("lumaMaskHigh", r.lumaMaskHigh);
    f("strobeHz", r.strobeHz);
    f("strobeRandom", r.strobeRandom);
    f("strobeDuty", r.strobeDuty);
    f("seekBands", r.seekBands);
    f("seekHeight", r.seekHeight);
    f("seekSpeed", r.seekSpeed);
    f("seekShift", r.seekShift);
    f("seekRainbow", r.seekRainbow);
  }

  // Equality is by stored state: an override set to the very number the macros would give still
  // differs from an unset one.
  bool operator==(const GlitchAdvanced&) const = default;
};

struct GlitchParams {
  static constexpr std::string_view kStructName = "GlitchParams";
  static constexpr recipe::fields::Form kForm = recipe::fields::Form::Module;

  GlitchMacros macro;
  GlitchAdvanced advanced;
  // Frames rebuild earlier glitches from the seed and the frame index, so it has to stay constant
  // over a run of frames for a glitch to carry on from one to the next.
  std::uint32_t seed = 4041;

  // The seed goes through as a 32-bit unsigned integer, not a float, which could not hold every
  // value above 2^24 exactly.
  template <class R, class F>
  static void fields(R& r, F&& f) {
    f("macro", r.macro);
    f("advanced", r.advanced);
    f("seed", r.seed);
  }

  // True when the parameters would leave a picture unchanged at any amount.
  bool is_neutral() const;

  // Being defaulted, it takes in new members by itself, unlike the hand-written walk above.
  bool operator==(const GlitchParams&) const = default;
};

}  // namespace kinoro::glitch
