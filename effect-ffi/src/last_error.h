#pragma once
// The calling thread's last-error slot and the checks every export shares.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kinoro::ffi {

// Empties the calling thread's slot (entry of every clearing export).
void clear_error() noexcept;
// Stores a message, replacing any text there; a message holding a NUL byte is stored as
// "ошибка", since it could not be read back whole.
void set_error(std::string_view message) noexcept;
// The slot's text, or nullptr when empty. Stays valid until the slot changes.
const char* last_error() noexcept;

// Checks a text argument: NULL fails with "<label>: передан NULL", bytes that are not
// UTF-8 with "<label>: строка не в UTF-8". On failure the message is stored and nullopt
// returned.
std::optional<std::string_view> check_text(const char* text, std::string_view label);

// Messages for faults that have no code of their own.
inline constexpr std::string_view kOutOfMemory = "недостаточно памяти";
inline constexpr std::string_view kInternalFault = "внутренняя ошибка";

}  // namespace kinoro::ffi
