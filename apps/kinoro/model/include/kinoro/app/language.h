#pragma once
// The interface language. Every user-visible text exists in Russian and English; the
// place that builds a text reads L::current() at that moment and picks one of the two.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kinoro::app {

enum class Language : std::uint8_t { ru, en };

// Raw values "ru" and "en".
std::string_view rawValue(Language language);
// The language whose raw value is exactly `raw` (case-sensitive), or nothing.
std::optional<Language> languageFromRaw(std::string_view raw);

namespace L {
// The language in force for the whole process; Russian until the model sets another.
// Read from any thread; written only by the model on the main thread.
Language current();
void setCurrent(Language language);
}  // namespace L

}  // namespace kinoro::app
