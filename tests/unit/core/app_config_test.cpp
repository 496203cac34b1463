/*
 * Checks the application's fixed configuration and the address rules built on it. make_app_config
 * either yields a configuration or an error naming the bad address; hosted_app_base_url then gives
 * the base against which resolve_page_address resolves a window's page. origin_of reduces an
 * address to its origin.
 */
#include "core/app_config.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "core/build_config.hpp"

namespace quillo {
namespace {

// Accepts relative references as well as full URLs. A parse failure is recorded with EXPECT_TRUE,
// since ASSERT_TRUE cannot be used in a function that returns a value, and an empty URL lets the
// test go on.
boost::urls::url url(std::string_view text) {
  auto parsed = boost::urls::parse_uri_reference(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? boost::urls::url(*parsed) : boost::urls::url();
}

// The values the window and the package are made from: what the user would see change.
TEST(AppConfig, HoldsThisBuildsValues) {
  auto config = make_app_config();
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->productName, "Quillo");
  EXPECT_EQ(config->version, build::kVersion) << "the version is the project's, written once";
  EXPECT_EQ(config->identifier, build::kAppId);
  EXPECT_EQ(hosted_app_base_url(*config).buffer(), build::kAppUrl);

  // Must hold before front() is called, which is undefined on an empty vector.
  ASSERT_EQ(config->windows.size(), 1u);
  const WindowSpec& main = config->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quillo");
  EXPECT_TRUE(main.center);
  EXPECT_EQ(main.width, 1280.0);
  EXPECT_EQ(main.height, 840.0);
  EXPECT_EQ(main.minWidth, 380.0);
  EXPECT_EQ(main.minHeight, 500.0);
  ASSERT_TRUE(std::holds_alternative<AppRelativePath>(main.url));
  EXPECT_EQ(std::get<AppRelativePath>(main.url).path, "index.html");
}

TEST(AppConfig, KeepsTheAddressAsParsedAndRefusesWhatIsNotAnHttpUrl) {
  auto kept = make_app_config("http://localhost:8080/app/?v=1", "org.example.Test");
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(hosted_app_base_url(*kept).buffer(), "http://localhost:8080/app/?v=1");
  EXPECT_EQ(kept->identifier, "org.example.Test");

  struct Case {
    std::string_view address;
    std::string message;
  };
  const Case cases[] = {
      {"", "the hosted app address \"\" is not an absolute URL: "},
      {"/app/", "the hosted app address \"/app/\" is not an absolute URL: "},
      {"https://quillo example.com/app/",
       "the hosted app address \"https://quillo example.com/app/\" is not an absolute URL: "},
      {"https://quillo.example.com/app/#top",
       "the hosted app address \"https://quillo.example.com/app/#top\" is not an absolute URL: "},
      {"ftp://quillo.example.com/app/",
       "the hosted app address \"ftp://quillo.example.com/app/\" is not an http or https URL "
       "with a host"},
      {"https:/app/",
       "the hosted app address \"https:/app/\" is not an http or https URL with a host"},
      {"https:///app/",
       "the hosted app address \"https:///app/\" is not an http or https URL with a host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto config = make_app_config(c.address, "com.example.Quillo");
    ASSERT_FALSE(config.ok());
    // Only the start is compared; whatever follows the expected text, such as a reason after the
    // colon, is left open.
    EXPECT_EQ(config.error().message.substr(0, c.message.size()), c.message);
  }
}

// Neither a default configuration nor a local folder has a remote address, and the folder's path
// does not appear in the base.
TEST(AppConfig, UsesTheOwnSchemeAsBaseWhenTheFrontendIsNotRemote) {
  AppConfig config;
  EXPECT_EQ(hosted_app_base_url(config).buffer(), "korvo://localhost");
  config.frontendLocation = LocalFolderFrontend{"/srv/app"};
  EXPECT_EQ(hosted_app_base_url(config).buffer(), "korvo://localhost");
}

TEST(AppConfig, ResolvesPageAddressesAgainstTheBase) {
  struct Case {
    std::string_view base;
    PageAddress address;
    std::string_view expected;
  };
  // The base ends in a slash, so "about.html" lands inside /app/, while "/x" replaces the whole
  // path and "../up.html" climbs out of it. Exactly "index.html" stands for the base itself, but
  // "./index.html" keeps the file name. A full URL ignores the base.
  const Case cases[] = {
      {"https://quillo.example.com/app/", AppRelativePath{"index.html"},
       "https://quillo.example.com/app/"},
      {"https://quillo.example.com/app/", AppRelativePath{"about.html"},
       "https://quillo.example.com/app/about.html"},
      {"https://quillo.example.com/app/", AppRelativePath{"docs/page.html?x=1#top"},
       "https://quillo.example.com/app/docs/page.html?x=1#top"},
      {"https://quillo.example.com/app/", AppRelativePath{"/x"}, "https://quillo.example.com/x"},
      {"https://quillo.example.com/app/", AppRelativePath{"../up.html"},
       "https://quillo.example.com/up.html"},
      {"https://quillo.example.com/app/", AppRelativePath{"./index.html"},
       "https://quillo.example.com/app/index.html"},
      {"https://quillo.example.com/app/", url("https://other.example.org/a?b#c"),
       "https://other.example.org/a?b#c"},
      {"korvo://localhost", AppRelativePath{"index.html"}, "korvo://localhost"},
      {"korvo://localhost", AppRelativePath{"about.html"}, "korvo://localhost/about.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto resolved = resolve_page_address(c.address, url(c.base));
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->buffer(), c.expected);
  }
}

TEST(AppConfig, RefusesPagePathsThatAreNotRelativeReferences) {
  // In "a:b.html" the part before the colon reads as a scheme, so it is not relative. A broken
  // escape and a bare space are refused here, not repaired.
  for (std::string_view path : {"a:b.html", "bad%zz.html", "with space.html"}) {
    SCOPED_TRACE(path);
    auto resolved = resolve_page_address(AppRelativePath{std::string(path)},
                                         url("https://quillo.example.com/app/"));
    ASSERT_FALSE(resolved.ok());
    const std::string prefix =
        "the page address \"" + std::string(path) + "\" is not a relative URL";
    EXPECT_EQ(resolved.error().message.substr(0, prefix.size()), prefix);
  }
}

TEST(AppConfig, OriginIsSchemeHostAndExplicitPort) {
  struct Case {
    std::string_view address;
    std::string_view origin;
  };
  // User info, path, query and fragment are dropped. A port that is written out stays, even 443,
  // the default for https, so such an origin differs as text from one without it. IPv6 hosts keep
  // their brackets.
  const Case cases[] = {
      {"https://quillo.example.com/app/", "https://quillo.example.com"},
      {"http://localhost:8080/app/?x#y", "http://localhost:8080"},
      {"https://user:pw@quillo.example.com:443/", "https://quillo.example.com:443"},
      {"korvo://localhost", "korvo://localhost"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(origin_of(url(c.address)), c.origin) << c.address;
  }
}

}  // namespace
}  // namespace quillo
