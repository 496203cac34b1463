#include "host/own_pages.hpp"

#include <functional>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillo {
namespace {

// The result stops at the first newline, so a raw newline from the address would cut the line
// short and fail the comparison; a page without the declaration gives an empty string.
std::string address_line(const std::string& page) {
  const auto start = page.find("const address = ");
  return start == std::string::npos ? "" : page.substr(start, page.find('\n', start) - start);
}

TEST(OwnPages, CarryTheirAddressAsAScriptString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://quillo.example.com/app/", R"(const address = "https://quillo.example.com/app/";)"},
      // Nothing in the address can end the string or the script element.
      {"http://h/a\"b\\c", R"(const address = "http://h/a\u0022b\u005cc";)"},
      {"http://h/</script><script>alert(1)</script>",
       R"(const address = "http://h/\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e";)"},
      {"http://h/'&\n", R"(const address = "http://h/\u0027\u0026\u000a";)"},
      {"http://h/\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9",
       "const address = \"http://h/\\u2028\\u2029\xC3\xA9\";"},
  };
  const std::vector<std::function<std::string(std::string_view)>> pages = {offline_page,
                                                                           not_isolated_page};
  for (const auto& page_for : pages) {
    for (const auto& [address, expected] : cases) {
      const std::string page = page_for(address);
      EXPECT_EQ(address_line(page), expected) << address;
      // No placeholder may survive; leaving out the start of the name lets this match any
      // placeholder ending in _ADDRESS__.
      EXPECT_EQ(page.find("_ADDRESS__"), std::string::npos);
      EXPECT_EQ(page.find("__STYLE__"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quillo
