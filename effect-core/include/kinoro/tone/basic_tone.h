#pragma once
// The recipe's basic tone correction, applied in linear light before every module.

namespace tone {

struct BasicTone {
  float exposure = 0.0f;
  float contrast = 0.0f;
  float highlights = 0.0f;
  float shadows = 0.0f;
  float whites = 0.0f;
  float blacks = 0.0f;
  float contrastPivot = 0.5f;

  bool operator==(const BasicTone&) const = default;
};

}  // namespace tone
