#include "host/own_scheme.hpp"

#include <ostream>

#include <gtest/gtest.h>

namespace quillo {
namespace {

struct PathCase {
  std::string uri;
  std::string lookup_path;
};

std::string text_of(const Bytes& body) { return std::string(body.begin(), body.end()); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.uri; }

class OwnSchemeTest : public testing::TestWithParam<PathCase> {};

TEST_P(OwnSchemeTest, AnswersAssetNotFound) {
  const SchemeResponse response =
      answer_own_scheme(GetParam().uri, "https://quillo.example.com", AssetTable{});
  // A missing asset is a 500 rather than a 404, and the given origin is still allowed.
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text_of(response.body), "asset not found: " + GetParam().lookup_path);
  EXPECT_EQ(response.headers,
            (Headers{{"Content-Type", "text/plain"},
                     {"Access-Control-Allow-Origin", "https://quillo.example.com"}}));
}

// For /a/b.js?x=1#y the query and fragment go first, then the outer slash, leaving a/b.js. A path
// that ends up empty becomes index.html.
INSTANTIATE_TEST_SUITE_P(
    Uris, OwnSchemeTest,
    testing::Values(PathCase{"korvo://localhost/", "index.html"},
                    PathCase{"korvo://localhost", "index.html"},
                    PathCase{"korvo://localhost/a/b.js?x=1#y", "a/b.js"},
                    PathCase{"korvo://localhost/a#frag?not-query", "a"},
                    PathCase{"korvo://localhost/docs/", "docs"},
                    PathCase{"korvo://localhost//x//", "/x/"},  // Only one slash each side.
                    PathCase{"korvo://localhost/my%20file.txt", "my file.txt"},
                    PathCase{"korvo://localhost/%E4%B8%BB.html", "主.html"},
                    PathCase{"korvo://localhost/%2F", "/"},      // Decoded after the trailing cut.
                    PathCase{"korvo://localhost/100%", "100%"},  // Malformed escapes stay.
                    PathCase{"korvo://localhost/%zz%4", "%zz%4"},
                    PathCase{"korvo://localhostile/x", "ile/x"},  // Plain prefix cut.
                    PathCase{"ipc://localhost/a", "index.html"},  // Wrong prefix: empty path.
                    PathCase{"KORVO://localhost/a", "index.html"}, PathCase{"", "index.html"}));

// The exact name, the name with .html and the name with /index.html are all accepted; no match
// gives nullopt.
TEST(OwnScheme, AssetLookupTriesHtmlAndIndex) {
  const AssetTable assets = {
      {"about.html", "<p>about</p>"}, {"docs/index.html", "docs"}, {"a", "a"}};
  EXPECT_EQ(find_asset(assets, "about"), "about.html");
  EXPECT_EQ(find_asset(assets, "docs"), "docs/index.html");
  EXPECT_EQ(find_asset(assets, "a"), "a");
  EXPECT_EQ(find_asset(assets, "missing"), std::nullopt);

  // The trailing slash is cut before the lookup, so docs/ also reaches docs/index.html.
  const SchemeResponse found = answer_own_scheme("korvo://localhost/docs/", "https://o", assets);
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(text_of(found.body), "docs");
}

}  // namespace
}  // namespace quillo
