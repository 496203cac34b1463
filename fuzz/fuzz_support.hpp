#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/invoke.hpp"

namespace quillo::fuzz {

// Stops the run when a property of the code under test does not hold; libFuzzer then saves the
// input that broke it.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

// Splits `text` at its first line feed: the line (without the line feed) and the rest.
inline std::pair<std::string_view, std::string_view> first_line(std::string_view text) {
  auto end = text.find('\n');
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 1)};
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The JSON text the argument of an answer script for page callback `id` of page load "d0c" stands
// for: the literal itself, or the text handed to JSON.parse('...') with the string literal's
// escapes undone. Nothing when the script has another form or the string literal could end early.
inline std::optional<std::string> callback_argument(std::string_view script, CallbackId id) {
  constexpr std::string_view call = "window.__quilloRelay.answer(\"d0c\", ";
  const std::string prefix = std::string(call) + std::to_string(id) + ", ";
  if (!script.starts_with(prefix) || !script.ends_with(')')) return std::nullopt;
  std::string_view argument = script.substr(prefix.size(), script.size() - prefix.size() - 1);
  // JSON text never starts with "J", so this prefix cannot be a literal argument.
  constexpr std::string_view kOpen = "JSON.parse('";
  constexpr std::string_view kClose = "')";
  if (!argument.starts_with(kOpen)) return std::string(argument);
  if (argument.size() < kOpen.size() + kClose.size() || !argument.ends_with(kClose)) {
    return std::nullopt;
  }
  std::string_view literal =
      argument.substr(kOpen.size(), argument.size() - kOpen.size() - kClose.size());
  std::string text;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    // A raw quote would end the literal early; a raw line break is a syntax error there.
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    switch (literal[i]) {
      case '\\':
      case '\'':
        text += literal[i];
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

}  // namespace quillo::fuzz
