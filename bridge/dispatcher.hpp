#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/url.hpp>

#include "bridge/diagnostics.hpp"
#include "bridge/invoke.hpp"
#include "bridge/names.hpp"
#include "core/permissions.hpp"

namespace quillo {

// A set of host commands reached as "plugin:<name>|<command>".
class CommandGroup {
 public:
  virtual ~CommandGroup() = default;

  // The group name the page addresses, compared exactly.
  virtual std::string_view name() const = 0;

  // Runs `command` (the short name) and answers through `respond`, now or later (on the
  // main thread, as everything of the bridge). Returns false, leaving `respond` untouched, when the
  // group has no such command.
  virtual bool handle(std::string_view command, InvokeMessage& message, const WebviewRef& webview,
                      Responder& respond) = 0;
};

// A group whose commands are all refused by the access check before they get here, so it
// knows none of them.
class UnreachableGroup final : public CommandGroup {
 public:
  explicit UnreachableGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view, InvokeMessage&, const WebviewRef&, Responder&) override {
    return false;
  }

 private:
  std::string name_;
};

// The application's own (non-group) commands: same contract as CommandGroup::handle, with the
// full command name in the message.
using AppCommandHandler =
    std::function<bool(InvokeMessage& message, const WebviewRef& webview, Responder& respond)>;

// Checks and routes every page call, whichever transport brought it.
class Dispatcher {
 public:
  // `permissions` is borrowed and must outlive the dispatcher. `app_commands` may be empty: the
  // application then has no commands of its own. Calls with a wrong key are reported to
  // `diagnostics`, standard error without blocking when empty.
  Dispatcher(const PermissionTable& permissions, boost::urls::url app_base, std::string invoke_key,
             AppCommandHandler app_commands = {}, DiagnosticSink diagnostics = {});

  // Adds a group; the first group registered under a name is the one that receives its calls.
  // Groups are registered at start-up, before the first call.
  void add_group(std::unique_ptr<CommandGroup> group);

  // Classifies the caller, checks the invoke key, the access rules, and routes the call.
  // `respond` runs at most once; never for a call with a wrong invoke key, which is dropped
  // with a report to the wrong-key log.
  void dispatch(const WebviewRef& webview, InvokeMessage message, Responder respond);

  // Whether `key` is the invoke key, in a time that does not depend on how much of it is right.
  // A wrong key is reported to the wrong-key log; the caller then drops the call.
  bool accepts_key(std::string_view key);

 private:
  bool key_matches(std::string_view key) const;

  const PermissionTable& permissions_;  // Borrowed.
  boost::urls::url app_base_;
  std::string invoke_key_;
  AppCommandHandler app_commands_;
  WrongKeyLog wrong_keys_;
  std::vector<std::unique_ptr<CommandGroup>> groups_;
};

}  // namespace quillo
