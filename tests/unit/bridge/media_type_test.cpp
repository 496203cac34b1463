/*
 * Checks that a content type is reduced to its lower-case type and subtype, and that malformed
 * text is refused with one fixed error.
 */
#include "bridge/media_type.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(MediaType, ParsesEssence) {
  struct Case {
    std::string_view text;
    std::string_view essence;  // Empty: the text must be refused.
  };
  // Spaces are dropped at both ends and before the semicolon, but not next to the slash. A bare
  // "q" or ";;;" after the type does not spoil it.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"application/json; charset=utf-8", "application/json"},
      {"Application/JSON;charset=UTF-8", "application/json"},
      {"  text/html  ", "text/html"},
      {"text/html ; q", "text/html"},
      {"application/vnd.api+json", "application/vnd.api+json"},
      {"application/json;;;", "application/json"},
      {"", ""},
      {"json", ""},
      {"/json", ""},
      {"application/", ""},
      {"application /json", ""},
      {"application/ json", ""},
      {"app(lication/json", ""},
      {"a/b/c", ""},
      {";application/json", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_media_type(c.text);
    if (c.essence.empty()) {
      // ASSERT stops here on a wrong success, since error() makes sense only for a failed result.
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().message, "unknown content type");
    } else {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->essence(), c.essence);
    }
  }
}

}  // namespace
}  // namespace quillo
