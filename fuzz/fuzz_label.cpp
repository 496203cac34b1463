// Checks window and web-view labels. For ASCII text the rule is simple enough to restate: letters,
// digits, "-", "/", ":" and "_".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "host/label.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view label = quillo::fuzz::as_text(data, size);
  auto checked = quillo::check_label(label);
  auto byte = [](char c) { return static_cast<unsigned char>(c); };
  if (std::ranges::all_of(label, [&](char c) { return byte(c) < 0x80; })) {
    bool allowed = std::ranges::all_of(label, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '/' || c == ':' || c == '_';
    });
    quillo::fuzz::require(checked.ok() == allowed, "ASCII labels follow the ASCII rule");
  }
  return 0;
}
