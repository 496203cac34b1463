#include "host/own_pages.hpp"

#include <algorithm>
#include <cstdio>

namespace quillo {
namespace {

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

// The page `page` with its style filled in and `token` replaced by `address`, written as a script
// string.
std::string with_address(std::string_view page, std::string_view token, std::string_view address) {
  std::string filled(page);
  const auto fill = [&filled](std::string_view what, std::string_view with) {
    const auto at = filled.find(what);
    if (at != std::string::npos) filled.replace(at, what.size(), with);
  };
  fill("__STYLE__", kOwnPageStyle);
  fill(token, script_string(address));
  return filled;
}

}  // namespace

std::string offline_page(std::string_view failed_address) {
  return with_address(kOfflinePage, "__FAILED_ADDRESS__", failed_address);
}

std::string not_isolated_page(std::string_view address) {
  return with_address(kNotIsolatedPage, "__ADDRESS__", address);
}

std::string not_isolated_page_steps(int back_steps) {
  // The page may not have run its own script yet; it reads the number then.
  const std::string steps = std::to_string(std::max(back_steps, 0));
  return "window.quilloBackSteps = " + steps + "; window.leaveBy?.(" + steps + ");";
}

}  // namespace quillo
