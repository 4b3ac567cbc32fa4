// Display texts of the image error.

#include "kinoro/image/image_error.h"

namespace kinoro {

std::string ImageError::display() const {
  switch (kind) {
    case Kind::Io:
      return "io error: " + message;
    case Kind::Decode:
      return "decode error: " + message;
    case Kind::Encode:
      return "encode error: " + message;
    case Kind::Unsupported:
      return "unsupported: " + message;
  }
  // Reached only when kind holds a value outside the four cases above, such as a cast integer; the
  // message then stands without a prefix.
  return message;
}

}  // namespace kinoro
