// Parses version texts. An accepted text is in the one canonical form, so printing the parsed
// version gives the text back.

#include <cstddef>
#include <cstdint>

#include "core/package_info.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = quillo::fuzz::as_text(data, size);
  auto version = quillo::parse_semver(text);
  if (version) {
    quillo::fuzz::require(quillo::to_string(*version) == text, "to_string(parse(x)) == x");
  }
  return 0;
}
