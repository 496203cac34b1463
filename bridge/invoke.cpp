/*
 * Looks up a header by scanning the list in order; the pointer returned points into the caller's
 * list and lasts only as long as that entry.
 */
#include "bridge/invoke.hpp"

#include <algorithm>
#include <cctype>

namespace quillo {

const std::string* find_header(const Headers& headers, std::string_view name) {
  auto same = [name](const Header& h) {
    return std::ranges::equal(h.first, name, [](char a, char b) {
      // The casts matter because tolower is undefined for negative char values.
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  auto it = std::ranges::find_if(headers, same);
  return it == headers.end() ? nullptr : &it->second;
}

}  // namespace quillo
