/*
 * Checks a name by decoding its UTF-8 with ICU, one code point at a time, and stops at the first
 * that is not allowed.
 */
#include "bridge/name_text.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quillo {
namespace {

bool is_allowed_ascii(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

// The Alphabetic property does not cover digits, so numbers are recognized by their general
// category: the Arabic digit U+0663 passes as a decimal digit and "²" as an other number.
bool is_unicode_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_name_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // The macro itself moves i past the sequence it reads.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // Ill-formed UTF-8.
    // ASCII first; only other characters need the Unicode tables.
    if (!(c < 0x80 ? is_allowed_ascii(c) : is_unicode_alphanumeric(c))) return false;
  }
  return true;
}

}  // namespace quillo
