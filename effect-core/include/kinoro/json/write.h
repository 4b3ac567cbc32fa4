#pragma once
// Writing JSON text: number and string forms, and a layout-aware writer.

#include <cstdint>
#include <string>
#include <string_view>

#include "kinoro/json/value.h"

namespace kinoro::json {

// The text of a 32-bit float: shortest digits that read back ("1.0", "0.08", "1e-45",
// "4294967300.0"). Infinities are written 1e+39 / -1e+39 (they read back as the same
// infinity); NaN is written null.
void append_f32(std::string& out, float x);
void append_u64(std::string& out, std::uint64_t u);
// A quoted, escaped JSON string; non-ASCII bytes are written as they are.
void append_string(std::string& out, std::string_view s);

// Streams one document into a text buffer, either pretty (two-space indent, one member
// per line, a space after each colon, no final line feed) or compact (no whitespace
// outside string values). Empty containers are "{}" and "[]" in both.
class Writer {
 public:
  enum class Layout { Pretty, Compact };
  explicit Writer(Layout layout = Layout::Pretty);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes an object key; the next value call supplies its value.
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void u64(std::uint64_t u);
  void f32(float x);
  void string(std::string_view s);
  // Any parsed value, its doubles in round-trip form.
  void value(const Value& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void member_prefix();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  Layout layout_;
  int depth_ = 0;
  bool first_member_ = true;  // the innermost open container has no member yet
  bool after_key_ = false;
};

// A parsed value as compact text, doubles written so that they parse back to the same
// bits (used when an edited document must be read again).
std::string to_compact_text(const Value& v);

}  // namespace kinoro::json
