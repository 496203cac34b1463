#include "host/isolation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace quillo {
namespace {

// What the engine was seen to do with each form (crossOriginIsolated and whether a cross-origin
// resource without its permission still loads) decides what counts: a form the engine leaves
// open must never count, and one it isolates may count or not.
TEST(Isolation, CountsOnlyThePoliciesTheEngineEnforces) {
  struct Case {
    std::optional<std::string_view> opener;
    std::optional<std::string_view> embedder;
    bool isolated;
  };
  const Case cases[] = {
      {"same-origin", "require-corp", true},
      {" same-origin\t", "require-corp ", true},
      {"same-origin; report-to=\"coop\"", "require-corp;report-to=\"coep\"", true},
      // Missing or other policies.
      {std::nullopt, "require-corp", false},
      {"same-origin", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"", "", false},
      {"same-origin-allow-popups", "require-corp", false},
      {"unsafe-none", "require-corp", false},
      {"same-origin", "unsafe-none", false},
      // The engine ignores this one: subresources would load unchecked.
      {"same-origin", "credentialless", false},
      // Forms the engine reads as no policy at all.
      {"Same-Origin", "require-corp", false},
      {"same-origin", "Require-Corp", false},
      {"\"same-origin\"", "require-corp", false},
      {"same-origin, same-origin", "require-corp", false},
      {"same-origin;", "require-corp", false},
      {"same-origin", "require-corp;", false},
      {"same-origin", "require-corp ;x=1", false},
      {"same-origin", "require-corp;report-to=\"x\";foo=1", false},
      // Other parameters are refused rather than guessed at.
      {"same-origin", "require-corp;x", false},
      {"same-origin", "require-corp; report-to=coep", false},
      {"same-origin", "require-corp; report-to=\"\"", false},
      {"same-origin", "require-corp; report-to=\"a\\\"b\"", false},
      {"same-origin", "require-corp; report-to=\"a\" x", false},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(isolates({each.opener, each.embedder}), each.isolated)
        << "COOP " << each.opener.value_or("(none)") << ", COEP "
        << each.embedder.value_or("(none)");
  }
}

}  // namespace
}  // namespace quillo
