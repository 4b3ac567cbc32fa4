#include "kinoro/app/language.h"

#include <atomic>

namespace kinoro::app {

namespace {
// One byte with relaxed loads and stores: a reader around a switch sees the old or the
// new language, and nothing has to be ordered with the write.
std::atomic<Language> g_current{Language::ru};
}  // namespace

std::string_view rawValue(Language language) {
  return language == Language::en ? "en" : "ru";
}

std::optional<Language> languageFromRaw(std::string_view raw) {
  if (raw == "ru") return Language::ru;
  if (raw == "en") return Language::en;
  return std::nullopt;
}

namespace L {
Language current() { return g_current.load(std::memory_order_relaxed); }
void setCurrent(Language language) { g_current.store(language, std::memory_order_relaxed); }
}  // namespace L

}  // namespace kinoro::app
