// Classifies a page URL (first line) against an app base URL (second line), and reads the first
// line as a remote URL pattern matched against the second. Besides not crashing: the same
// question gets the same answer, a remote origin carries the page URL, and the base is local to
// itself.

#include <cstddef>
#include <cstdint>

#include "bridge/url_text.hpp"
#include "core/permissions.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillo;
  using quillo::fuzz::require;

  auto [first, second] = quillo::fuzz::first_line(quillo::fuzz::as_text(data, size));
  auto page = parse_page_url(first);
  auto base = parse_page_url(second);
  if (page && base) {
    Origin origin = classify_origin(*page, *base);
    Origin again = classify_origin(*page, *base);
    require(origin.kind == again.kind && origin.url.buffer() == again.url.buffer(),
            "classification is deterministic");
    if (!origin.is_local()) {
      require(origin.url.buffer() == page->buffer(), "a remote origin carries the page URL");
    }
    if (base->has_authority()) {
      require(classify_origin(*base, *base).is_local(), "the app base is local to itself");
    }
  }
  if (auto pattern = UrlPattern::parse(first); pattern && base) {
    require(pattern->matches(*base) == pattern->matches(*base), "matching is deterministic");
  }
  return 0;
}
