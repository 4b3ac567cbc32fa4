#include "last_error.h"

#include <string>

#include "utf8.h"

namespace kinoro::ffi {
namespace {

// One slot per thread; its text is freed when the thread ends.
struct Slot {
  std::string text;
  bool set = false;
};

Slot& slot() noexcept {
  thread_local Slot s;
  return s;
}

}  // namespace

void clear_error() noexcept { slot().set = false; }

void set_error(std::string_view message) noexcept {
  Slot& s = slot();
  if (message.find('\0') != std::string_view::npos) message = "ошибка";
  try {
    s.text.assign(message);
  } catch (...) {
    // Short enough for the string's inline storage, so this cannot allocate.
    s.text.assign("ошибка");
  }
  s.set = true;
}

const char* last_error() noexcept {
  const Slot& s = slot();
  return s.set ? s.text.c_str() : nullptr;
}

std::optional<std::string_view> check_text(const char* text, std::string_view label) {
  if (text == nullptr) {
    set_error(std::string(label) + ": передан NULL");
    return std::nullopt;
  }
  std::string_view view(text);
  if (!is_utf8(view)) {
    set_error(std::string(label) + ": строка не в UTF-8");
    return std::nullopt;
  }
  return view;
}

}  // namespace kinoro::ffi
