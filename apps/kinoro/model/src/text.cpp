#include "kinoro/app/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace kinoro::app {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

}  // namespace

bool isUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
      if (lead == 0xE0) lo = 0xA0;  // no overlong forms
      if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two different ASCII texts are never equivalent; any other pair is compared in
  // canonical decomposition (even one ASCII letter has equivalents, K and U+212A).
  if (isAscii(a) && isAscii(b)) return false;
  if (!isUtf8(a) || !isUtf8(b)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  const icu::UnicodeString da = nfd->normalize(fromUtf8(a), status);
  const icu::UnicodeString db = nfd->normalize(fromUtf8(b), status);
  if (U_FAILURE(status)) return false;
  return da == db;
}

std::string slug(std::string_view name) {
  icu::UnicodeString text = fromUtf8(name);
  // The root locale gives the language-independent default mapping (final sigma
  // included); a Turkish or Lithuanian user locale must not change an identifier.
  text.toLower(icu::Locale::getRoot());
  text.findAndReplace(icu::UnicodeString(u' '), icu::UnicodeString(u'-'));

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString kept;
  if (U_FAILURE(status) || !clusters) return {};
  clusters->setText(text);
  std::int32_t start = clusters->first();
  for (std::int32_t end = clusters->next(); end != icu::BreakIterator::DONE;
       start = end, end = clusters->next()) {
    const UChar32 first = text.char32At(start);
    const bool letter = u_hasBinaryProperty(first, UCHAR_ALPHABETIC) != 0;
    const bool number = u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    const bool dash = end - start == 1 && text.charAt(start) == u'-';
    if (letter || number || dash) kept.append(text, start, end - start);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

}  // namespace kinoro::app
