/*
 * Holds message bodies until a page asks for them, and hands each one over once. A body stored
 * under a web-view label and an id leaves through the fetch command, which looks only under the
 * label of the calling web view. The store that make_builtin_groups receives is the one the
 * command takes from, so it must be the same object that bodies are put into.
 */
#include "bridge/channel.hpp"

#include "bridge/http_text.hpp"

namespace quillo {

void PendingChannelData::put(std::string webview_label, std::uint32_t id, ChannelBody body) {
  bodies_[std::move(webview_label)].insert_or_assign(id, std::move(body));
}

std::optional<ChannelBody> PendingChannelData::take(std::string_view webview_label,
                                                    std::uint32_t id) {
  auto webview = bodies_.find(webview_label);
  if (webview == bodies_.end()) return std::nullopt;
  auto entry = webview->second.find(id);
  if (entry == webview->second.end()) return std::nullopt;
  // Moved out first, because the erase destroys the entry.
  ChannelBody body = std::move(entry->second);
  webview->second.erase(entry);
  // A label goes with its last body, so the outer map keeps no empty inner maps.
  if (webview->second.empty()) bodies_.erase(webview);
  return body;
}

bool ChannelDataGroup::handle(std::string_view command, InvokeMessage& message,
                              const WebviewRef& webview, Responder& respond) {
  if (command != "fetch") return false;
  const std::string* header = find_header(message.headers, "Korvo-Channel-Id");
  std::optional<std::uint32_t> id;
  if (header && is_visible_ascii(*header)) id = parse_numeric_string(*header);
  // Tests the optional and not the number, since 0 is a usable id.
  if (!id) {
    respond(fail("missing channel id header"));
    return true;
  }
  std::optional<ChannelBody> body = pending_.take(webview.webview_label, *id);
  if (!body) {
    respond(fail("data not found"));
    return true;
  }
  // The two variants are different types, so the held alternative is unpacked and wrapped again as
  // an InvokeResponse.
  respond(std::visit([](auto&& value) -> InvokeResponse { return std::move(value); },
                     std::move(*body)));
  return true;
}

std::vector<std::unique_ptr<CommandGroup>> make_builtin_groups(PendingChannelData& pending) {
  std::vector<std::unique_ptr<CommandGroup>> groups;
  for (const char* name :
       {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    groups.push_back(std::make_unique<UnreachableGroup>(name));
  }
  groups.push_back(std::make_unique<ChannelDataGroup>(pending));
  return groups;
}

}  // namespace quillo
