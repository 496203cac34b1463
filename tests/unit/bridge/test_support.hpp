#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include <boost/url/parse.hpp>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"
#include "core/permissions.hpp"

namespace quillo::testing_support {

inline constexpr const char* kAppBase = "https://quillo.example.com/app/";
inline constexpr const char* kKey = "0123456789abcdefghij";
inline constexpr const char* kLocalOrigin = "https://quillo.example.com";
inline constexpr const char* kRemoteOrigin = "https://elsewhere.example.net";

// Collects every answer a responder receives.
struct Answers {
  std::vector<InvokeResponse> received;

  Responder responder() {
    return [this](InvokeResponse response) { received.push_back(std::move(response)); };
  }
};

// The message of a failure answer, or nothing for a success.
inline std::optional<std::string> failure_text(const InvokeResponse& response) {
  const auto* failure = std::get_if<Failure>(&response);
  if (!failure || !failure->value.is_string()) return std::nullopt;
  return std::string(failure->value.get_string());
}

inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A dispatcher set up as at start-up: this build's permissions and command groups.
struct StartupDispatcher {
  StartupDispatcher()
      : dispatcher(permissions, *boost::urls::parse_uri(kAppBase), kKey, {},
                   [this](std::string line) { diagnostics += line; }) {
    for (auto& group : make_builtin_groups(pending)) dispatcher.add_group(std::move(group));
  }

  PermissionTable permissions = make_permission_table();
  PendingChannelData pending;
  std::string diagnostics;  // What the wrong-key log wrote.
  Dispatcher dispatcher;
};

}  // namespace quillo::testing_support
