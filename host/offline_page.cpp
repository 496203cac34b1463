#include "host/offline_page.hpp"

#include <cstdio>

namespace quillo {
namespace {

constexpr std::string_view kAddressToken = "__FAILED_ADDRESS__";

// The text as the inside of a double-quoted script string that also sits safely in HTML: no
// character of it can end the string or the script element.
std::string script_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+2028 and U+2029 end lines in older script engines.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string offline_page(std::string_view failed_address) {
  std::string page(kOfflinePage);
  const auto at = page.find(kAddressToken);
  if (at != std::string::npos)
    page.replace(at, kAddressToken.size(), script_string(failed_address));
  return page;
}

}  // namespace quillo
