#include "bridge/dispatcher.hpp"

namespace quillo {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

}  // namespace

Dispatcher::Dispatcher(const PermissionTable& permissions, boost::urls::url app_base,
                       std::string invoke_key, AppCommandHandler app_commands,
                       DiagnosticSink diagnostics)
    : permissions_(permissions),
      app_base_(std::move(app_base)),
      invoke_key_(std::move(invoke_key)),
      app_commands_(std::move(app_commands)),
      wrong_keys_(diagnostics ? std::move(diagnostics) : stderr_without_blocking()) {}

void Dispatcher::add_group(std::unique_ptr<CommandGroup> group) {
  groups_.push_back(std::move(group));
}

void Dispatcher::dispatch(const WebviewRef& webview, InvokeMessage message, Responder respond) {
  // The page cannot tell a dropped call from a slow one; the wrong-key log is the only trace.
  if (!accepts_key(message.invoke_key)) return;
  Origin origin = classify_origin(message.caller_url, app_base_);

  // A copy: the handler below receives the message and may change it.
  const std::string command = message.command;
  bool is_group_command = command.starts_with(kPluginPrefix);
  bool needs_check = command != kChannelFetchCommand && (is_group_command || !origin.is_local() ||
                                                         permissions_.declares_own_commands());
  if (needs_check &&
      !permissions_.check(command, webview.window_label, webview.webview_label, origin).allowed) {
    respond(fail("Command " + command + " not allowed by ACL"));
    return;
  }

  if (!is_group_command) {
    if (app_commands_ && app_commands_(message, webview, respond)) return;
    respond(fail("Command " + command + " not found"));
    return;
  }

  std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  std::string_view group_name = rest.substr(0, bar);
  std::string_view short_name =
      bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  short_name = short_name.substr(0, short_name.find('|'));
  for (auto& group : groups_) {
    if (group->name() != group_name) continue;
    if (group->handle(short_name, message, webview, respond)) return;
    break;
  }
  // A granted command that no group knows must still settle the page's promise.
  respond(fail("Command " + command + " not found"));
}

bool Dispatcher::accepts_key(std::string_view key) {
  if (key_matches(key)) return true;
  wrong_keys_.report();
  return false;
}

bool Dispatcher::key_matches(std::string_view key) const {
  if (key.size() != invoke_key_.size()) return false;
  // Every byte is compared, so the time taken does not tell how much of a guess was right.
  unsigned difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    difference |= static_cast<unsigned char>(key[i]) ^ static_cast<unsigned char>(invoke_key_[i]);
  }
  return difference == 0;
}

}  // namespace quillo
