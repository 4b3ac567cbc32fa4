#pragma once
// Parameters of the stream modules that the pipeline's tests share: each makes its module
// finish its rows in the way that hands bands on most often.

#include "kinoro/glitch/glitch_params.h"
#include "kinoro/vhs/vhs_params.h"

namespace kinoro::pipeline::stream_cases {

// A tape with bleed, noise, scanlines, the vertical chroma blend and dropouts that draw
// over bands already worked on.
inline vhs::VhsParams running_tape() {
  vhs::VhsParams tape;
  tape.macro.colorBleed = 0.6f;
  tape.macro.noise = 0.7f;
  tape.macro.dropouts = 1.0f;
  tape.macro.scanlines = 0.5f;
  tape.advanced.chromaVerticalBlend = true;
  return tape;
}

// A glitch whose last pass takes bands of one row (with the split's chunks).
inline glitch::GlitchParams glitch_of_rows() {
  glitch::GlitchParams rows;
  rows.macro.channelSplit = 0.6f;
  rows.macro.sliceDisplace = 0.5f;
  rows.macro.seek = 0.9f;
  rows.macro.strobe = 0.8f;
  rows.advanced.splitVertical = 0.7f;
  return rows;
}

// A glitch that hands on bands of compression blocks after the displaced blocks' pass.
inline glitch::GlitchParams glitch_of_blocks() {
  glitch::GlitchParams blocks;
  blocks.macro.blockDisplace = 0.7f;
  blocks.macro.compression = 0.8f;
  blocks.macro.tear = 0.5f;
  blocks.macro.echo = 0.6f;
  blocks.macro.pixelSort = 0.5f;
  blocks.advanced.compressionBlock = 6.0f;
  return blocks;
}

}  // namespace kinoro::pipeline::stream_cases
