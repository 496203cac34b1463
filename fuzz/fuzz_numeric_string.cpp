// Parses Korvo id header values and compares with a plain reading of the rule: an optional "+",
// then one or more digits whose value fits 32 bits unsigned.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/http_text.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

// The digits without sign and leading zeros ("0" for zero), or nothing when `text` is not an
// optional "+" followed by digits.
std::optional<std::string> canonical_digits(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  auto first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quillo::fuzz::require;

  std::string_view text = quillo::fuzz::as_text(data, size);
  auto value = quillo::parse_numeric_string(text);
  auto digits = canonical_digits(text);
  const std::string max = std::to_string(UINT32_MAX);
  bool fits =
      digits && (digits->size() < max.size() || (digits->size() == max.size() && *digits <= max));
  require(value.has_value() == fits, "accepted exactly when digits that fit 32 bits");
  if (value) require(std::to_string(*value) == *digits, "the value round-trips to the digits");
  return 0;
}
