/*
 * Checks and reads header text byte by byte. Empty text passes is_visible_ascii and
 * is_field_value, which look for a forbidden byte, but fails is_http_token and
 * parse_numeric_string, which need at least one character.
 */
#include "bridge/http_text.hpp"

#include <algorithm>

namespace quillo {

bool is_visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b <= 126) || b == '\t';
  });
}

std::optional<std::uint32_t> parse_numeric_string(std::string_view text) {
  // Removes one sign only, so "++1" fails at the second plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Wider than the result: the value is at most 4294967295 before each step, so ten times that
  // plus a digit still fits, and "4294967296" is refused at its last digit.
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping here keeps a long run of digits from overflowing the accumulator.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_http_token(std::string_view text) {
  constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kTokenPunctuation.find(c) != std::string_view::npos;
  });
}

bool is_field_value(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b != 127);
  });
}

}  // namespace quillo
