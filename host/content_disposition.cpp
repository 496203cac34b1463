/*
 * Reduces a Content-Disposition value to a choice between showing and saving, looking only at its
 * type and leaving parameters such as a filename unread.
 */
#include "host/content_disposition.hpp"

#include <algorithm>
#include <cctype>

#include "bridge/http_text.hpp"

namespace quillo {
namespace {

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return std::ranges::equal(
      text, lower, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

Disposition parse_disposition(std::string_view header) {
  // Without a ";" find gives npos and substr keeps the whole value; " Attachment ; x=1" gives
  // "Attachment".
  std::string_view type = trim(header.substr(0, header.find(';')));
  if (!is_http_token(type) || equals_ascii_lower(type, "inline")) return Disposition::Inline;
  return Disposition::Attachment;
}

}  // namespace quillo
