#pragma once
// Applying the recipe's basic tone correction to a linear-light frame.

#include "kinoro/image/image_buf.h"
#include "kinoro/tone/basic_tone.h"

namespace tone {

// True when every slider except the pivot is at rest (magnitude below 1e-6); the
// picture is then left exactly as it is.
bool is_identity(const BasicTone& tone);

// Exposure, contrast, highlights and shadows, whites and blacks on a Linear image, in
// place; only R, G and B change. Runs in chunks on the worker pool.
void apply_basic_tone(ImageBuf& image, const BasicTone& tone);

// The same results as to_space(Linear), apply_basic_tone and to_space(Encoded) in turn,
// in one pass over the picture; the image may arrive in either space and leaves
// Encoded.
void apply_basic_tone_encoded(ImageBuf& image, const BasicTone& tone);

}  // namespace tone
