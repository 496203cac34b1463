#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/invoke.hpp"

namespace quillo {

// A message body waiting for the page to fetch it: JSON text or raw bytes.
using ChannelBody = std::variant<JsonResult, BytesResult>;

// Channel data waiting to be fetched, per web-view label and data id.
class PendingChannelData {
 public:
  // Stores `body` under (`webview_label`, `id`), replacing any body already there.
  void put(std::string webview_label, std::uint32_t id, ChannelBody body);

  // Removes and returns the body under (`webview_label`, `id`); nothing when none is pending.
  std::optional<ChannelBody> take(std::string_view webview_label, std::uint32_t id);

 private:
  std::map<std::string, std::map<std::uint32_t, ChannelBody>, std::less<>> bodies_;
};

// The group "__KORVO_CHANNEL__" with its one command `fetch`, which hands the page the body
// named by its "Korvo-Channel-Id" header, once.
class ChannelDataGroup final : public CommandGroup {
 public:
  // `pending` is borrowed and must outlive the group.
  explicit ChannelDataGroup(PendingChannelData& pending) : pending_(pending) {}

  std::string_view name() const override { return kChannelGroup; }

  // Knows only `fetch`. Fails with "missing channel id header" without a usable id and with
  // "data not found" when the calling web view has nothing pending under it.
  bool handle(std::string_view command, InvokeMessage& message, const WebviewRef& webview,
              Responder& respond) override;

 private:
  PendingChannelData& pending_;  // Borrowed.
};

// The shell's groups in registration order: "path", "event", "window", "webview", "app",
// "resources", "image" and "menu", which no call reaches with this build's permissions, then
// the channel-data group over `pending` (borrowed; it must outlive the groups).
std::vector<std::unique_ptr<CommandGroup>> make_builtin_groups(PendingChannelData& pending);

}  // namespace quillo
