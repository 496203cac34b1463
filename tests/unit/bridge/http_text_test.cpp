/*
 * Pins the edges of the text checks for decimal ids, header names and header values with samples
 * just inside and just outside what each one accepts.
 */
#include "bridge/http_text.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(NumericString, AcceptsOnlyUnsigned32BitDecimals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> expected;
  };
  // 4294967296 must give nothing rather than wrap round to 0. One leading plus and leading zeros
  // are fine, but a minus is refused even in "-0", and spaces are not trimmed.
  const Case cases[] = {
      {"0", 0u},
      {"+5", 5u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"+4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_numeric_string(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(VisibleAscii, AllowsPrintableAndTabOnly) {
  EXPECT_TRUE(is_visible_ascii(""));
  EXPECT_TRUE(is_visible_ascii(" ~\tabc"));
  EXPECT_FALSE(is_visible_ascii("a\nb"));
  // The explicit length keeps the zero byte in the view; without it the text would end after "a".
  EXPECT_FALSE(is_visible_ascii(std::string_view("a\0b", 3)));
  EXPECT_FALSE(is_visible_ascii("\x7f"));
  EXPECT_FALSE(is_visible_ascii("caf\xC3\xA9"));
}

TEST(HeaderText, TokensAndFieldValues) {
  EXPECT_TRUE(is_http_token("Korvo-Channel-Id"));
  EXPECT_TRUE(is_http_token("x!#$%&'*+-.^_`|~9"));
  EXPECT_FALSE(is_http_token(""));
  EXPECT_FALSE(is_http_token("a b"));
  EXPECT_FALSE(is_http_token("a:b"));
  EXPECT_FALSE(is_http_token("caf\xC3\xA9"));

  EXPECT_TRUE(is_field_value(""));
  EXPECT_TRUE(is_field_value("text with spaces\tand tab"));
  // Bytes above 0x7F may stand in a field value, although the token and visible ASCII checks
  // refuse the same text.
  EXPECT_TRUE(is_field_value("caf\xC3\xA9"));
  EXPECT_FALSE(is_field_value("a\r\nInjected: 1"));
  EXPECT_FALSE(is_field_value(std::string_view("a\0", 2)));
  EXPECT_FALSE(is_field_value("\x7f"));
}

}  // namespace
}  // namespace quillo
