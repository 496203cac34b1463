// Parses Content-Type values. An accepted value gives a lower-case token type and subtype, and
// its essence parses to itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bridge/http_text.hpp"
#include "bridge/media_type.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  using quillo::fuzz::require;

  auto parsed = parse_media_type(quillo::fuzz::as_text(data, size));
  if (!parsed) return 0;
  auto is_lower = [](const std::string& text) {
    return std::ranges::none_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
  };
  require(is_http_token(parsed->type) && is_http_token(parsed->subtype),
          "type and subtype are HTTP tokens");
  require(is_lower(parsed->type) && is_lower(parsed->subtype), "type and subtype are lower case");
  auto again = parse_media_type(parsed->essence());
  require(again && again->type == parsed->type && again->subtype == parsed->subtype,
          "the essence parses to itself");
  return 0;
}
