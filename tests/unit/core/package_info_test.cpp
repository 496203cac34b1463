/*
 * Exercises version parsing and the package details derived from an app configuration. Valid texts
 * must survive a round trip through parse_semver and to_string, and invalid ones must yield an
 * error that quotes the input and names the part at fault. The last tests feed a configuration
 * through make_package_info, which parses the configured version and passes that same error on.
 */
#include "core/package_info.hpp"

#include <gtest/gtest.h>

#include "core/build_config.hpp"

namespace quillo {
namespace {

TEST(SemVer, ParsesValidVersionsAndWritesThemBack) {
  struct Case {
    std::string text;
    SemVer expected;
  };
  const Case cases[] = {
      {"0.5.0", {0, 5, 0, {}, {}}},
      {"1.0.0-alpha.1+build.5", {1, 0, 0, {"alpha", "1"}, {"build", "5"}}},
      {"1.0.0-0A.is.legal", {1, 0, 0, {"0A", "is", "legal"}, {}}},
      {"1.0.0-0", {1, 0, 0, {"0"}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
      {"1.0.0+001.0010", {1, 0, 0, {}, {"001", "0010"}}},
      {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, {}, {"21AF26D3----117B344092BD"}}},
      {"10.20.30-rc.1-x+exp.sha-5114f85", {10, 20, 30, {"rc", "1-x"}, {"exp", "sha-5114f85"}}},
      {"18446744073709551615.18446744073709551615.18446744073709551615",
       {18446744073709551615u, 18446744073709551615u, 18446744073709551615u, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto version = parse_semver(c.text);
    ASSERT_TRUE(version.ok()) << version.error().message;
    // Compares build metadata too, so "001" and "0010" must come back as text with their zeros
    // kept; read as numbers they would fail the round trip below.
    EXPECT_EQ(*version, c.expected);
    EXPECT_EQ(to_string(*version), c.text);
  }
}

TEST(SemVer, RefusesInvalidVersionsNamingTheProblem) {
  struct Case {
    // A std::string rather than a C string, so the case with an embedded NUL keeps all six bytes
    // and the NUL also appears in the expected message.
    std::string text;
    std::string problem;
  };
  const std::string three_numbers = "expected three numbers separated by dots (major.minor.patch)";
  const std::string identifier_chars = "has a character other than 0-9, A-Z, a-z and \"-\"";
  // Splitting comes before the number checks. In "1.-1.0" the first hyphen starts the pre-release,
  // which leaves "1." with two parts, and in "+1.0.0" the plus leaves nothing in front, so both
  // report the three-number rule. 18446744073709551616 is 2^64, one more than the largest value
  // accepted above.
  const Case cases[] = {
      {"", "the text is empty"},
      {"01.0.0", "major version has a leading zero"},
      {"1.00.0", "minor version has a leading zero"},
      {"1.0.00", "patch version has a leading zero"},
      {"1.0", three_numbers},
      {"1", three_numbers},
      {"1.0.0.0", three_numbers},
      {"1..0", "minor version is empty"},
      {"1.0.", "patch version is empty"},
      {"1.0.0-01", "pre-release has a numeric identifier with a leading zero"},
      {"1.0.0-alpha.00", "pre-release has a numeric identifier with a leading zero"},
      {"1.0.0-", "pre-release has an empty identifier"},
      {"1.0.0-alpha..1", "pre-release has an empty identifier"},
      {"1.0.0-alpha.", "pre-release has an empty identifier"},
      {"1.0.0+", "build metadata has an empty identifier"},
      {"1.0.0+build+2", "build metadata " + identifier_chars},
      {"1.0.0-al_pha", "pre-release " + identifier_chars},
      {"1.0.0-\xC3\xA9t\xC3\xA9", "pre-release " + identifier_chars},
      {"18446744073709551616.0.0", "major version does not fit in 64 bits"},
      {"0.0.99999999999999999999", "patch version does not fit in 64 bits"},
      {" 1.0.0", "major version is not a number"},
      {"1.0.0 ", "patch version is not a number"},
      {"1.0.0\n", "patch version is not a number"},
      {"v1.0.0", "major version is not a number"},
      {"+1.0.0", three_numbers},
      {"1.-1.0", three_numbers},
      {std::string("1.0.0\0", 6), "patch version is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto version = parse_semver(c.text);
    // On an unexpected success this prints what was parsed, which shows which rule was not
    // applied.
    ASSERT_FALSE(version.ok()) << to_string(*version);
    EXPECT_EQ(version.error().message, "invalid version \"" + c.text + "\": " + c.problem);
  }
}

TEST(PackageInfo, CarriesThisBuildsIdentity) {
  auto config = make_app_config();
  ASSERT_TRUE(config.ok()) << config.error().message;
  auto info = make_package_info(*config);
  ASSERT_TRUE(info.ok()) << info.error().message;
  EXPECT_EQ(info->name, "Quillo");
  EXPECT_EQ(info->version, (SemVer{0, 5, 0, {}, {}}));
  EXPECT_EQ(to_string(info->version), "0.5.0");
  EXPECT_EQ(info->authors, "");
  EXPECT_EQ(info->description,
            std::string("Quillo for Windows and macOS: a small window around ") + build::kAppUrl);
  EXPECT_EQ(info->packageName, "quillo-desktop");
}

TEST(PackageInfo, FailsOnAMissingOrBadVersion) {
  auto config = make_app_config("https://quillo.example.com/app/", "com.example.Quillo");
  ASSERT_TRUE(config.ok());
  // The configuration takes any text as its version; the check happens only when the package info
  // is made.
  config->version = "0.5";
  auto bad = make_package_info(*config);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message,
            "invalid version \"0.5\": expected three numbers separated by "
            "dots (major.minor.patch)");
  // The version is optional, and an absent one has its own message instead of being parsed as
  // empty text.
  config->version.reset();
  auto missing = make_package_info(*config);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "the configuration has no version");
}

}  // namespace
}  // namespace quillo
