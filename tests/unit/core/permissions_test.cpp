/*
 * Covers who may call a command: classify_origin decides whether a page is local or remote,
 * UrlPattern matches remote pages, and PermissionTable combines origin, labels, grants and denials
 * into a decision. The tests build up in that order, first on single URLs, then on patterns, then
 * on a small table. A decision carries the grants that matched, and their scope numbers let the
 * tests tell which entries were chosen.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

namespace quillo {
namespace {

// Returns an owning url, because parse_uri yields a view into the text it was given. A text that
// does not parse fails the test and gives an empty url, so the caller can go on without reading an
// error as a value.
boost::urls::url url(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? boost::urls::url(*parsed) : boost::urls::url();
}

constexpr std::string_view kBase = "https://quillo.example.com/app/";

TEST(ClassifyOrigin, FollowsTheThreeLocalRules) {
  struct Case {
    std::string_view page;
    std::string_view base;
    bool local;
  };
  // Hosts and schemes compare without regard to case, but an encoded host such as local%68ost is
  // not decoded into localhost. User info and path play no part. Ports compare after defaults are
  // filled in, so :443 equals no port for https; the custom scheme has no known default, so its :1
  // differs from no port.
  const Case cases[] = {
      // The shell's own scheme, with the domain name only.
      {"korvo://localhost", kBase, true},
      {"korvo://localhost/index.html?x#y", kBase, true},
      {"korvo://LOCALHOST/", kBase, true},
      {"korvo://127.0.0.1", kBase, false},
      {"korvo://[::1]/", kBase, false},
      {"korvo://localhost.example.com/", kBase, false},
      {"korvo://local%68ost/", kBase, false},
      // The hosted app's site, any path.
      {"https://quillo.example.com/app/", kBase, true},
      {"https://quillo.example.com/app/deep/page.html?q=1", kBase, true},
      {"https://quillo.example.com/outside/", kBase, true},
      {"https://quillo.example.com", kBase, true},
      {"https://QUILLO.Example.COM/app/", kBase, true},
      {"HTTPS://quillo.example.com/app/", kBase, true},
      {"https://quillo.example.com:443/app/", kBase, true},
      {"https://user@quillo.example.com/app/", kBase, true},
      {"https://quillo.example.com:8443/app/", kBase, false},
      {"http://quillo.example.com/app/", kBase, false},
      {"https://evil.example.com/app/", kBase, false},
      {"https://quillo.example.com.evil.test/app/", kBase, false},
      {"https://example.com/app/", kBase, false},
      {"about:blank", kBase, false},
      {"data:text/html,hi", kBase, false},
      {"ipc://localhost/plugin", kBase, false},
      // Default ports on either side.
      {"http://h.test:80/x", "http://h.test/", true},
      {"http://h.test/x", "http://h.test:80/", true},
      {"http://h.test:8080/x", "http://h.test/", false},
      {"custom://h.test:1/x", "custom://h.test/", false},
      // A base that cannot be a base never matches.
      {"mailto:someone", "mailto:someone", false},
      // Without a remote frontend the own scheme is the base.
      {"korvo://localhost/", "korvo://localhost", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " against " + std::string(c.base));
    const Origin origin = classify_origin(url(c.page), url(c.base));
    EXPECT_EQ(origin.is_local(), c.local);
    if (!c.local) {
      // A remote origin must keep the page's URL exactly as written, since remote patterns are
      // later matched against it.
      EXPECT_EQ(origin.url.buffer(), c.page);
    }
  }
}

// Extra schemes count as local only when passed in, whatever the host. The same URL is remote
// without the list, and the scheme's letter case does not matter.
TEST(ClassifyOrigin, RegisteredSchemesAreLocal) {
  const std::vector<std::string> registered = {"quillo-assets"};
  EXPECT_TRUE(classify_origin(url("quillo-assets://x/y"), url(kBase), registered).is_local());
  EXPECT_TRUE(classify_origin(url("Quillo-Assets://x/y"), url(kBase), registered).is_local());
  EXPECT_FALSE(classify_origin(url("quillo-assets://x/y"), url(kBase)).is_local());
  EXPECT_FALSE(classify_origin(url("other://x/y"), url(kBase), registered).is_local());
}

TEST(UrlPattern, ParsesTheDocumentedForm) {
  for (std::string_view good : {"https://example.com", "https://*.example.com:*/app/*",
                                "*://example.com/", "http://[::1]:8080/x", "https://h:443"}) {
    EXPECT_TRUE(UrlPattern::parse(good)) << good;
  }
  // A pattern needs a scheme and a host. Queries, fragments and user info are refused, as are a
  // port that is neither digits nor a star and brackets that do not close directly before the port
  // or path.
  for (std::string_view bad :
       {"", "example.com", "://example.com", "https://", "https://:80/", "https://h:8o/",
        "https://h/app?x", "https://h/#x", "https://user@h/", "https://[::1/", "https://[::1]x/",
        "ht tp://h/"}) {
    EXPECT_FALSE(UrlPattern::parse(bad)) << bad;
  }
}

TEST(UrlPattern, MatchesComponentByComponent) {
  struct Case {
    std::string_view pattern;
    std::string_view page;
    bool matches;
  };
  // A pattern without a path matches any path, while a written path must match whole: /app/ does
  // not cover /app/x. A star in the host spans several labels, so *.example.com takes
  // a.b.example.com, but the dot after it stays required and rules out example.com itself. Since
  // components are matched apart, evil.test/a.example.com/app/x cannot satisfy the host through
  // its path.
  const Case cases[] = {
      {"https://example.com", "https://example.com/any/path?q#f", true},
      {"https://example.com", "https://example.com", true},
      {"https://example.com", "https://example.com:443/", true},
      {"https://example.com", "https://example.com:8443/", false},
      {"https://example.com", "http://example.com/", false},
      {"https://example.com", "https://sub.example.com/", false},
      {"https://example.com:443/", "https://example.com/", true},
      {"https://EXAMPLE.com/", "https://example.COM/", true},
      {"https://*.example.com/app/*", "https://a.b.example.com/app/x/y", true},
      {"https://*.example.com/app/*", "https://example.com/app/x", false},
      {"https://*.example.com/app/*", "https://evil.test/a.example.com/app/x", false},
      {"https://*.example.com/app/*", "https://a.example.com/other/app/x", false},
      {"https://example.com/app/", "https://example.com/app/", true},
      {"https://example.com/app/", "https://example.com/app/x", false},
      {"https://example.com/", "https://example.com", true},
      {"https://example.com:*/", "https://example.com:9000/", true},
      {"*://example.com/*", "http://example.com/x", true},
      {"*://example.com/*", "wss://example.com/x", true},
      {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
      {"http://[::1]:8080/*", "http://[::2]:8080/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.page));
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->matches(url(c.page)), c.matches);
  }
}

// With 64 stars against 4096 letters, a matcher that tried the splits of each star recursively
// would not finish in useful time. The first URL lacks the final x, which is the worst case
// because no split succeeds.
TEST(UrlPattern, ManyStarsDoNotBlowUp) {
  auto pattern = UrlPattern::parse("https://h/" + std::string(64, '*') + "x");
  ASSERT_TRUE(pattern);
  EXPECT_FALSE(pattern->matches(url("https://h/" + std::string(4096, 'a'))));
  EXPECT_TRUE(pattern->matches(url("https://h/" + std::string(4096, 'a') + "x")));
}

TEST(PermissionTable, ThisBuildsTableRefusesEverything) {
  const PermissionTable table = make_permission_table();
  EXPECT_FALSE(table.declares_own_commands());
  EXPECT_TRUE(table.command_scopes().empty());
  EXPECT_TRUE(table.global_scopes().empty());
  const Origin remote = Origin::remote(url("https://evil.test/"));
  // Takes in a real command name, an unknown one, one without the plugin prefix and an empty one;
  // none may pass, for a local caller or a remote one.
  for (std::string_view command : {"plugin:window|title", "plugin:nope|nothing", "greet", ""}) {
    for (const Origin& origin : {Origin::local(), remote}) {
      const AccessDecision decision = table.check(command, "main", "main", origin);
      EXPECT_FALSE(decision.allowed) << command;
      EXPECT_TRUE(decision.matched.empty());
    }
  }
}

// A small table: local grants by window or web-view label, a remote grant, and denials.
class PermissionTableTest : public ::testing::Test {
 protected:
  // No pattern marks the entry as one for local callers. The scope number serves as the entry's
  // name in the expectations below.
  static GrantEntry local(std::vector<std::string> windows, std::vector<std::string> webviews,
                          std::optional<std::uint64_t> scope = std::nullopt) {
    return GrantEntry{std::nullopt, std::move(windows), std::move(webviews), scope};
  }
  // Here value() throws on a pattern that does not parse, so a typing error in the table cannot
  // turn the entry into a local one.
  static GrantEntry remote(std::string_view pattern, std::vector<std::string> windows,
                           std::optional<std::uint64_t> scope = std::nullopt) {
    return GrantEntry{UrlPattern::parse(pattern).value(), std::move(windows), {}, scope};
  }

  // The first Grants holds what is allowed, the second what is denied, followed by the command
  // scopes, the global scopes and the flag for own commands. Both denials are set so that their
  // labels miss the callers in the tests: one names the window "nobody", the other names no window
  // at all.
  PermissionTable table_{
      PermissionTable::Grants{
          {"plugin:window|title",
           {local({"main"}, {}, 1), local({"ma*"}, {}, 2), local({"other"}, {}, 3),
            remote("https://*.partner.test/*", {"*"}, 4)}},
          {"plugin:webview|print", {local({}, {"view-[0-9]"}, 5)}},
          {"plugin:app|version", {local({"*"}, {}, 6)}},
          {"plugin:path|join", {remote("https://partner.test/*", {"main"}, 7)}},
      },
      PermissionTable::Grants{
          {"plugin:app|version", {local({"nobody"}, {})}},
          {"plugin:path|join", {remote("https://partner.test/blocked/*", {})}},
      },
      {{1, ScopeRecord{}}},
      {},
      true};

  const Origin local_ = Origin::local();
  static Origin from(std::string_view page) {
    return Origin::remote(boost::urls::url(boost::urls::parse_uri(page).value()));
  }
  static std::vector<std::uint64_t> scopes(const AccessDecision& decision) {
    // An entry without a scope becomes 0, a number no grant in the table uses, so it cannot be
    // mistaken for one of them.
    std::vector<std::uint64_t> out;
    for (const GrantEntry& entry : decision.matched) out.push_back(entry.scope.value_or(0));
    return out;
  }
};

TEST_F(PermissionTableTest, ReturnsMatchingGrantsInTableOrder) {
  const AccessDecision decision = table_.check("plugin:window|title", "main", "main", local_);
  EXPECT_TRUE(decision.allowed);
  // Grants 1 (main) and 2 (ma*) both match the window and keep their table order. Grant 3 is for
  // another label and grant 4 is for remote pages only.
  EXPECT_EQ(scopes(decision), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(table_.declares_own_commands());
  EXPECT_EQ(table_.command_scopes().size(), 1u);
}

TEST_F(PermissionTableTest, ChecksLabelsOriginAndDenials) {
  struct Case {
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    Origin origin;
    std::vector<std::uint64_t> scopes;  // Empty: refused.
  };
  // An entry matches by window or by web view: view-7 passes although its grant lists no windows,
  // while view-77 fails because [0-9] stands for one character. For the blocked path both grant 7
  // and the denial match the URL, and the denial wins. The NUL case passes its length explicitly,
  // because a view made from the bare literal would stop at "main" and be granted.
  const Case cases[] = {
      // Window globs: case-sensitive, whole label.
      {"plugin:window|title", "mango", "x", local_, {2}},
      {"plugin:window|title", "Main", "main", local_, {}},
      {"plugin:window|title", "xmain", "main", local_, {}},
      // Web-view globs alone grant too.
      {"plugin:webview|print", "any", "view-7", local_, {5}},
      {"plugin:webview|print", "any", "view-77", local_, {}},
      // Local callers never match remote entries and the reverse.
      {"plugin:window|title", "main", "main", from("https://a.partner.test/x"), {4}},
      {"plugin:window|title", "main", "main", from("https://partner.test/x"), {}},
      {"plugin:path|join", "main", "main", local_, {}},
      {"plugin:path|join", "main", "main", from("https://partner.test/ok"), {7}},
      // A denial wins over a grant, whatever the labels say, but only for its own origin kind.
      {"plugin:app|version", "main", "main", local_, {}},
      {"plugin:path|join", "main", "main", from("https://partner.test/blocked/x"), {}},
      // Unknown commands and labels with a NUL are refused.
      {"plugin:window|titl", "main", "main", local_, {}},
      {"plugin:window|title", std::string_view("main\0x", 6), "z", local_, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " window=" + std::string(c.window) +
                 " webview=" + std::string(c.webview));
    const AccessDecision decision = table_.check(c.command, c.window, c.webview, c.origin);
    // Every grant these callers can match has a nonzero scope, so an empty list stands for a
    // refusal, and a refused decision must not report matched entries either.
    EXPECT_EQ(decision.allowed, !c.scopes.empty());
    EXPECT_EQ(scopes(decision), c.scopes);
  }
}

TEST_F(PermissionTableTest, KeepsItsDataWhenMoved) {
  // Uses only the new table after the move; lookups must not depend on storage left behind in the
  // old one.
  const PermissionTable moved(std::move(table_));
  EXPECT_TRUE(moved.check("plugin:webview|print", "w", "view-1", Origin::local()).allowed);
  EXPECT_TRUE(moved.declares_own_commands());
}

}  // namespace
}  // namespace quillo
