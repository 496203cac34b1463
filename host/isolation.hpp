#pragma once

#include <optional>
#include <string_view>

namespace quillo {

// The response headers by which a document asks to be cross-origin isolated, as received (fields
// of one name joined with ", "); absent when the response has none.
struct IsolationHeaders {
  std::optional<std::string_view> opener_policy;    // Cross-Origin-Opener-Policy
  std::optional<std::string_view> embedder_policy;  // Cross-Origin-Embedder-Policy
};

// Whether the engine isolates a document served with `headers`: an opener policy of "same-origin"
// and an embedder policy of "require-corp", each alone or with one report-to endpoint
// (`same-origin; report-to="coop"`). Read no more loosely than the engine reads them, so that no
// document counts as isolated here that the engine leaves open: "credentialless", which the
// engine ignores (its subresources would go unchecked), does not count.
bool isolates(const IsolationHeaders& headers);

}  // namespace quillo
