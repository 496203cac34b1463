/*
 * Reduces a Content-Type value to its lower-case type and subtype: the part before the first ";"
 * is trimmed, split at its first "/", and both halves must pass as HTTP tokens before they are
 * lowered.
 */
#include "bridge/media_type.hpp"

#include <algorithm>

#include "bridge/http_text.hpp"

namespace quillo {
namespace {

constexpr std::string_view kHttpWhitespace = " \t\r\n";

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(kHttpWhitespace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kHttpWhitespace) - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

}  // namespace

Result<MediaType> parse_media_type(std::string_view text) {
  // Without a ";" find gives npos, and the substring is then the whole text. " Text/HTML ; q=1"
  // leaves "Text/HTML" here.
  std::string_view essence = trim(text.substr(0, text.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return Error{"unknown content type"};
  std::string_view type = essence.substr(0, slash);
  std::string_view subtype = essence.substr(slash + 1);
  if (!is_http_token(type) || !is_http_token(subtype)) return Error{"unknown content type"};
  return MediaType{lower(type), lower(subtype)};
}

}  // namespace quillo
