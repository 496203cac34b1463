/*
 * Checks the text handling around URLs: taking a command name from an ipc URI, replacing
 * ill-formed UTF-8, and parsing page addresses. Each test runs a table of inputs through one
 * function; in the expected texts, \xEF\xBF\xBD is U+FFFD, the replacement character.
 */
#include "bridge/url_text.hpp"

#include <gtest/gtest.h>

namespace quillo {
namespace {

TEST(CommandFromUri, DecodesThePath) {
  struct Case {
    std::string_view uri;
    std::string_view command;
  };
  // Decoding happens once: in "%25zz%" the %25 becomes a percent sign that is not decoded again,
  // and the stray last one is kept. Query and fragment are cut off. The cut-off sequence %E2%82
  // before "b" gives one replacement character.
  const Case cases[] = {
      {"ipc://localhost/plugin%3Awindow%7Ctitle", "plugin:window|title"},
      {"ipc://localhost/plugin%3A__KORVO_CHANNEL__%7Cfetch", "plugin:__KORVO_CHANNEL__|fetch"},
      {"ipc://localhost/hello", "hello"},
      {"ipc://localhost/a|b", "a|b"},
      {"ipc://localhost/a%2Fb", "a/b"},
      {"ipc://localhost/a/b", "a/b"},
      {"ipc://localhost/cmd?query#fragment", "cmd"},
      {"ipc://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"ipc://localhost/%FF", "\xEF\xBF\xBD"},
      {"ipc://localhost/a%E2%82b",
       "a\xEF\xBF\xBD"
       "b"},
      {"ipc://localhost/%25zz%", "%zz%"},
      {"ipc://localhost/%zz", "%zz"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_from_uri(c.uri), c.command) << c.uri;
  }
}

TEST(ValidUtf8, ReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // After ED, the byte A0 cannot continue a sequence, so the three surrogate bytes are replaced
  // one by one. Literals are split before "b" because a hex escape would otherwise take it in as a
  // digit.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // Overlong form: two bad bytes.
      {"\xE2\x82", "\xEF\xBF\xBD"},              // Truncated sequence: one replacement.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // Surrogate.
      {"a\x80"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.bytes), c.text);
  }
}

TEST(PageUrl, ParsesWhatBrowsersReport) {
  struct Case {
    std::string_view text;
    std::string_view expected;  // Empty: not a URL.
  };
  // Stray characters in the query, fragment or path are escaped, such as a second # as %23, but a
  // space in the host is refused. "null" and "/relative/path" have no scheme and fail.
  const Case cases[] = {
      {"https://quillo.example.com", "https://quillo.example.com"},
      {"https://quillo.example.com/app/index.html?x=1#top",
       "https://quillo.example.com/app/index.html?x=1#top"},
      {"https://quillo.example.com/app/?q=a|b^c", "https://quillo.example.com/app/?q=a%7Cb%5Ec"},
      {"https://quillo.example.com/a#b#c", "https://quillo.example.com/a#b%23c"},
      {"https://quillo.example.com/%zz", "https://quillo.example.com/%25zz"},
      {"korvo://localhost", "korvo://localhost"},
      {"about:blank", "about:blank"},
      {"", ""},
      {"null", ""},
      {"/relative/path", ""},
      {"https://bad host/", ""},
  };
  for (const auto& c : cases) {
    auto url = parse_page_url(c.text);
    if (c.expected.empty()) {
      EXPECT_FALSE(url) << c.text;
    } else {
      ASSERT_TRUE(url) << c.text;
      EXPECT_EQ(url->buffer(), c.expected);
    }
  }
}

}  // namespace
}  // namespace quillo
