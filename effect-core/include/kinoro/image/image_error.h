#pragma once
// The error of the image operations, and a value-or-error result for them.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace kinoro {

struct ImageError {
  enum class Kind : std::uint8_t { Io, Decode, Encode, Unsupported };

  Kind kind = Kind::Decode;
  std::string message;

  static ImageError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static ImageError decode(std::string m) { return {Kind::Decode, std::move(m)}; }
  static ImageError encode(std::string m) { return {Kind::Encode, std::move(m)}; }
  static ImageError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }

  // "io error: …", "decode error: …", "encode error: …" or "unsupported: …".
  std::string display() const;

  bool operator==(const ImageError&) const = default;
};

// Either a value or an ImageError.
template <class T>
class ImageResult {
 public:
  ImageResult(T value) : v_(std::move(value)) {}
  ImageResult(ImageError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const ImageError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ImageError> v_;
};

}  // namespace kinoro
