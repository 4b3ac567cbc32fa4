#pragma once
// The interface language. Every user-visible text exists in Russian and English; the
// place that builds a text reads L::current() at that moment and picks one of the two.
// A text built earlier keeps the language it was built in.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kinoro::app {

enum class Language : std::uint8_t { ru, en };

// Every language in the order the language switch offers them.
inline constexpr std::array<Language, 2> allLanguages = {Language::ru, Language::en};

// Raw values "ru" and "en".
std::string_view rawValue(Language language);
// The language whose raw value is exactly `raw` (case-sensitive), or nothing.
std::optional<Language> languageFromRaw(std::string_view raw);

namespace L {
// The language in force for the whole process; Russian until the model sets another.
// Read from any thread; written only by the model on the main thread.
Language current();
void setCurrent(Language language);

// The English text when the current language is English, the Russian one otherwise.
// Works for any text type (const char*, QString, std::string).
template <class Text>
Text text(Text ru, Text en) {
  return current() == Language::en ? en : ru;
}
inline const char* text(const char* ru, const char* en) {
  return current() == Language::en ? en : ru;
}
}  // namespace L

}  // namespace kinoro::app

// A language hashes as its raw value text.
template <>
struct std::hash<kinoro::app::Language> {
  std::size_t operator()(kinoro::app::Language language) const noexcept {
    return std::hash<std::string_view>{}(kinoro::app::rawValue(language));
  }
};
